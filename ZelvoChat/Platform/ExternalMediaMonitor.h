#pragma once

// One source of evidence that another application of this computer uses a camera or a
// microphone. It reports on the thread that started it, whenever what it sees changes (and at
// least once after a start); a refresh looks again at once, for whatever its events may have
// missed. Stopped, it reports nothing more.

#include <functional>

namespace zelvo {

class ExternalMediaMonitor {
public:
    virtual ~ExternalMediaMonitor() = default;
    virtual void start(std::function<void(bool inUse)> report) = 0;
    virtual void refresh() = 0;
    virtual void stop() = 0;
};

} // namespace zelvo
