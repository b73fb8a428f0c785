// The collection file's schema: the creation script (run once, in a new file) and the
// upgrade script (run at every open; the one place for later schema changes).
#pragma once

namespace qv {

// Parameters: :db_ver, :qvsession.
extern const char kCreateDbScript[];
extern const char kUpdateDbScript[];

}  // namespace qv
