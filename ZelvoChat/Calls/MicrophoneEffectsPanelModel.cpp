/*
 * Supplies the microphone effects panel with its texts, symbols, tiles and actions. Call state is
 * not copied here: each getter reads it afresh from the `VideoCallModel`, whose `changed` signal
 * is passed on so that views read again. Choices of effect and intensity go to the call's sounds,
 * and the microphone switch goes to its capture as a coroutine, during which `changing_` keeps the
 * button disabled.
 */
#include "ZelvoChat/Calls/MicrophoneEffectsPanelModel.h"

#include <QLocale>

#include <array>
#include <cmath>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

namespace {

// This order is also the order of the tiles, and `choose` takes an index into it: 3 is dub.
constexpr std::array effects{CallMicrophoneEffect::natural,  CallMicrophoneEffect::radio,
                             CallMicrophoneEffect::robot,    CallMicrophoneEffect::dub,
                             CallMicrophoneEffect::lowPitch, CallMicrophoneEffect::highPitch};

// The words of each effect, in the order of `effects`: title, subtitle, symbol.
struct Words {
    const char16_t* title;
    const char16_t* subtitle;
    const char16_t* symbol;
};
// A row too many does not compile, but a row too few would leave null pointers without any error.
constexpr std::array<Words, effects.size()> words{{
    {u"Naturel", u"Voix d’origine", u"mic"},
    {u"Radio", u"Son de talkie-walkie", u"antenna.radiowaves.left.and.right"},
    {u"Robot", u"Voix métallique", u"waveform.path"},
    {u"Écho dub", u"Écho à répétitions", u"waveform"},
    {u"Grave", u"Voix abaissée", u"arrow.down"},
    {u"Aigu", u"Voix remontée", u"arrow.up"},
}};

const Words& wordsOf(CallMicrophoneEffect effect)
{
    // The enum's numeric value is the index, unchecked, so the enum, `effects` and `words` must
    // keep the same order; a new effect needs its place in all three.
    return words[std::size_t(effect)];
}

} // namespace

QString titleOf(CallMicrophoneEffect effect)
{
    return QString::fromUtf16(wordsOf(effect).title);
}

QString subtitleOf(CallMicrophoneEffect effect)
{
    return QString::fromUtf16(wordsOf(effect).subtitle);
}

QString symbolOf(CallMicrophoneEffect effect)
{
    return QString::fromUtf16(wordsOf(effect).symbol);
}

MicrophoneEffectsPanelModel::MicrophoneEffectsPanelModel(VideoCallModel& video, QObject* parent)
    : QObject(parent), video_(video)
{
    connect(&video_, &VideoCallModel::changed, this, &MicrophoneEffectsPanelModel::changed);
}

MicrophoneEffectsPanelModel::~MicrophoneEffectsPanelModel()
{
    // A microphone switch may still be waiting; cancelling its token keeps `toggleNow` from going
    // on to write members of a destroyed model.
    lifetime_.cancel();
}

bool MicrophoneEffectsPanelModel::inCall() const
{
    return video_.context().room != nullptr;
}

bool MicrophoneEffectsPanelModel::microphoneOn() const
{
    const std::shared_ptr<MediaRoom>& room = video_.context().room;
    return room && room->microphoneEnabled();
}

QString MicrophoneEffectsPanelModel::statusText() const
{
    if (!inCall()) return unavailableText;
    if (!microphoneOn()) return mutedText;
    // The status names the effect that is active, while the tiles mark the one that is chosen.
    // With radio chosen but not active, this line says "Naturel" and the radio tile stays
    // selected.
    return openText + titleOf(video_.sounds().isMicrophoneEffectActive() ? video_.context().microphoneEffect
                                                                         : CallMicrophoneEffect::natural);
}

QString MicrophoneEffectsPanelModel::statusSymbol() const
{
    if (!inCall()) return QStringLiteral("phone");
    return microphoneOn() ? QStringLiteral("mic.fill") : QStringLiteral("mic.slash");
}

