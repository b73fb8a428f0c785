// How the cloud module reaches the main thread: queued tasks and the module's timers. The
// workbench implements it on its event loop; tests implement it with a queue they drain.
#pragma once

#include <functional>

namespace qv {

enum class NetTimer { kQrcode };

class NetPoster {
public:
    virtual ~NetPoster() = default;
    // Runs task later on the main thread; callable from any thread. Tasks still queued when the
    // module is destroyed must be dropped, not run.
    virtual void PostToMain(std::function<void()> task) = 0;
    // Starts (or stops) the timer; when it fires the workbench calls TDataModuleNet::OnTimer on
    // the main thread. Called on the main thread only.
    virtual void SetTimer(NetTimer timer, int intervalMs, bool enabled) = 0;
};

}  // namespace qv
