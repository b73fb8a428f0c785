#include "app/platform/ProcessHardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace qv {

bool HardenProcess() {
    // Both hold for every thread until exec. The flag alone already stops cores unless the system keeps
    // root-only ones (fs.suid_dumpable = 2); the limit stops any core written to a file.
    const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    const rlimit none{0, 0};
    const bool noCore = ::setrlimit(RLIMIT_CORE, &none) == 0;
    return undumpable && noCore;
}

}  // namespace qv
