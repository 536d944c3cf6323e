#pragma once

// Work that a request starts under the relay's lock but that need not run there: waking another
// server thread (a stream's writer, a held poll's retry) costs a system call, and under the lock
// every other request would wait for it. While an AfterUnlock lives on a thread, later() keeps
// such work and the AfterUnlock runs it when it ends, after the lock it was made before is let
// go; with none, later() runs the work at once.

#include <functional>
#include <vector>

namespace parlume::relay {

class AfterUnlock {
public:
    AfterUnlock();
    // Runs what was kept, in the order it was kept.
    ~AfterUnlock();
    AfterUnlock(const AfterUnlock&) = delete;
    AfterUnlock& operator=(const AfterUnlock&) = delete;

    static void later(std::function<void()> work);

private:
    AfterUnlock* outer_;
    std::vector<std::function<void()>> kept_;
};

} // namespace parlume::relay
