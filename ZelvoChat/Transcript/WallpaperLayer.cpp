#include "ZelvoChat/Transcript/WallpaperLayer.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

#include "ZelvoChat/Account/ChatWallpaper.h"

namespace zelvo {

namespace {

QUrl resourceUrl(const QString& path)
{
    return QUrl(QStringLiteral("qrc") + path);
}

QList<QColor> coloursOf(const QStringList& texts)
{
    QList<QColor> colours;
    for (const int rgb : ChatWallpaper::coloursOf(texts))
        colours.append(QColor::fromRgb(QRgb(0xFF000000u | unsigned(rgb))));
    return colours;
}

} // namespace

WallpaperLayer WallpaperLayer::ofPreset(const QString& id, bool thumbnail)
{
    WallpaperLayer layer;
    const ChatWallpaper* preset = ChatWallpaper::preset(id, false);
    if (!preset) return layer;
    if (const auto photo = ChatWallpaper::presetAssetImage(id, thumbnail)) {
        // A built-in photo is shipped with the application: it shows at once.
        layer.picture = resourceUrl(*photo);
        layer.shown = true;
        return layer;
    }
    if (const auto motif = ChatWallpaper::motifImage(id); preset->pattern && motif && preset->pattern->width > 0) {
        layer.surface = coloursOf(preset->pattern->surface);
        layer.ink = coloursOf(preset->pattern->ink);
        layer.intensity = std::clamp(preset->pattern->intensity, 0.0, 1.0);
        layer.motif = resourceUrl(*motif);
        layer.motifWidth = preset->pattern->width;
        layer.shown = true;
        return layer;
    }
    // A tile is shown whole in the grid too: it is small.
    if (const auto picture = ChatWallpaper::presetImage(id, thumbnail && !preset->tile)) {
        layer.picture = resourceUrl(*picture);
        layer.tiled = preset->tile;
        layer.shown = true;
    }
    return layer;
}

WallpaperLayer WallpaperLayer::of(const std::optional<QString>& name, std::optional<double> transparency,
                                  const QString& folder, bool dark)
{
    WallpaperLayer layer;
    if (!name || name->isEmpty()) {
        // Nothing chosen: the colour scheme's own preset, drawn when it has a pattern (its bubble
        // colours already come from it).
        const QString id = dark ? ChatWallpaper::defaultDarkID : ChatWallpaper::defaultLightID;
        const ChatWallpaper* preset = ChatWallpaper::preset(id, dark);
        if (!preset || !preset->pattern) return layer;
        layer = ofPreset(id);
        layer.opacity = 1 - effectiveWallpaperTransparency(transparency, std::nullopt, dark);
        return layer;
    }
    if (ChatWallpaper::isPreset(*name)) {
        layer = ofPreset(*name);
        layer.opacity = 1 - effectiveWallpaperTransparency(transparency, name, dark);
        return layer;
    }
    layer.opacity = 1 - effectiveWallpaperTransparency(transparency, name, dark);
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
