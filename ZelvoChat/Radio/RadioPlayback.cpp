/*
 * Plays one live stream at a time and reduces the player's states to two flags, playing and
 * buffering. `start` builds a stream from the setting, gives it a new generation number and arms a
 * watchdog; the stream's signals come back through `report` and `fail`. A stream is let go only
 * through `stop`, which `start`, `fail` and the destructor all call. Signals and timers carry the
 * generation they were made for, and are dropped once another one is current or no stream is left.
 */
#include "ZelvoChat/Radio/RadioPlayback.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Settings/SettingsStore.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace zelvo {

namespace {

// The stream through Qt Multimedia (GStreamer here): loading, buffering and stalled wait for
// data; an error, an invalid stream or its end fail.
class MediaRadioStream final : public RadioStream {
public:
    explicit MediaRadioStream(const QUrl& address)
    {
        player_.setAudioOutput(&output_);
        player_.setSource(address);
        connect(&player_, &QMediaPlayer::playbackStateChanged, this, [this] { tell(); });
        connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::EndOfMedia)
                Q_EMIT failed();
            else
                tell();
        });
        connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
            if (error != QMediaPlayer::NoError) Q_EMIT failed();
        });
    }

    void play() override { player_.play(); }
    void stop() override
    {
        // Disconnected first: stopping and clearing the source change the player's states, which
        // `tell` would still report.
        player_.disconnect(this);
        player_.stop();
        player_.setSource(QUrl());
    }

private:
    void tell()
    {
        const QMediaPlayer::MediaStatus status = player_.mediaStatus();
        // Both are needed: a stalled stream can stay in PlayingState while its status is
        // StalledMedia, and that counts as waiting.
        Q_EMIT playingChanged(player_.playbackState() == QMediaPlayer::PlayingState &&
                              status == QMediaPlayer::BufferedMedia);
    }

    // Declared before the player, hence destroyed after it: the player keeps a pointer to this
    // output.
    QAudioOutput output_;
    QMediaPlayer player_;
};

} // namespace

RadioPlayback::RadioPlayback(parlume::SettingsStore& settings, parlume::ContinuousClock& clock, StreamFactory streams,
                             QObject* parent)
    : QObject(parent), settings_(settings), clock_(clock), streams_(std::move(streams))
{
    if (!streams_) streams_ = [](const QUrl& address) { return std::make_unique<MediaRadioStream>(address); };
    // A new address only refreshes `offered`; a running stream keeps the one it was started with.
    connect(&settings_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
        if (key == urlKey) Q_EMIT changed();
    });
}

RadioPlayback::~RadioPlayback()
{
    lifetime_.cancel();
    stop();
}

std::optional<QUrl> RadioPlayback::streamAddress(const QString& setting)
{
    const QUrl address(setting, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty()) return std::nullopt;
    if (address.scheme() == QLatin1String("https")) return address;
    // Plain http only for a stream of this machine, which nobody on the way can read or change.
    if (address.scheme() == QLatin1String("http") && address.host() == QLatin1String("127.0.0.1")) return address;
    return std::nullopt;
}

bool RadioPlayback::offered() const
{
    return streamAddress(settings_.value(urlKey, QString())).has_value();
}

QString RadioPlayback::joke() const
{
    return QStringLiteral("ZelvoChat vous est offert par le Bureau des ondes tortueuses, service public "
                          "de la lenteur bien écoutée.");
}

void RadioPlayback::start()
{
    const std::optional<QUrl> address = streamAddress(settings_.value(urlKey, QString()));
    // Refused before `stop`, so a stream already running and the last error stay as they are.
    if (!address || !available_) return;
    stop();
    error_.clear();
    const std::uint64_t generation = ++generation_;
    stream_ = streams_(*address);
    buffering_ = true;
    playedOnce_ = false;
    connect(stream_.get(), &RadioStream::playingChanged, this,
            [this, generation](bool playing) { report(generation, playing); });
    connect(stream_.get(), &RadioStream::failed, this, [this, generation] { fail(generation); });
    // After the increment above, because `watch` hands the current `generation_` to the timer.
    watch(connectingLimit);
    Q_EMIT changed();
    // Last, so that a report or failure raised during this call finds the flags, the connections
    // and the watchdog in place.
    stream_->play();
}

void RadioPlayback::stop()
{
    if (watchdog_) watchdog_->cancel();
    watchdog_.reset();
    if (stream_) {
        // Moved out first, so `running` is already false if anything calls back in. The deletion
        // is deferred because `fail` can arrive here from inside one of this stream's own signals.
        std::unique_ptr<RadioStream> stopped = std::move(stream_);
        stopped->disconnect(this);
        stopped->stop();
        // Let go once its own signals are over.
        stopped.release()->deleteLater();
    }
    const bool was = playing_ || buffering_;
    playing_ = false;
    buffering_ = false;
    if (was) Q_EMIT changed();
}

void RadioPlayback::setAvailable(bool available)
{
    if (available == available_) return;
    available_ = available;
    Q_EMIT changed();
}

void RadioPlayback::toggle()
{
    if (running())
        stop();
    else
        start();
}

void RadioPlayback::report(std::uint64_t generation, bool playing)
{
    if (generation != generation_ || !stream_) return;
    // A repeated state must not rearm the watchdog. `start` already set buffering, so a first "not
    // playing" report ends here and the 15 s still count from the start.
    if (playing == playing_ && buffering_ == !playing) return;
    playing_ = playing;
    buffering_ = !playing;
    if (playing) {
        playedOnce_ = true;
        if (watchdog_) watchdog_->cancel();
        watchdog_.reset();
    } else {
        watch(playedOnce_ ? stallLimit : connectingLimit);
    }
    Q_EMIT changed();
}

void RadioPlayback::fail(std::uint64_t generation)
{
    if (generation != generation_ || !stream_) return;
    stop();
    error_ = failureText;
    Q_EMIT changed();
}

void RadioPlayback::watch(std::chrono::seconds limit)
{
    if (watchdog_) watchdog_->cancel();
    watchdog_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(watchdog(generation_, limit, watchdog_->token()));
}

QCoro::Task<void> RadioPlayback::watchdog(std::uint64_t generation, std::chrono::seconds limit,
                                          parlume::CancellationToken token)
{
    QCoro::Task<bool> sleeping = clock_.trySleep(limit, token);
    const bool waited = co_await std::move(sleeping);
    // Checked before any member is touched: a cancelled wait may mean that this object is going
    // away.
    if (!waited || token.isCancelled()) co_return;
    fail(generation);
}

} // namespace zelvo

#include "moc_RadioPlayback.cpp"
