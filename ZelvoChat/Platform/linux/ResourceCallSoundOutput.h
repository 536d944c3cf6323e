#pragma once

#include "ZelvoChat/Platform/CallSoundOutput.h"

namespace zelvo {

// Plays "<name>.wav" of the application's sounds on the default output, one playback per start.
class ResourceCallSoundOutput : public CallSoundOutput {
public:
    static inline const QString defaultFolder = QStringLiteral(":/ZelvoChat/sounds");

    explicit ResourceCallSoundOutput(QString folder = defaultFolder) : folder_(std::move(folder)) {}

    std::shared_ptr<PlayingSound> start(const QString& sound, bool looping) override;

private:
    QString folder_;
};

} // namespace zelvo
