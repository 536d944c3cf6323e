// The account's busy-elsewhere presence: the monitors' evidence, its evaluation and its reports.

#include "ZelvoChat/Calls/ExternalMediaPresence.h"

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Platform/linux/ExternalMediaMonitors.h"

namespace zelvo {

using parlume::CancellationSource;
using parlume::CancellationToken;

// What one run shares with its monitors' reports and its rescan: all on the main thread.
struct ExternalMediaPresence::Run {
    // The last state each monitor reported. run() compares them with what it sent last, so a
    // report that changes nothing there leads to no request.
    bool microphone = false;
    bool camera = false;
    // One signal at most waits: a burst of changes is one evaluation.
    bool pending = true;
    // Good for one waking: run() puts a fresh one in place on each evaluation. pending holds the
    // actual news, so a signal given while nobody waits is not lost.
    parlume::Completion<> wake;
    std::unique_ptr<ExternalMediaMonitor> microphoneMonitor;
    std::unique_ptr<ExternalMediaMonitor> cameraMonitor;

    void signal()
    {
        pending = true;
        wake.resolve();
    }
};

// Fills the gaps of the environment with the system's monitors and clock. The initialiser of
// clock_ reads the member environment_, since the parameter has been moved from by then.
ExternalMediaPresence::ExternalMediaPresence(Environment environment)
    : environment_(std::move(environment)),
      clock_(environment_.clock ? *environment_.clock : parlume::ContinuousClock::system())
{
    if (!environment_.microphone)
        environment_.microphone = [] { return std::make_unique<ExternalMicrophoneMonitor>(); };
    if (!environment_.camera) environment_.camera = [] { return std::make_unique<ExternalCameraMonitor>(); };
}

ExternalMediaPresence& ExternalMediaPresence::shared()
{
    static ExternalMediaPresence presence;
    return presence;
}

// Reports both media in one update. Every failure, cancellation included, comes back as false and
// not as an exception, so run() decides from the result alone what counts as sent.
QCoro::Task<bool> ExternalMediaPresence::send(const parlume::RelayConfiguration& configuration, bool camera,
                                              bool microphone, CancellationToken token)
{
    try {
        const parlume::FriendsClient client(configuration);
        parlume::ProfilePresence presence;
        presence.externalMedia = parlume::ExternalMediaActivity{.camera = camera, .microphone = microphone};
        auto updating = client.updatePresence(std::move(presence), token);
        co_await std::move(updating);
        co_return true;
    } catch (...) {
        // An unusable address, a relay down or refusing: the next evaluation decides again.
        co_return false;
    }
}

// Asks the relay first and writes only if something is still reported: with both flags false, no
// update is sent. A profile that cannot be read is left as it is.
QCoro::Task<void> ExternalMediaPresence::withdrawLeftOver(const parlume::RelayConfiguration& configuration,
                                                          CancellationToken token)
{
    try {
        const parlume::FriendsClient client(configuration);
        auto reading = client.profile({}, token);
        const parlume::DeviceProfile own = co_await std::move(reading);
        const bool held = own.externalMedia && (own.externalMedia->camera || own.externalMedia->microphone);
        if (!held) co_return;
    } catch (...) {
        co_return;
    }
    auto withdrawing = send(configuration, false, false, token);
    co_await std::move(withdrawing);
}

// Signals on every pass, even when the refresh finds no change. That is what lets run() notice
// that a repeat is due: with a camera in steady use the monitors report nothing new, and the loop
// would otherwise wait without end.
QCoro::Task<void> ExternalMediaPresence::rescanLoop(parlume::ContinuousClock& clock, std::shared_ptr<Run> run,
                                                    CancellationToken token)
{
    while (co_await clock.trySleep(rescan, token)) {
        run->microphoneMonitor->refresh();
        run->cameraMonitor->refresh();
        run->signal();
    }
}

// Lives as long as its token. Each pass waits for a signal, lets it settle, compares the state
// with the last one sent and sends if needed. At the end it takes back what it reported.
QCoro::Task<void> ExternalMediaPresence::run(std::optional<parlume::RelayConfiguration> configuration,
                                             CancellationToken token)
{
    if (!configuration) co_return;
    // What an earlier run that never withdrew left at the relay goes first.
    auto withdrawing = withdrawLeftOver(*configuration, token);
    co_await std::move(withdrawing);
    if (token.isCancelled()) co_return;

    const auto run = std::make_shared<Run>();
    run->microphoneMonitor = environment_.microphone();
    run->cameraMonitor = environment_.camera();
    // The monitors belong to Run and keep these callbacks. A strong pointer in them would make Run
    // own itself and never be freed.
    const std::weak_ptr<Run> weak = run;
    run->microphoneMonitor->start([weak](bool inUse) {
        const std::shared_ptr<Run> reported = weak.lock();
        if (!reported || reported->microphone == inUse) return;
        reported->microphone = inUse;
        reported->signal();
    });
    run->cameraMonitor->start([weak](bool inUse) {
        const std::shared_ptr<Run> reported = weak.lock();
        if (!reported || reported->camera == inUse) return;
        reported->camera = inUse;
        reported->signal();
    });
    CancellationSource rescanning(token);
    parlume::detach(rescanLoop(clock_, run, rescanning.token()));
    // Without this a cancelled run would stay in its wait for a signal. Waking it with pending
    // still false brings it back to the loop's condition, which ends it.
    const auto woken = token.onCancel([weak] {
        if (const std::shared_ptr<Run> cancelled = weak.lock()) cancelled->wake.resolve();
    });

    struct Sent {
        bool camera = false;
        bool microphone = false;
        bool operator==(const Sent&) const = default;
    };
    std::optional<Sent> lastSent;
    std::optional<parlume::ContinuousClock::Instant> lastSentAt;
    while (!token.isCancelled()) {
        if (!run->pending) {
            co_await run->wake;
            continue;
        }
        // Both are renewed before the settling pause. A change during the pause is then already in
        // the state read after it and also starts another pass, which finds nothing new; renewed
        // afterwards, a signal could be wiped out.
        run->pending = false;
        run->wake = parlume::Completion<>();
        // A camera switched on and off again within this pause is not reported at all.
        if (!co_await clock_.trySleep(settle, token)) break;
        const Sent now{.camera = run->camera, .microphone = run->microphone};
        const bool active = now.camera || now.microphone;
        const bool changed = !lastSent || *lastSent != now;
        // Only use is repeated, never its absence. Camera on and sent: later passes skip until
        // repeat has gone by since that success, then the same state is sent again.
        const bool due = active && (!lastSentAt || clock_.now() - *lastSentAt >= repeat);
        if (!changed && !due) continue;
        // First pass with nothing in use: changed is true because nothing was sent yet, but there
        // is nothing to take back. If the camera was reported before, lastSent is not empty and
        // the withdrawal goes out below.
        if (!active && (!lastSent || *lastSent == Sent{})) {
            // Nothing in use and nothing reported: nothing to say.
            lastSent = Sent{};
            continue;
        }
        auto sending = send(*configuration, now.camera, now.microphone, token);
        // After a failure lastSent keeps its old value, so the state still counts as changed and
        // the next signal, at the latest from the rescan, tries again.
        if (co_await std::move(sending)) {
            lastSent = now;
            lastSentAt = clock_.now();
        } else if (token.isCancelled() && active) {
            // Cut short by the end of the run: the relay may have taken it all the same.
            lastSent = now;
        }
    }

    // The rescan ends before the monitors stop, so that it does not refresh one that has been
    // stopped.
    rescanning.cancel();
    run->microphoneMonitor->stop();
    run->cameraMonitor->stop();
    // Also covers a withdrawal that failed during the loop: lastSent still shows use, so it is
    // sent once more here.
    if (lastSent && (lastSent->camera || lastSent->microphone)) {
        // Not tied to the run's token: the end of the run is what calls for it.
        auto withdrawingAtEnd = send(*configuration, false, false, {});
        co_await std::move(withdrawingAtEnd);
    }
}

} // namespace zelvo
