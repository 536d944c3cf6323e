// The stored call audio devices put on the running call.

#include "ZelvoChat/Calls/CallAudioSelection.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/CallAudioRoutes.h"
#include "ZelvoChat/Calls/RaisedFlag.h"
#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

namespace zelvo {

namespace {

std::optional<QString> storedChoice(const parlume::SettingsStore* store, const QString& key)
{
    if (!store) return std::nullopt;
    const QString value = store->value(key, QString());
    if (value.isEmpty()) return std::nullopt;
    return value;
}

} // namespace

CallAudioSelection::CallAudioSelection(CallContext& context)
    : context_(context),
      routes_(context.environment.audioRoutes ? context.environment.audioRoutes : &CallAudioRoutes::shared())
{
    if (parlume::SettingsStore* store = context.environment.settings) {
        connect(store, &parlume::SettingsStore::changed, this, [this](const QString& key) {
            if (key == microphoneKey || key == outputKey) applySoon();
        });
    }
}

void CallAudioSelection::followDeviceEvents()
{
    // Over the application's own routes the sound server's changes count: one listener for the
    // process, from the first call on.
    if (following_ || context_.environment.audioRoutes) return;
    following_ = true;
    static PulseDeviceEvents events;
    connect(&events, &PulseDeviceEvents::changed, this, &CallAudioSelection::applySoon);
}

CallAudioSelection::~CallAudioSelection() = default;

void CallAudioSelection::applySoon()
{
    if (!context_.room) return;
    parlume::detach(applyAudioDeviceSelection());
}

QCoro::Task<bool> CallAudioSelection::applyStoredCallAudioDevices()
{
    const parlume::SettingsStore* store = context_.environment.settings;
    auto selecting = routes_->select(storedChoice(store, microphoneKey), storedChoice(store, outputKey));
    const bool applied = co_await parlume::guarded(context_.lifetime.token(), std::move(selecting));
    co_return applied;
}

QCoro::Task<void> CallAudioSelection::applyAudioDeviceSelection()
{
    if (context_.room) followDeviceEvents();
    // A burst of device events is one change: the run under way takes the newest state once more.
    if (applying_) {
        again_ = true;
        co_return;
    }
    const RaisedFlag raised(applying_, context_.lifetime.token());
    do {
        again_ = false;
        auto applying = applyOnce();
        co_await std::move(applying);
    } while (again_);
}

QCoro::Task<void> CallAudioSelection::applyOnce()
{
    const std::shared_ptr<MediaRoom> room = context_.room;
    auto applying = applyStoredCallAudioDevices();
    const bool applied = co_await std::move(applying);
    if (!room || context_.room != room) co_return;
    // A choice that failed while the call still captures from a working microphone costs nothing.
    CallAudioEngine& engine = routes_->engine();
    const bool stillCapturing =
        room->microphoneEnabled() && engine.availability().input && engine.running() && !routes_->failedInput();
    if (!applied && !stillCapturing) {
        context_.microphoneIssue = unusableText;
    } else if (context_.microphoneIssue == unusableText) {
        context_.microphoneIssue.reset();
    }
    context_.publish();
}

} // namespace zelvo
