#pragma once

// The sound another participant shares with their screen, played as its frames come: 16-bit
// mono samples at 24 kHz, on the output the call plays through. Each sharer has a stream of their
// own on the sound server, so that two shares sound together. A frame out of form is dropped;
// without a sound server nothing plays, and nothing fails.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace zelvo {

class GStreamerSharedSound {
public:
    GStreamerSharedSound();
    // Stops every stream.
    ~GStreamerSharedSound();
    GStreamerSharedSound(const GStreamerSharedSound&) = delete;
    GStreamerSharedSound& operator=(const GStreamerSharedSound&) = delete;

    // One frame of `sharer`'s sound, on the application's thread.
    void play(const QString& sharer, const QByteArray& frame);
    // Ends `sharer`'s stream, when the share ended.
    void end(const QString& sharer);
    // The sharers whose sound plays now.
    std::size_t streams() const { return players_.size(); }
    // Their identities, in plain order.
    QStringList sharers() const;
    // The bytes of `sharer`'s sound waiting here to be played: never more than six frames.
    qsizetype waiting(const QString& sharer) const;
    // Every stream's loudness, 1 as it came; 0 also lets go of what waits to be played, and
    // frames coming while it lasts play nothing.
    void setVolume(double volume);

private:
    struct Player;
    std::map<QString, std::unique_ptr<Player>> players_;
    double volume_ = 1.0;
};

} // namespace zelvo
