// The microphone's level test, in a call on the call's own microphone, outside one on a
// recording of its own.

#include "ZelvoChat/Calls/CallMicrophoneTest.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/CallAudioRoutes.h"
#include "ZelvoChat/Calls/CallAudioSelection.h"
#include "ZelvoChat/Calls/CallCapture.h"
#include "ZelvoChat/Calls/MicrophoneNoiseProcessor.h"
#include "ZelvoChat/Platform/linux/CallAudioDevices.h"

namespace zelvo {

using parlume::CancellationToken;

// A test that meters the call's own microphone opened nothing, so nothing is closed for it here.
CallMicrophoneTest::~CallMicrophoneTest()
{
    // The model goes: the routes close what the test opened (they outlive every model).
    if (running_ && running_->localCapture) parlume::detach(context_.audioSelection->routes().stopMicrophoneTest());
}

// Asked again after the waits below: meanwhile the test may have been stopped, or stopped and
// replaced by one with another id, which a mere check that something runs would miss.
bool CallMicrophoneTest::current(const QUuid& id, const CancellationToken& token) const
{
    return running_ && running_->id == id && !token.isCancelled() && !context_.lifetime.token().isCancelled();
}

QCoro::Task<std::optional<QString>> CallMicrophoneTest::startMicrophoneTest(std::function<void(float)> onLevel,
                                                                            CancellationToken token)
{
    if (running_) co_return alreadyRunningText;
    const std::shared_ptr<MediaRoom> room = context_.room;
    // A room must be connected with its microphone on. Without a room, an active call id means
    // that a call is being set up, and opening the microphone here would compete with it.
    if (room && (!room->connected() || !room->microphoneEnabled())) co_return microphoneOffText;
    if (!room && context_.activeCallID()) co_return callStartingText;

    const QUuid id = QUuid::createUuid();
    // Set before the first suspension, so a second start during the opening is already refused.
    running_ = Running{.id = id, .localCapture = !room};
    try {
        auto measuring = measure(id, room, std::move(onLevel), std::move(token));
        co_return co_await std::move(measuring);
    } catch (const parlume::CancelledError&) {
        // The model went: nothing of it is touched.
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CallMicrophoneTest::measure(QUuid id, std::shared_ptr<MediaRoom> room,
                                                                std::function<void(float)> onLevel,
                                                                CancellationToken token)
{
    // A copy held by the coroutine itself, so it can be asked after a wait even when this object
    // is gone.
    const CancellationToken lifetime = context_.lifetime.token();
    if (!room) {
        auto opening = openLocally(id, token);
        // Two levels of answer: the outer one empty means the microphone records; the outer one
        // set ends the test, with the inner text as the reason, or no reason when the inner one is
        // empty.
        const std::optional<std::optional<QString>> refusal = co_await std::move(opening);
        if (refusal) {
            auto stopping = stopMicrophoneTest(id);
            co_await std::move(stopping);
            co_return *refusal;
        }
    }
    if (current(id, token)) {
        MicrophoneNoiseProcessor& processor = *context_.microphoneNoise;
        processor.startMetering();
        // With 12 s and a report every 100 ms, a full test gives at most about 120 levels.
        const auto deadline = context_.clock->now() + length;
        // The room the test began with, none outside a call: another one, or its microphone
        // going off, ends the test.
        const auto sameRoom = [this, room] {
            if (context_.room != room) return false;
            return !room || room->microphoneEnabled();
        };
        const CancellationToken either = CancellationToken::combined(token, lifetime);
        while (context_.clock->now() < deadline && current(id, token) && sameRoom()) {
            const bool slept = co_await context_.clock->trySleep(reportInterval, either);
            // Must come before `current`, which reads members: the object may have been destroyed
            // during the sleep.
            lifetime.throwIfCancelled();
            if (!slept || !current(id, token)) break;
            const float peak = processor.takePeak();
            if (onLevel) onLevel(peak);
        }
    }
    // Passing the id makes this harmless when the test was already stopped and another has started
    // since.
    auto stopping = stopMicrophoneTest(id);
    co_await std::move(stopping);
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::optional<QString>>> CallMicrophoneTest::openLocally(QUuid id, CancellationToken token)
{
    const CancellationToken lifetime = context_.lifetime.token();
    // A check that fails stops the test without a word: it was stopped, or a call began.
    const auto full = [&] { return current(id, token) && !context_.activeCallID(); };
    // Returned as a set outer value with nothing inside, unlike the plain `std::nullopt` at the
    // end, which means success.
    const std::optional<QString> quietly = std::nullopt;
    // A room still being left is waited for first. A call may begin during that wait, hence the
    // fuller check after it.
    if (context_.roomDisconnect) {
        auto leaving = context_.roomDisconnect->waitForEnd();
        co_await std::move(leaving);
        if (!full()) co_return quietly;
    }
    auto asking = context_.media->requestMicrophoneAccess();
    const bool allowed = co_await parlume::guarded(lifetime, std::move(asking));
    // Comes before the refusal, so a test stopped while the user was being asked gives no text.
    if (!current(id, token)) co_return quietly;
    if (!allowed) co_return CallCapture::microphoneRefusedText;

    auto applying = context_.audioSelection->applyStoredCallAudioDevices();
    const bool applied = co_await std::move(applying);
    if (!full()) co_return quietly;
    CallAudioRoutes& routes = context_.audioSelection->routes();
    // The sound server is asked off the main thread.
    CallAudioEngine* engine = &routes.engine();
    QFuture<std::vector<CallAudioDevices::Device>> listing =
        QtConcurrent::run([engine] { return CallAudioDevices::from(engine->devices()); });
    const std::vector<CallAudioDevices::Device> devices = co_await parlume::guarded(lifetime, std::move(listing));
    if (!full()) co_return quietly;
    if (!applied || !CallAudioDevices::hasInput(devices)) co_return CallAudioSelection::unusableText;

    context_.microphoneNoise->setLevel(context_.noiseReduction);
    // Installed before `captureHooks()` is read below, so the recording starts with the processor
    // among its hooks. When the start fails, `measure` calls the stop, which removes it again.
    context_.media->installCaptureHook(context_.microphoneNoise);
    auto recording =
        routes.startMicrophoneTest(CallCapture::processingFor(context_.noiseReduction), context_.media->captureHooks());
    const bool started = co_await parlume::guarded(lifetime, std::move(recording));
    if (!started) co_return notStartedText;
    if (!current(id, token)) co_return quietly;
    co_return std::nullopt;
}

QCoro::Task<void> CallMicrophoneTest::stopMicrophoneTest(std::optional<QUuid> id)
{
    if (!running_ || (id && *id != running_->id)) co_return;
    const bool local = running_->localCapture;
    // Cleared before the wait below: the loop in `measure` then sees its test as no longer
    // current, and a second stop returns at once. `localCapture` is read beforehand for that
    // reason.
    running_.reset();
    context_.microphoneNoise->stopMetering();
    // In a call this test installed no hook and opened no recording, so both stay untouched.
    if (!local) co_return;
    context_.media->removeCaptureHook(context_.microphoneNoise.get());
    auto stopping = context_.audioSelection->routes().stopMicrophoneTest();
    co_await parlume::guarded(context_.lifetime.token(), std::move(stopping));
}

} // namespace zelvo
