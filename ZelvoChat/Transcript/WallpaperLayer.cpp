#include "ZelvoChat/Transcript/WallpaperLayer.h"

#include <QDateTime>
#include <QFileInfo>

#include "ZelvoChat/Account/ChatWallpaper.h"

namespace zelvo {

QUrl WallpaperLayer::motifOf(const QString& pattern)
{
    // Names come from the shipped catalogue: a name that is no plain file name draws nothing.
    if (pattern.isEmpty() || pattern.contains(u'/') || pattern.contains(u'.')) return {};
    const QString path = QStringLiteral(":/zelvochat/wallpapers/%1.svg").arg(pattern);
    if (!QFileInfo::exists(path)) return {};
    return QUrl(QStringLiteral("qrc") + path);
}

WallpaperLayer WallpaperLayer::of(const std::optional<QString>& name, std::optional<double> transparency,
                                  const QString& folder, bool dark)
{
    WallpaperLayer layer;
    if (!name || name->isEmpty()) return layer;
    layer.opacity = 1 - effectiveWallpaperTransparency(transparency, name, dark);
    for (const ChatWallpaper& preset : ChatWallpaper::presets()) {
        if (preset.id != *name) continue;
        if (const auto photo = ChatWallpaper::presetAssetImage(preset.id)) {
            // A built-in photo is shipped with the application: it shows at once.
            layer.picture = QUrl(QStringLiteral("qrc") + *photo);
            layer.shown = true;
            return layer;
        }
        if (preset.colors.isEmpty()) return layer;
        layer.top = QColor(preset.colors.front());
        layer.bottom = QColor(preset.colors.back());
        layer.shown = layer.top.isValid() && layer.bottom.isValid();
        layer.motif = motifOf(preset.pattern);
        layer.tile = layer.motif.isEmpty() ? 0 : preset.tile;
        return layer;
    }
    QString path;
    try {
        path = customWallpaperPath(folder, *name);
    } catch (...) {
        // Not a preset and not a picture's name: nothing to draw.
        return layer;
    }
    const QFileInfo file(path);
    if (!file.exists()) return layer;
    // Another picture received later under the same name is another address, so that no view
    // keeps drawing the one it decoded first.
    layer.picture = QUrl::fromLocalFile(path);
    layer.picture.setQuery(QStringLiteral("v=%1-%2").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch()));
    layer.shown = true;
    return layer;
}

} // namespace zelvo

#include "moc_WallpaperLayer.cpp"
