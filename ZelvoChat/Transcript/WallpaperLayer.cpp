#include "ZelvoChat/Transcript/WallpaperLayer.h"

#include <QDateTime>
#include <QFileInfo>

#include "ZelvoChat/Account/ChatWallpaper.h"

namespace zelvo {

WallpaperLayer WallpaperLayer::of(const std::optional<QString>& name, std::optional<double> transparency,
                                  const QString& folder, bool dark)
{
    WallpaperLayer layer;
    if (!name || name->isEmpty()) return layer;
    layer.opacity = 1 - effectiveWallpaperTransparency(transparency, name, dark);
    for (const ChatWallpaper& preset : ChatWallpaper::presets()) {
        if (preset.id != *name) continue;
        if (preset.colors.isEmpty()) return layer;
        layer.top = QColor(preset.colors.front());
        layer.bottom = QColor(preset.colors.back());
        layer.shown = layer.top.isValid() && layer.bottom.isValid();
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