QList<MicrophoneEffectTile> MicrophoneEffectsPanelModel::tiles() const
{
    QList<MicrophoneEffectTile> tiles;
    for (const CallMicrophoneEffect effect : effects)
        tiles.append({.title = titleOf(effect),
                      .subtitle = subtitleOf(effect),
                      .symbol = symbolOf(effect),
                      .selected = effect == video_.context().microphoneEffect});
    return tiles;
}

bool MicrophoneEffectsPanelModel::intensityEnabled() const
{
    // Natural has no effect to blend in, so its intensity cannot be adjusted. `setIntensity` does
    // not repeat this check.
    return inCall() && video_.context().microphoneEffect != CallMicrophoneEffect::natural;
}

double MicrophoneEffectsPanelModel::intensity() const
{
    return video_.context().microphoneEffectIntensity;
}

QString MicrophoneEffectsPanelModel::percentText(double value)
{
    // The French way: a space that never breaks before the sign.
    return QLocale().toString(std::lround(value * 100.0)) + QStringLiteral("\u00a0%");
}

QString MicrophoneEffectsPanelModel::intensityText() const
{
    return percentText(intensity());
}

void MicrophoneEffectsPanelModel::choose(int index)
{
    // An index outside the tiles is ignored, so the chosen effect stays as it was.
    if (index < 0 || index >= int(effects.size())) return;
    video_.sounds().setMicrophoneEffect(effects[std::size_t(index)]);
}

void MicrophoneEffectsPanelModel::setIntensity(double intensity)
{
    video_.sounds().setMicrophoneEffectIntensity(intensity);
}

QString MicrophoneEffectsPanelModel::microphoneTitle() const
{
    return microphoneOn() ? QStringLiteral("Couper mon micro") : QStringLiteral("Activer mon micro");
}

QString MicrophoneEffectsPanelModel::microphoneSymbol() const
{
    return microphoneOn() ? QStringLiteral("mic.fill") : QStringLiteral("mic.slash");
}

bool MicrophoneEffectsPanelModel::microphoneButtonEnabled() const
{
    return inCall() && !changing_ && !video_.context().connecting;
}

QString MicrophoneEffectsPanelModel::microphoneValue() const
{
    return microphoneOn() ? QStringLiteral("Micro activé") : QStringLiteral("Micro coupé");
}

bool MicrophoneEffectsPanelModel::showsEffectDot() const
{
    // A muted microphone shows no dot even with an effect active; `microphoneHint` is then empty
    // too.
    return microphoneOn() && video_.sounds().isMicrophoneEffectActive();
}

QString MicrophoneEffectsPanelModel::microphoneHint() const
{
    if (!showsEffectDot()) return {};
    return QStringLiteral("Effet du micro actif · ") + titleOf(video_.context().microphoneEffect);
}

void MicrophoneEffectsPanelModel::setOpenWindow(std::function<void()> open)
{
    openWindow_ = std::move(open);
    // The views are told because the window action may just have become available or, with an
    // empty function, gone away.
    Q_EMIT changed();
}

void MicrophoneEffectsPanelModel::openWindow()
{
    if (openWindow_) openWindow_();
}

void MicrophoneEffectsPanelModel::toggleMicrophone()
{
    // The button's condition is checked again here, so a call from elsewhere cannot start a second
    // switch while one is running. The target is the opposite of the room's state at this moment.
    if (!microphoneButtonEnabled()) return;
    parlume::detach(toggleNow(!microphoneOn()));
}

QCoro::Task<void> MicrophoneEffectsPanelModel::toggleNow(bool on)
{
    // Set before the first suspension: a QCoro task runs at once up to there, so `changing_`
    // already holds when `toggleMicrophone` returns.
    changing_ = true;
    Q_EMIT changed();
    try {
        auto switching = video_.capture().setCapture(MediaTrackPublication::Kind::audio, on);
        co_await parlume::guarded(lifetime_.token(), std::move(switching));
    } catch (const parlume::CancelledError&) {
        // This handler must come before the general one: after cancellation the model may be gone,
        // and the lines below would still touch it.
        throw;
    } catch (...) {
        // The call model shows what failed.
    }
    // Reached after success and after an ordinary failure alike, so a failed switch does not leave
    // the button disabled. The views then read the microphone's real state from the room.
    changing_ = false;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_MicrophoneEffectsPanelModel.cpp"
