#pragma once

// The sound another participant shares with their screen, played as its frames come: 16-bit
// mono samples at 24 kHz, on the output the call plays through. Each sharer has a stream of their
// own on the sound server, so that two shares sound together. A frame out of form is dropped;
// without a sound server nothing plays, and nothing fails. The
// frames come on the receiving thread and wait, six at most, for the stream's sink, which takes
// them on a thread of its own: the application's thread only sets who is heard and how loud.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zelvo {

class GStreamerSharedSound {
public:
    // `output`: the pipeline's end the sound plays through; none, the output the call plays
    // through (a test gives one that plays nowhere).
    explicit GStreamerSharedSound(QByteArray output = {});
    // Stops every stream.
    ~GStreamerSharedSound();
    GStreamerSharedSound(const GStreamerSharedSound&) = delete;
    GStreamerSharedSound& operator=(const GStreamerSharedSound&) = delete;

    // One frame of `sharer`'s sound, on the thread it arrives on: each stream's sink takes its
    // frames on a thread of its own. A frame of a generation flushed since plays nothing.
    void play(std::uint64_t generation, const QString& sharer, const QByteArray& frame);
    // The generation frames play in now.
    std::uint64_t generation() const;
    // Ends every stream, and what comes of the generation ended plays nothing.
    void flush();
    // Ends `sharer`'s stream, when the share ended.
    void end(const QString& sharer);
    // Called, on the thread of the frame, when a frame makes a new stream; never once cleared.
    void setStreamsChanged(std::function<void()> changed);
    // The sharers whose sound plays now, in plain order.
    QStringList sharers() const;
    // The bytes of `sharer`'s sound waiting here to be played: never more than six frames.
    qsizetype waiting(const QString& sharer) const;
    // The frames of `sharer`'s stream its output took.
    quint64 played(const QString& sharer) const;
    // Every stream's loudness, 1 as it came; 0 also lets go of what waits to be played, and
    // frames coming while it lasts play nothing.
    void setVolume(double volume);

private:
    struct Player;
    // Any thread.
    mutable std::mutex lock_;
    QByteArray output_;
    std::map<QString, std::unique_ptr<Player>> players_;
    std::function<void()> streamsChanged_;
    std::uint64_t generation_ = 0;
    double volume_ = 1.0;
};

} // namespace zelvo
