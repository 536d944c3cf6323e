/*
 * Loads one video into a media player and answers the questions its controls ask. load() takes a
 * copy handed over or makes one with decryptedCopy(), gives it to the player, waits in settled()
 * for a verdict, and only then sets ready_ and plays. Until ready_ is set, times read as 0 and
 * play() and pause() do nothing. Each load has its own token under lifetime_; a cancelled one
 * leaves the state to whoever cancelled it. dispose() takes ownership and delays destruction until
 * the paused player has settled.
 */
#include "ZelvoChat/Attachments/AttachmentVideoPlayback.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>

#include <algorithm>
#include <cmath>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Attachments/AttachmentVideoSeekBar.h"
#include "ZelvoChat/Build/OffThread.h"

namespace zelvo {

namespace {

// Whether the player can play what it was given: it loaded the media, or it gave up on it (or
// the wait was cancelled).
QCoro::Task<bool> settled(QMediaPlayer* player, parlume::CancellationToken token)
{
    // The status, error and cancel handlers each capture this outcome, so whichever comes first
    // ends the wait below.
    parlume::Completion<bool> outcome;
    auto read = [outcome](QMediaPlayer::MediaStatus status) mutable {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::EndOfMedia:
            outcome.resolve(true);
            break;
        case QMediaPlayer::InvalidMedia:
            outcome.resolve(false);
            break;
        default:
            break;
        }
    };
    // The player may have reached its verdict before the connection below exists, and would then
    // send no further change. An undecided status, such as still loading, resolves nothing.
    read(player->mediaStatus());
    const QMetaObject::Connection status = QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, read);
    const QMetaObject::Connection error =
        QObject::connect(player, &QMediaPlayer::errorOccurred, player, [outcome]() mutable { outcome.resolve(false); });
    const auto leave = token.onCancel([outcome]() mutable { outcome.resolve(false); });
    const bool playable = co_await outcome;
    // Playing goes on changing the status, so the handlers are removed once the question is
    // answered.
    QObject::disconnect(status);
    QObject::disconnect(error);
    // A cancel can arrive between the verdict and this resumption, hence the second look at the
    // token.
    co_return playable && !token.isCancelled();
}

} // namespace

AttachmentVideoPlayback::AttachmentVideoPlayback(QUuid id, bool sound, QObject* parent)
    : QObject(parent), id_(id), player_(new QMediaPlayer(this)), withSound_(sound)
{
    // A computer without any sound output still shows the picture.
    if (sound && !QMediaDevices::audioOutputs().isEmpty()) {
        audio_ = new QAudioOutput(this);
        player_->setAudioOutput(audio_);
    }
    // Playing, end, position and duration are computed on demand from the player, so one signal
    // serves these three changes.
    connect(player_, &QMediaPlayer::positionChanged, this, &AttachmentVideoPlayback::timeChanged);
    connect(player_, &QMediaPlayer::durationChanged, this, &AttachmentVideoPlayback::timeChanged);
    connect(player_, &QMediaPlayer::playbackStateChanged, this, &AttachmentVideoPlayback::timeChanged);
    seekBar_ = new AttachmentVideoSeekBar(*this, this);
}

AttachmentVideoPlayback::~AttachmentVideoPlayback()
{
    // Cancelled first, so that a suspended load() ends at its token check instead of using a
    // player that is gone.
    lifetime_.cancel();
    player_->stop();
    player_->setVideoOutput(nullptr);
}

void AttachmentVideoPlayback::setOutput(QObject* output)
{
    if (output == output_) return;
    // Otherwise the old view's destruction would take the output away from the new one: with A
    // replaced by B, A going later would blank B.
    if (output_) disconnect(output_, &QObject::destroyed, this, nullptr);
    output_ = output;
    // A view destroyed without taking its output back: let go of it before its parts go.
    if (output) connect(output, &QObject::destroyed, this, [this] { player_->setVideoOutput(nullptr); });
    player_->setVideoOutput(output);
    Q_EMIT outputChanged();
}

QObject* AttachmentVideoPlayback::playerObject() const
{
    return player();
}

