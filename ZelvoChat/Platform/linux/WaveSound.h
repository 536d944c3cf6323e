#pragma once

// The application's short sounds, "<name>.wav" in a folder of its resources, played through a
// QAudioSink on the default output. A sound is read and decoded here, once per start, rather
// than through Qt's sound effects: those load on a thread of their own that frees its samples
// late, and a process that ends while it does hangs in Qt's own teardown.

#include <QAudioFormat>
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QAudioSink;
class QIODevice;

namespace zelvo {

struct WaveSound {
    QUrl source;
    QAudioFormat format;
    QByteArray samples;
};

// The PCM samples and format of a wave file's bytes; none for bytes that are not a PCM or float
// wave of one to eight channels.
std::optional<WaveSound> decodeWave(const QByteArray& bytes);

// "<name>.wav" of the folder, decoded. A name, never a path: names with a slash or a leading dot,
// missing files and files that are not waves give none.
std::optional<WaveSound> readWaveSound(const QString& folder, const QString& name);
// The wave file at `path` (a resource or a file), decoded; none when it is missing, larger than
// 16 MiB or not a wave.
std::optional<WaveSound> readWaveFile(const QString& path);

// One sound on the default output, once or looping until stopped. Without an output device, or
// one that cannot take the sound's format, nothing plays.
class WavePlayback {
public:
    WavePlayback(WaveSound sound, bool looping);
    ~WavePlayback();
    WavePlayback(const WavePlayback&) = delete;
    WavePlayback& operator=(const WavePlayback&) = delete;

    const WaveSound& sound() const { return sound_; }
    // From the beginning; false when nothing could play.
    bool start();
    void stop();
    bool isPlaying() const;
    // Microseconds of sound the output has taken since the last start: above 0 once its first
    // samples went out.
    qint64 processedMicroseconds() const;
    // Holds the sound where it is, and goes on from there; false when nothing was started.
    bool pause();
    bool resume();
    bool isPaused() const;
    // Called on the main thread once a start has played to its end: never for a looping sound,
    // nor after stop(). It may not destroy this playback itself (a queued call may).
    void setOnFinished(std::function<void()> finished) { finished_ = std::move(finished); }
    // A fraction from 0 to 1, applied at once and to every later start.
    void setVolume(double volume);
    double volume() const { return volume_; }

private:
    WaveSound sound_;
    bool looping_;
    double volume_ = 1.0;
    std::function<void()> finished_;
    std::unique_ptr<QIODevice> reader_;
    std::unique_ptr<QAudioSink> sink_;
};

} // namespace zelvo
