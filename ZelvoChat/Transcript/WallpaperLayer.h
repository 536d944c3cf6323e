#pragma once

// The wallpaper behind the open conversation: a preset's surface gradient with its ink seen through
// its motif, a preset's tile in repeat, a photo, or the custom picture kept for the conversation, at
// the opacity its transparency leaves. A name that matches none (a preset removed since, a picture
// not yet received, a patterned preset whose motif is not shipped) draws nothing.

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zelvo {

struct WallpaperLayer {
    Q_GADGET
    QML_VALUE_TYPE(wallpaperLayer)
    Q_PROPERTY(bool shown MEMBER shown)
    // A photo's or a tile's resource, or a local file with its size and modification time in the
    // query; empty for a drawn preset.
    Q_PROPERTY(QUrl picture MEMBER picture)
    // The picture repeats, each copy a third of its pixel size in points.
    Q_PROPERTY(bool tiled MEMBER tiled)
    Q_PROPERTY(double opacity MEMBER opacity)
    // A drawn preset: its surface gradient from the top-left corner to the bottom-right one, and
    // over it its ink gradient at `intensity`, seen through its motif laid in repeat, each copy
    // `motifWidth` points wide.
    Q_PROPERTY(QList<QColor> surface MEMBER surface)
    Q_PROPERTY(QList<QColor> ink MEMBER ink)
    Q_PROPERTY(double intensity MEMBER intensity)
    Q_PROPERTY(QUrl motif MEMBER motif)
    Q_PROPERTY(int motifWidth MEMBER motifWidth)

public:
    bool shown = false;
    QUrl picture;
    bool tiled = false;
    double opacity = 1;
    QList<QColor> surface;
    QList<QColor> ink;
    double intensity = 0;
    QUrl motif;
    int motifWidth = 0;

    bool operator==(const WallpaperLayer&) const = default;

    // What a preset draws, fully opaque: its pattern when its motif is shipped, else its tile or
    // photo when its picture is; not shown otherwise. `thumbnail` takes a photo's grid picture.
    static WallpaperLayer ofPreset(const QString& id, bool thumbnail = false);
    // The layer of a presentation's wallpaper name and transparency (the effective one of the
    // colour scheme, 0...0.5); custom pictures are looked up in `folder`.
    static WallpaperLayer of(const std::optional<QString>& name, std::optional<double> transparency,
                             const QString& folder, bool dark = false);
};

} // namespace zelvo