void AttachmentVideoPlayback::start(std::shared_ptr<parlume::PrivateAttachmentFile> reusing, Download download,
                                    QString fileName)
{
    parlume::detach(load(std::move(reusing), std::move(download), std::move(fileName)));
}

QCoro::Task<void> AttachmentVideoPlayback::load(std::shared_ptr<parlume::PrivateAttachmentFile> reusing,
                                                Download download, QString fileName)
{
    // The latest load wins. The earlier one finds its token cancelled and returns before it can
    // reset the loading_ that now belongs to this one.
    if (loading_) loading_->cancel();
    loading_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    const parlume::CancellationToken token = loading_->token();
    Q_EMIT stateChanged();
    bool playable = false;
    try {
        std::shared_ptr<parlume::PrivateAttachmentFile> file = std::move(reusing);
        if (!file) {
            QCoro::Task<std::shared_ptr<parlume::PrivateAttachmentFile>> copying =
                decryptedCopy(std::move(download), std::move(fileName), token);
            file = co_await copying;
        }
        // Nothing is given to the player if the cancel came while the copy was being made.
        token.throwIfCancelled();
        player_->setSource(file->url());
        QCoro::Task<bool> settling = settled(player_, token);
        playable = co_await settling;
        token.throwIfCancelled();
        if (playable) {
            // The copy is held as long as the player may read it. ready_ is set before play(),
            // since the signals play() causes make listeners call playing(), which is false
            // without it.
            temporary_ = std::move(file);
            ready_ = true;
            player_->play();
        }
    } catch (...) {
        playable = false;
    }
    // A cancel also lands in the catch above; this line tells it apart from a real failure, so
    // stopping a load never shows the failure text.
    if (token.isCancelled()) co_return;
    if (!playable) {
        player_->setSource({});
        failed_ = true;
    }
    // Cleared before the signals, so listeners already read loading() as false. timeChanged
    // follows because ready_ also governs the duration and the play state.
    loading_.reset();
    Q_EMIT stateChanged();
    Q_EMIT timeChanged();
}

QCoro::Task<std::shared_ptr<parlume::PrivateAttachmentFile>>
AttachmentVideoPlayback::decryptedCopy(Download download, QString fileName, parlume::CancellationToken token)
{
    // Being a coroutine, it delivers this throw when the task is awaited, so callers handle a
    // missing download like a failed one.
    if (!download) throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
    QCoro::Task<parlume::AttachmentBytes> downloading = download(token);
    parlume::AttachmentBytes bytes = co_await downloading;
    // Spares writing a decrypted file that nobody wants any more.
    token.throwIfCancelled();
    const QString name = AttachmentDownloads::safeFileName(fileName);
    // The bytes move into the worker's function, which creates the file and appends the parts in
    // order. There is no token check afterwards: both load() and preparePreview() look at theirs
    // once this returns.
    QCoro::Task<std::shared_ptr<parlume::PrivateAttachmentFile>> writing =
        runOffThread([bytes = std::move(bytes), name] {
            auto copy = std::make_shared<parlume::PrivateAttachmentFile>(name);
            const parlume::FileHandle out = copy->createFile();
            bytes.forEachPart([&](QByteArrayView part) { out.writeAll(part, copy->path()); });
            return copy;
        });
    std::shared_ptr<parlume::PrivateAttachmentFile> copy = co_await writing;
    co_return copy;
}

void AttachmentVideoPlayback::stop()
{
    // Cancelled before the source is cleared, so the load cannot set a new one afterwards.
    if (loading_) loading_->cancel();
    loading_.reset();
    player_->pause();
    player_->setSource({});
    // The view that drew it may go before this object.
    player_->setVideoOutput(nullptr);
    // Let go after the player has dropped its source, so the player is not left reading a copy
    // being removed.
    temporary_.reset();
    Q_EMIT stateChanged();
}

namespace {

// Keeps the paused playback until the player has settled, then lets it go.
QCoro::Task<void> disposeAfterSettling(std::unique_ptr<AttachmentVideoPlayback> playback,
                                       parlume::ContinuousClock& clock)
{
    // The coroutine owns the playback while it sleeps. `clock` is held by reference and must last
    // until the sleep ends.
    QCoro::Task<bool> settling = clock.trySleep(AttachmentVideoPlayback::settleTime);
    co_await std::move(settling);
    // Woken or cancelled (the clock going), the player has had its time: it goes now.
    playback.reset();
}

} // namespace

