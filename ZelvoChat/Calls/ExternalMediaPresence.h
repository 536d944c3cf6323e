#pragma once

// Whether another application of this computer uses a camera or a microphone, told to the relay
// as the account's profile presence ("externalMedia"), so that contacts see the user busy
// elsewhere. One run serves one relay configuration: the workspace starts it with the account
// and the setting "call.share-external-media-busy", and cancels it when either changes or the
// workspace goes. It shows nothing and writes no log.
//
// A run reports a change about 0.3 s after its evidence changed, reports an active state again
// when an evaluation finds 45 s passed since the relay last accepted one (the monitors are
// looked at again every 60 s, which evaluates), and withdraws an active state when it ends. The
// relay holds each report for two minutes only, so a run that ended without its withdrawal (a
// crash, a kill, a last request lost) leaves no one busy for long; and each run withdraws at its
// start what the relay still holds of an earlier one.

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Platform/ExternalMediaMonitor.h"

namespace zelvo {

class ExternalMediaPresence {
public:
    using MonitorFactory = std::function<std::unique_ptr<ExternalMediaMonitor>()>;
    struct Environment {
        // None: the machine's clock.
        parlume::ContinuousClock* clock = nullptr;
        // None: the sound server's recordings, the video capture nodes' users.
        MonitorFactory microphone;
        MonitorFactory camera;
    };

    ExternalMediaPresence() : ExternalMediaPresence(Environment{}) {}
    explicit ExternalMediaPresence(Environment environment);

    // The application's, over the machine's own monitors.
    static ExternalMediaPresence& shared();

    // One run for `configuration` until `token` fires, its final withdrawal included; none runs
    // nothing. Never fails.
    QCoro::Task<void> run(std::optional<parlume::RelayConfiguration> configuration, parlume::CancellationToken token);

    static constexpr std::chrono::milliseconds settle{300};
    static constexpr std::chrono::seconds rescan{60};
    static constexpr std::chrono::seconds repeat{45};

private:
    struct Run;
    // True when the relay accepted `activity`.
    static QCoro::Task<bool> send(const parlume::RelayConfiguration& configuration, bool camera, bool microphone,
                                  parlume::CancellationToken token);
    static QCoro::Task<void> withdrawLeftOver(const parlume::RelayConfiguration& configuration,
                                              parlume::CancellationToken token);
    static QCoro::Task<void> rescanLoop(parlume::ContinuousClock& clock, std::shared_ptr<Run> run,
                                        parlume::CancellationToken token);

    Environment environment_;
    parlume::ContinuousClock& clock_;
};

} // namespace zelvo
