// The program's memory holds the collection key, the default database key and deciphered records: it is
// kept from core files and from the other processes of the user.
#pragma once

namespace qv {

// Makes this process non-dumpable (no other process of the user may read its memory or attach to it) and
// sets its core size limit to 0, soft and hard. Called first in main(), before any secret is read. False
// when the system refused either step.
bool HardenProcess();

}  // namespace qv
