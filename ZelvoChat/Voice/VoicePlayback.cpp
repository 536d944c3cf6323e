/*
 * Plays one voice clip and keeps the position, duration and texts a view shows. play loads and
 * opens the clip on first use, or takes the player that preparePlayer made ahead, then starts the
 * sound and a follower that copies the player's position at each tick. pause, reset and a new
 * start stop that follower. The coroutines check a copied token after each wait, because the
 * object may be destroyed meanwhile.
 */
#include "ZelvoChat/Voice/VoicePlayback.h"

#include <algorithm>
#include <cmath>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Platform/SoundDevices.h"

namespace zelvo {

// Minutes are not split into hours: 125.9 gives "2:05" and 3600 gives "60:00". Non-finite and
// negative values give "0:00", and the cap at 1e12 keeps the conversion to an integer in range.
QString voiceTimeLabel(double seconds)
{
    if (!std::isfinite(seconds)) seconds = 0;
    const double whole = std::trunc(seconds);
    const qint64 total = whole < 0 ? 0 : whole > 1e12 ? qint64(1e12) : qint64(whole);
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

VoicePlayback::VoicePlayback(AudioClipPlayers& players, parlume::ContinuousClock& clock, QObject* parent)
    : QObject(parent), players_(players), clock_(clock)
{}

VoicePlayback::~VoicePlayback()
{
    lifetime_.cancel();
    stopTick();
}

QString VoicePlayback::durationText() const
{
    return duration_ > 0 ? voiceTimeLabel(duration_) : QStringLiteral("—");
}

QString VoicePlayback::timeText() const
{
    return hasStarted_ ? voiceTimeLabel(position_) + QStringLiteral(" / ") + durationText() : durationText();
}

QString VoicePlayback::toggleLabel() const
{
    return playing_ ? QStringLiteral("Mettre le vocal en pause") : QStringLiteral("Lire le vocal");
}

bool VoicePlayback::trackEnabled() const
{
    // Every division by duration_ for the track depends on this check: an unknown (0) or infinite
    // length leaves the track disabled.
    return duration_ > 0 && std::isfinite(duration_);
}

double VoicePlayback::fraction() const
{
    return trackEnabled() ? std::clamp(position_ / duration_, 0.0, 1.0) : 0.0;
}

QString VoicePlayback::trackValue() const
{
    return trackEnabled() ? voiceTimeLabel(position_) + QStringLiteral(" sur ") + voiceTimeLabel(duration_)
                          : QStringLiteral("Indisponible");
}

void VoicePlayback::setError(std::optional<QString> error)
{
    error_ = std::move(error);
}

QCoro::Task<void> VoicePlayback::play(Load load, Start start, parlume::CancellationToken token)
{
    // A second press while the audio loads is dropped, so one load runs at a time.
    if (loading_) co_return;
    // The playback may go while the audio comes: only this copy is read after a wait.
    const parlume::CancellationToken alive = lifetime_.token();
    // Ends with the playback or with the caller. The two are told apart below: when only the
    // caller cancelled, the object still exists and loading_ must be cleared; when the playback is
    // gone, no member may be touched.
    const parlume::CancellationToken run = parlume::CancellationToken::combined(lifetime_.token(), token);
    if (!player_) {
        loading_ = true;
        Q_EMIT changed();
        std::unique_ptr<AudioClipPlayer> made;
        bool failed = false;
        try {
            QCoro::Task<QByteArray> loading = load(run);
            QByteArray bytes = co_await std::move(loading);
            if (alive.isCancelled()) co_return;
            // preparePlayer may have set a player during the load; opening a second one would be
            // wasted.
            if (!run.isCancelled() && !player_) {
                QCoro::Task<std::unique_ptr<AudioClipPlayer>> opening = players_.open(std::move(bytes), run);
                made = co_await std::move(opening);
            }
        } catch (...) {
            failed = true;
        }
        // Checked again because the second wait and the catch also lead here, and the next line
        // writes a member.
        if (alive.isCancelled()) co_return;
        loading_ = false;
        if (failed || run.isCancelled()) {
            // A cancelled load ends quietly; only a real failure shows the error text.
            if (!run.isCancelled()) setError(errorText);
            Q_EMIT changed();
            co_return;
        }
        if (!player_ && made) {
            player_ = std::move(made);
            duration_ = player_->duration();
        }
        Q_EMIT changed();
        if (!player_) co_return;
    }
    // Asked only now, so the start reflects what is wanted after the loading, not before it.
    const std::optional<double> requested = start ? start() : std::nullopt;
    // A requested start is kept inside the clip: with 60 s, 75 becomes 59.99 and -3 becomes 0.
    // Without one, a position within 0.05 s of the end, such as 59.96, starts again from 0, and
    // any other resumes where it was.
    if (requested && std::isfinite(*requested)) {
        const double t = std::min(std::max(duration_ - 0.01, 0.0), std::max(*requested, 0.0));
        player_->setCurrentTime(t);
        position_ = t;
    } else if (position_ >= duration_ - 0.05) {
        player_->setCurrentTime(0);
        position_ = 0;
    }
    std::optional<QString> failure;
    // Starting can fail in two ways: play returns false, or the missing sound device is thrown
    // with its own description.
    try {
        if (!player_->play()) failure = errorText;
    } catch (const SoundDeviceMissing& missing) {
        failure = missing.description();
    }
    if (failure) {
        if (!run.isCancelled()) setError(std::move(failure));
        Q_EMIT changed();
        co_return;
    }
    hasStarted_ = true;
    playing_ = true;
    setError(std::nullopt);
    Q_EMIT changed();
    startTick();
}

QCoro::Task<void> VoicePlayback::preparePlayer(QByteArray bytes, parlume::CancellationToken token)
{
    // A player already there keeps its position and is not replaced.
    if (player_) co_return;
    const parlume::CancellationToken alive = lifetime_.token();
    const parlume::CancellationToken run = parlume::CancellationToken::combined(alive, token);
    std::unique_ptr<AudioClipPlayer> made;
    try {
        QCoro::Task<std::unique_ptr<AudioClipPlayer>> opening = players_.open(std::move(bytes), run);
        made = co_await std::move(opening);
    } catch (const parlume::CancelledError&) {
        co_return;
    } catch (...) {
        // Preparing is only logged when it fails; no error is set, and play opens the clip again
        // since player_ is still empty.
        qCWarning(lcVoice) << "A voice clip could not be opened for playing:"
                           << failureSummary(std::current_exception());
        co_return;
    }
    // play may have made its own player during the wait; that one stays and this one is dropped.
    if (alive.isCancelled() || run.isCancelled() || player_ || !made) co_return;
    player_ = std::move(made);
    duration_ = player_->duration();
    Q_EMIT changed();
}

void VoicePlayback::startTick()
{
    stopTick();
    // Linked to lifetime_, so destroying the playback ends the follower too.
    tick_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(follow(tick_->token()));
}

void VoicePlayback::stopTick()
{
    if (tick_) std::exchange(tick_, nullptr)->cancel();
}

QCoro::Task<void> VoicePlayback::follow(parlume::CancellationToken token)
{
    for (;;) {
        if (token.isCancelled() || !player_) co_return;
        position_ = player_->currentTime();
        if (player_->isPlaying()) {
            // Cleared at each tick while sound plays, so only a seek made since the last tick
            // counts at the end.
            sought_ = false;
            Q_EMIT changed();
            const bool came = co_await clock_.trySleep(tickPeriod, token);
            // Returns before any member is read: the token is also cancelled when the playback is
            // destroyed.
            if (!came || token.isCancelled()) co_return;
            continue;
        }
        playing_ = false;
        // Played to its end, it rests there; a seek that came as the sound was ending keeps its
        // place rather than being taken back to the end.
        if (!sought_) position_ = duration_;
        Q_EMIT changed();
        co_return;
    }
}

void VoicePlayback::pause()
{
    if (player_) player_->pause();
    // Read while playing_ still holds; a clip that already stopped keeps its resting or sought
    // position.
    if (playing_ && player_) position_ = player_->currentTime();
    playing_ = false;
    stopTick();
    Q_EMIT changed();
}

void VoicePlayback::reset()
{
    // Stops the sound and the follower before the player is released.
    pause();
    player_.reset();
    position_ = 0;
    duration_ = 0;
    hasStarted_ = false;
    Q_EMIT changed();
}

void VoicePlayback::seek(double seconds)
{
    if (player_) player_->setCurrentTime(seconds);
    position_ = seconds;
    sought_ = true;
    Q_EMIT changed();
}

void VoicePlayback::seekAt(double x, double width)
{
    // Written as a negation so that a NaN width is refused along with zero and negative ones.
    if (!trackEnabled() || !(width > 0)) return;
    // In a 60 s clip, x = 50 on a width of 200 seeks to 15 s; a point outside the track goes to
    // the nearer end.
    seek(duration_ * std::clamp(x / width, 0.0, 1.0));
}

void VoicePlayback::dragTo(double x, double width, double dx, double dy)
{
    // A mostly vertical drag is ignored; an exact diagonal still seeks.
    if (std::abs(dx) < std::abs(dy)) return;
    seekAt(x, width);
}

double VoicePlayback::stepSeconds() const
{
    // A twentieth of the clip, at least one second: 3 s for 60 s, 1 s for 10 s.
    return std::max(duration_ / 20, 1.0);
}

bool VoicePlayback::step(int direction)
{
    if (!trackEnabled()) return false;
    // Any direction that is not negative, 0 included, steps forward.
    seek(std::clamp(position_ + (direction < 0 ? -1 : 1) * stepSeconds(), 0.0, duration_));
    return true;
}

} // namespace zelvo

#include "moc_VoicePlayback.cpp"
