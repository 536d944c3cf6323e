#pragma once

#include "ZelvoChat/Platform/CallSoundOutput.h"

namespace zelvo {

// Plays "<name>.wav" of the application's sounds through Qt Multimedia, one sound effect per start.
class ResourceCallSoundOutput : public CallSoundOutput {
public:
    static inline const QString defaultFolder = QStringLiteral(":/ZelvoChat/sounds");

    explicit ResourceCallSoundOutput(QString folder = defaultFolder) : folder_(std::move(folder)) {}

    std::shared_ptr<PlayingSound> start(const QString& sound, bool looping) override;

private:
    QString folder_;
};

} // namespace zelvo
