// A record as the editor hands it to the store, and as the store hands it back.
#pragma once

#include "codec/Text.h"

namespace qv {

struct QvRecordEdit {
    Text uuid;            // empty for a new record; receives the new identifier on save
    Text recordPassword;  // the password the record was loaded with, if it has one
    Text doc;
    Text url;
    Text login;
    Text password;
};

struct QvRecord {
    Text uuid;  // set by the caller
    Text password_tip;
    Text doc;
    Text url;
    Text url_account;
    Text url_password;
    Text tags;
};

}  // namespace qv
