#pragma once

// The wallpaper behind the open conversation: a built-in wallpaper's gradient, or the custom
// picture kept for the conversation, at the opacity its transparency leaves. A name that matches
// neither (a preset removed since, a picture not yet received) draws nothing.

#include <QColor>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zelvo {

struct WallpaperLayer {
    Q_GADGET
    QML_VALUE_TYPE(wallpaperLayer)
    Q_PROPERTY(bool shown MEMBER shown)
    Q_PROPERTY(QColor top MEMBER top)
    Q_PROPERTY(QColor bottom MEMBER bottom)
    // A built-in photo's resource, or a local file with its size and modification time in the
    // query; empty for a drawn preset.
    Q_PROPERTY(QUrl picture MEMBER picture)
    Q_PROPERTY(double opacity MEMBER opacity)
    // A preset's motif, laid in repeat over the gradient at `tile` points a side; empty for a plain one.
    Q_PROPERTY(QUrl motif MEMBER motif)
    Q_PROPERTY(int tile MEMBER tile)

public:
    bool shown = false;
    QColor top;
    QColor bottom;
    QUrl picture;
    double opacity = 1;
    QUrl motif;
    int tile = 0;

    bool operator==(const WallpaperLayer&) const = default;

    // The layer of a presentation's wallpaper name and transparency (the effective one of the
    // colour scheme, 0...0.5); custom pictures are looked up in `folder`.
    // The drawn motif of a preset's pattern; empty for "uni" or a pattern the application has no
    // drawing of.
    static QUrl motifOf(const QString& pattern);
    static WallpaperLayer of(const std::optional<QString>& name, std::optional<double> transparency,
                             const QString& folder, bool dark = false);
};

} // namespace zelvo
