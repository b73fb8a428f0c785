// A collection with known records that one build writes and another reads: every stored row and every
// field the store deciphers must come out the same, also after a password change made on either side.
#pragma once

#include <string>
#include <vector>

#include "codec/Text.h"

namespace qv::test {

struct KnownCheck {
    std::vector<std::string> differences;  // empty when everything is as written
    std::string digest;                    // of every stored row, the schema included
};

// Creates the collection at path under the empty password, fills it with the known records and opens
// it again; the digest is taken then, as CheckKnownCollection takes it.
KnownCheck WriteKnownCollection(const std::string& path);
// Opens the collection at path under the password and compares it with the known records; the digest
// is taken right after the open, before a record is read.
KnownCheck CheckKnownCollection(const std::string& path, const Text& password);
// Changes the collection's password; a failed change or a row that differs afterwards is a difference.
KnownCheck ChangeKnownPassword(const std::string& path, const Text& oldPassword, const Text& newPassword);

}  // namespace qv::test
