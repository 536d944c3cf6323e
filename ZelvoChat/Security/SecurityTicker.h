#pragma once

// The minute on which every conversation header assesses its security level again: one loop per
// clock, shared by all the headers that run on it, and gone with the last of them. A level
// follows what changes by itself (a catalogue growing old, a report turning stale) within a
// minute. Each tick also asks for the published versions, which check only when their interval
// allows. GUI thread.

#include <QObject>

#include <QCoroTask>

#include <memory>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"

namespace zelvo {

class SecurityTicker : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds period{60};

    // The ticker of `clock`, made on first use.
    static std::shared_ptr<SecurityTicker> of(parlume::ContinuousClock& clock);

    explicit SecurityTicker(parlume::ContinuousClock& clock);
    ~SecurityTicker() override;

Q_SIGNALS:
    void tick();

private:
    QCoro::Task<void> run();

    parlume::ContinuousClock& clock_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
