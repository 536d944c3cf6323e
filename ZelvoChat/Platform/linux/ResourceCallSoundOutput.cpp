#include "ZelvoChat/Platform/linux/ResourceCallSoundOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace zelvo {

namespace {

class EffectSound : public PlayingSound {
public:
    EffectSound(const QUrl& source, bool looping)
    {
        effect_.setSource(source);
        effect_.setLoopCount(looping ? QSoundEffect::Infinite : 1);
        effect_.setVolume(1.0);
        effect_.play();
    }
    ~EffectSound() override { effect_.stop(); }

    void stop() override { effect_.stop(); }
    bool isPlaying() const override { return effect_.isPlaying(); }
    void restart() override
    {
        effect_.stop();
        effect_.play();
    }

private:
    QSoundEffect effect_;
};

} // namespace

std::shared_ptr<PlayingSound> ResourceCallSoundOutput::start(const QString& sound, bool looping)
{
    // A name, never a path: the folder is the only place sounds come from.
    if (sound.isEmpty() || sound.contains(u'/') || sound.startsWith(u'.')) return nullptr;
    const QString file = QDir(folder_).filePath(sound + QStringLiteral(".wav"));
    if (!QFileInfo(file).isFile()) return nullptr;
    const QUrl url = file.startsWith(u':') ? QUrl(QStringLiteral("qrc") + file) : QUrl::fromLocalFile(file);
    return std::make_shared<EffectSound>(url, looping);
}

} // namespace zelvo
