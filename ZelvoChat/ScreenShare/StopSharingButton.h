#pragma once

// The stop-sharing tab's control, drawn whole: a coloured body with its outer corners rounded, a
// white stop square, the vertical title and a grip of three dots. A click stops the share; a
// press that moves 4 points or more becomes a drag that slides the tab along its edge (only the
// vertical movement counts), and never a click.

#include <QPointF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zelvo {

class StopSharingButton : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(bool roundsLeft READ roundsLeft WRITE setRoundsLeft NOTIFY changed)
    Q_PROPERTY(bool pressed READ pressed NOTIFY changed)

public:
    explicit StopSharingButton(QQuickItem* parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString& title);
    bool roundsLeft() const { return roundsLeft_; }
    void setRoundsLeft(bool roundsLeft);
    bool pressed() const { return highlighted_; }
    void paint(QPainter* painter) override;

    // The press handling in screen coordinates, as the mouse events give them.
    void press(QPointF screen, double windowCentreY);
    void drag(QPointF screen);
    void release(QPointF screen, bool inside);

Q_SIGNALS:
    void changed();
    void clicked();
    // The tab's wanted centre, in screen coordinates.
    void moved(double centreY);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHighlighted(bool highlighted);

    QString title_;
    bool roundsLeft_ = false;
    std::optional<QPointF> start_;
    double startingCentreY_ = 0;
    bool didDrag_ = false;
    bool highlighted_ = false;
};

} // namespace zelvo
