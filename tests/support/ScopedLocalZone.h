#pragma once

// The system's zone named for a scope (through TZ, which the system's zone lookup reads first),
// with the application's kept zone read again at each change and once more when the scope ends, so
// the next test sees the machine's zone again.

#include <QByteArray>

#include "ParlumeCore/Async/LocalZone.h"

#include "support/ScopedEnvironment.h"

namespace parlume::testing {

class ScopedLocalZone {
public:
    ~ScopedLocalZone()
    {
        tz_.reset();
        LocalZone::instance().reread();
    }

    // Names `zone` as the system's without telling the kept zone: a watch has to notice it.
    void setSystemZone(const QByteArray& zone) { tz_.emplace("TZ", zone); }
    // Names `zone` and has it read at once.
    void set(const QByteArray& zone)
    {
        setSystemZone(zone);
        LocalZone::instance().reread();
    }

private:
    std::optional<ScopedEnvironment> tz_;
};

} // namespace parlume::testing