void AttachmentVideoPlayback::dispose(std::unique_ptr<AttachmentVideoPlayback> playback,
                                      parlume::ContinuousClock& clock)
{
    if (!playback) return;
    // No signal is sent here, unlike in stop(): the caller has already given the playback up.
    if (playback->loading_) playback->loading_->cancel();
    playback->loading_.reset();
    playback->player_->pause();
    playback->temporary_.reset();
    parlume::detach(disposeAfterSettling(std::move(playback), clock));
}

bool AttachmentVideoPlayback::playing() const
{
    // A video that reached its end is no longer playing, whatever the player's state still says.
    return ready_ && player_->playbackState() == QMediaPlayer::PlayingState &&
           player_->mediaStatus() != QMediaPlayer::EndOfMedia;
}

double AttachmentVideoPlayback::duration() const
{
    // Milliseconds to seconds: 90 500 gives 90.5.
    return ready_ ? double(player_->duration()) / 1000 : 0;
}

bool AttachmentVideoPlayback::durationValid() const
{
    const double seconds = duration();
    return std::isfinite(seconds) && seconds > 0;
}

double AttachmentVideoPlayback::current() const
{
    const double seconds = ready_ ? double(player_->position()) / 1000 : 0;
    if (!std::isfinite(seconds) || !durationValid()) return 0;
    // Keeps the slider within its range: a position of 60 040 ms in a 60 000 ms video reads as 60.
    return std::clamp(seconds, 0.0, duration());
}

bool AttachmentVideoPlayback::atEnd() const
{
    // Either sign is enough, as a player may finish with its position a little short of the
    // duration. Without the durationValid() test an unknown duration would count as ended, since 0
    // >= 0.
    return durationValid() && (current() >= duration() || player_->mediaStatus() == QMediaPlayer::EndOfMedia);
}

QString AttachmentVideoPlayback::playLabel() const
{
    return playing() ? QStringLiteral("Mettre en pause") : QStringLiteral("Lire");
}

QString AttachmentVideoPlayback::muteLabel() const
{
    return muted_ ? QStringLiteral("Rétablir le son") : QStringLiteral("Couper le son");
}

void AttachmentVideoPlayback::togglePlay()
{
    if (playing()) {
        pause();
        return;
    }
    play();
}

void AttachmentVideoPlayback::play()
{
    if (!ready_) return;
    // After the end it starts again from the beginning.
    if (atEnd()) player_->setPosition(0);
    player_->play();
}

void AttachmentVideoPlayback::pause()
{
    if (ready_) player_->pause();
}

void AttachmentVideoPlayback::toggleMute()
{
    // Kept even without a sound output, so the button and its label still change.
    muted_ = !muted_;
    if (audio_) audio_->setMuted(muted_);
    Q_EMIT soundChanged();
}

QString AttachmentVideoPlayback::timeText(double seconds)
{
    // Fractions are dropped: 125.9 s shows as 2:05 and 3 725 s as 62:05. Negative, infinite or NaN
    // values show as 0:00.
    const auto whole = std::isfinite(seconds) && seconds > 0 ? qint64(std::floor(seconds)) : 0;
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QSizeF AttachmentVideoPlayback::boxSize(double width, double height)
{
    // Both minimums are settled by the same side, so the ratio holds. 1000 by 1000 is bound by the
    // width and gives 860 by 483.75; 1600 by 900 is bound by the height and gives 1184 by 666.
    return {std::min(16 * 0.74 * height / 9, 0.86 * width), std::min(0.74 * height, 0.86 * width * 9 / 16)};
}

double AttachmentVideoPlayback::controlsWidth(double width)
{
    // Leaves 24 in all beside the controls until the cap: 600 gives 576, and from 844 on it stays
    // 820.
    return std::min(width - 24, 820.0);
}

} // namespace zelvo

#include "moc_AttachmentVideoPlayback.cpp"
