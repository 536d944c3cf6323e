#pragma once

// Where the floating notes panel of one host stands and how large it is: the position and size the
// user asked for by moving and resizing it, and what the host's bounds make of them. The panel
// keeps 8 points from the host's left, right and bottom edges and the top inset from its top
// whenever the host is large enough; when it is not, the left and top margins win and the panel's
// smallest size (160 by 120) overflows the other edges. Folded, the panel is its header alone.
//
// A move starts once the header was dragged 3 points and a resize once the grip was dragged 1;
// what they asked is kept as asked and shown clamped, and the end of a gesture keeps what was
// shown, so a panel dragged beyond an edge settles at the edge. The state lives as long as the
// host; it starts anew with each host.

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zelvo {

class CallNotesPanelGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by a host of the notes")
    Q_PROPERTY(qreal x READ x NOTIFY changed)
    Q_PROPERTY(qreal y READ y NOTIFY changed)
    Q_PROPERTY(qreal width READ width NOTIFY changed)
    Q_PROPERTY(qreal height READ height NOTIFY changed)
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY changed)
    Q_PROPERTY(QString foldHelp READ foldHelp NOTIFY changed)

public:
    static constexpr qreal margin = 8;
    static constexpr qreal foldedHeight = 42;
    static constexpr qreal smallestWidth = 160;
    static constexpr qreal smallestHeight = 120;
    static constexpr qreal smallestResizedWidth = 260;
    static constexpr qreal smallestResizedHeight = 210;
    static constexpr qreal moveThreshold = 3;
    static constexpr qreal resizeThreshold = 1;

    explicit CallNotesPanelGeometry(qreal topInset = 8, QObject* parent = nullptr);

    // The host's bounds, as laid out.
    Q_INVOKABLE void setHostSize(qreal width, qreal height);

    qreal x() const { return laidOut().first.x(); }
    qreal y() const { return laidOut().first.y(); }
    qreal width() const { return laidOut().second.width(); }
    qreal height() const { return laidOut().second.height(); }
    bool collapsed() const { return collapsed_; }
    QString foldHelp() const;
    // The panel as the host shows it now: its top-left corner and its size.
    std::pair<QPointF, QSizeF> laidOut() const;

    Q_INVOKABLE void toggleCollapsed();
    // The header's drag so far, from where it began; its end.
    Q_INVOKABLE void moveBy(qreal dx, qreal dy);
    Q_INVOKABLE void endMove();
    // The grip's drag so far, from where it began; its end.
    Q_INVOKABLE void resizeBy(qreal dx, qreal dy);
    Q_INVOKABLE void endResize();

Q_SIGNALS:
    void changed();

private:
    const qreal topInset_;
    QSizeF host_;
    QPointF origin_{18, 65};
    QSizeF size_{420, 330};
    bool collapsed_ = false;
    std::optional<QPointF> dragOrigin_;
    std::optional<QSizeF> resizeOrigin_;
};

} // namespace zelvo
