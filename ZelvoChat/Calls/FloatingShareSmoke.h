#pragma once

// The puff of clouds around the floating video as another participant's share starts: eight
// clouds that drift apart, rise and grow, brighten briefly and fade out within 0.49 s. Every frame
// is a function of the time since the puff started, read from the floating video's clock, so the
// item redraws at the display's pace and keeps its faded-out end state until its window goes.

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <span>

#include "ZelvoChat/Calls/CallPictureInPicture.h"

namespace zelvo {

class FloatingShareSmoke : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The floating video whose puff this draws; none: nothing is drawn.
    Q_PROPERTY(zelvo::CallPictureInPicture* pictureInPicture READ pictureInPicture WRITE setPictureInPicture NOTIFY
                   pictureInPictureChanged)

public:
    // A cloud's centre as fractions of the canvas (from its top left) and its radius in points.
    struct Cloud {
        double x;
        double y;
        double radius;
    };
    static constexpr double duration = 0.49;
    static const std::array<Cloud, 8> clouds;

    explicit FloatingShareSmoke(QQuickItem* parent = nullptr);

    CallPictureInPicture* pictureInPicture() const { return pip_; }
    void setPictureInPicture(CallPictureInPicture* pip);

    void paint(QPainter* painter) override;
    // The puff `elapsed` seconds after it started on a canvas of `size`.
    static void draw(QPainter& painter, const QSizeF& size, double elapsed, std::span<const Cloud> clouds);

Q_SIGNALS:
    void pictureInPictureChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    double elapsed() const;
    void frameShown();

    CallPictureInPicture* pip_ = nullptr;
    // The time of the frame last drawn: redraws stop once the cleared end state is drawn.
    double drawnAt_ = -1;
    QMetaObject::Connection frames_;
};

} // namespace zelvo
