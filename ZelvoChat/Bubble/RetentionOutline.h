#pragma once

// The remaining-life stroke of an ephemeral bubble: its outline, moved in by the look's inset,
// dashed by the lifetime's pattern in the retention gradient (from the top-leading to the
// bottom-trailing corner). A one-minute bubble's dots march through twelve phases; each phase is
// stroked once and kept, so marching only picks which one shows.

#include "ZelvoChat/Bubble/BubbleLook.h"
#include "ZelvoChat/Build/CachedFramesItem.h"
#include "ZelvoChat/Build/ContinuousCorners.h"

#include <QImage>
#include <QPainterPath>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace zelvo {

class RetentionOutline : public zelvo::CachedFramesItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelvo::BubbleLook look READ look WRITE setLook NOTIFY lookChanged)
    // The dots march: the phase `frame` shows; else the still outline (phase 0).
    Q_PROPERTY(bool marching READ marching WRITE setMarching NOTIFY marchingChanged)
    // Which of the twelve phases shows while marching.
    Q_PROPERTY(int frame READ frame WRITE setFrame NOTIFY frameChanged)

public:
    explicit RetentionOutline(QQuickItem* parent = nullptr);

    BubbleLook look() const { return look_; }
    void setLook(const BubbleLook& look);
    bool marching() const { return marching_; }
    void setMarching(bool marching);
    int frame() const { return frame_; }
    void setFrame(int frame);

    // The stroked outline of a `size` bubble at phase `frame` (an area, ready to fill).
    static QPainterPath strokedOutline(const BubbleLook& look, QSizeF size, int frame);
    // The bubble's outline moved in by `inset`, its continuous corners rounded by up to `radius`.
    static QPainterPath outline(QSizeF size, double radius, double inset);
    static QRectF insetRect(QSizeF size, double inset);

Q_SIGNALS:
    void lookChanged();
    void marchingChanged();
    void frameChanged();

protected:
    int frameCount() const override;
    int currentFrame() const override;
    // The four bands along the edges, so a marching step repaints nothing inside them.
    QList<QRectF> pieces() const override;
    void paintFrame(QPainter& painter, int frame) const override;

private:
    // A disc of the stroke's colour drawn at each quarter-pixel offset (x major), in device
    // pixels, its centre `offset` pixels into the picture.
    struct DotSprites {
        double radius = -1;
        QColor colour;
        double offset = 0;
        std::vector<QImage> pictures;
    };
    const DotSprites& dotSprites(double radius) const;

    BubbleLook look_;
    bool marching_ = false;
    int frame_ = 0;
    // The last frame stroked, kept while its pieces are painted.
    mutable int strokedFrame_ = -1;
    mutable QSizeF strokedSize_;
    mutable QPainterPath stroked_;
    mutable DotSprites sprites_;
    // The dots' path, kept for the size it was walked at: each piece of each phase walks it.
    mutable std::optional<OutlineWalk> walk_;
    mutable QSizeF walkedSize_;
};

} // namespace zelvo
