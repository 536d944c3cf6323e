#pragma once

#include <QString>
#include <QUrl>

#include <memory>

#include "ZelvoChat/Platform/NotificationCenter.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"

namespace zelvo {

// Plays the application's short sounds, "<name>.wav" in a folder of its resources, on the default
// output. One player: a new sound stops the one playing and starts from its beginning at full
// volume. A sound that is not there plays nothing.
class ResourceSoundPlayer : public SoundPlayer {
public:
    static inline const QString defaultFolder = QStringLiteral(":/ZelvoChat/sounds");

    explicit ResourceSoundPlayer(QString folder = defaultFolder);
    ~ResourceSoundPlayer() override;

    void play(const QString& sound) override;
    void stop() override;

    // The sound started last; empty when none was.
    QUrl source() const;

private:
    QString folder_;
    std::unique_ptr<WavePlayback> playing_;
};

} // namespace zelvo
