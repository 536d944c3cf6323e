#include "ZelvoChat/Platform/linux/ResourceSoundPlayer.h"

#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>

namespace zelvo {

ResourceSoundPlayer::ResourceSoundPlayer(QString folder) : folder_(std::move(folder)) {}

ResourceSoundPlayer::~ResourceSoundPlayer() = default;

void ResourceSoundPlayer::play(const QString& sound)
{
    // A name, never a path: the folder is the only place sounds come from.
    if (sound.isEmpty() || sound.contains(u'/') || sound.startsWith(u'.')) return;
    const QString file = QDir(folder_).filePath(sound + QStringLiteral(".wav"));
    if (!QFileInfo(file).isFile()) return;
    const QUrl url = file.startsWith(u':') ? QUrl(QStringLiteral("qrc") + file) : QUrl::fromLocalFile(file);
    if (!effect_) effect_ = std::make_unique<QSoundEffect>();
    effect_->stop();
    effect_->setSource(url);
    effect_->setVolume(1.0);
    effect_->play();
}

void ResourceSoundPlayer::stop()
{
    if (effect_) effect_->stop();
}

QUrl ResourceSoundPlayer::source() const
{
    return effect_ ? effect_->source() : QUrl();
}

} // namespace zelvo
