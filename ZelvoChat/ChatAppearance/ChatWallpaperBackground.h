#pragma once

// A conversation's wallpaper as one texture of the scene graph: a preset's surface gradient with its
// ink seen through its motif in repeat, a preset's tile in repeat, or a photo filling the item,
// cropped in its middle. The picture is made off the GUI thread once per wallpaper and pixel size
// and kept in a cache of the process, so the pane, the appearance page's preview, the grid's cells
// and a return to a conversation draw a picture already made, and a scroll above it blends one
// texture. Another picture written later under the same name has another
// address in its layer, hence another picture. Until the picture of a new wallpaper is made, none
// shows; a new size keeps the last picture, stretched, until its own is made.

#include <QCoroTask>
#include <QImage>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Transcript/WallpaperLayer.h"

namespace zelvo {

class ChatWallpaperBackground : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelvo::WallpaperLayer wallpaper READ wallpaper WRITE setWallpaper NOTIFY wallpaperChanged)
    // Whether the item draws a picture made for its wallpaper (at its present or an earlier size).
    Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged)
    // The picture's size in pixels; empty while none is drawn.
    Q_PROPERTY(QSize drawnSize READ drawnSize NOTIFY drawnChanged)
    // What the drawn picture was made from: the photo or tile, else the motif; empty while none is
    // drawn.
    Q_PROPERTY(QUrl source READ source NOTIFY drawnChanged)

public:
    explicit ChatWallpaperBackground(QQuickItem* parent = nullptr);
    ~ChatWallpaperBackground() override;

    WallpaperLayer wallpaper() const { return wallpaper_; }
    void setWallpaper(const WallpaperLayer& wallpaper);
    bool drawn() const { return !image_.isNull(); }
    QSize drawnSize() const { return image_.size(); }
    QUrl source() const;

    // The picture of a layer at a size in pixels (`ratio` pixels a point): its surface gradient
    // under its ink seen through its motif, repeated every `motifWidth` points; its tile repeated at
    // a third of the tile's pixel size in points; or its photo scaled to fill and cut in the middle.
    // Null for a layer that draws nothing or a picture that does not read. Any thread.
    static QImage render(const WallpaperLayer& layer, QSize pixels, qreal ratio);

Q_SIGNALS:
    void wallpaperChanged();
    void drawnChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& next, const QRectF& old) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void refresh();
    void show(const QImage& image);
    QCoro::Task<void> make();

    WallpaperLayer wallpaper_;
    // The picture the item wants: its key, size in pixels and pixels a point.
    QString key_;
    QSize pixels_;
    qreal ratio_ = 1;
    bool making_ = false;
    QImage image_;
    bool imageChanged_ = false;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
