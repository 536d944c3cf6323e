#pragma once

// The others' red pointers over the sharer's real screen: one small panel per participant pointing
// at the shared source, made the first time their pointer shows there and moved with it, gone
// once they stop. Each panel is 184 by 44, its red dot centred 174 from its left and 12 from its
// top, so the dot stands exactly on the pointed spot and the name hangs to its left. The panels
// are windows of their own above every other, taking neither the focus nor a click; a panel keeps
// the name it was made with. Where they show is the share's to say (`frameFor`): only over a
// window shared alone, since neither X11 nor the portal can keep a window out of a screen's or an
// application's capture (the viewers would see a second, late dot), and never where the desktop
// lets no client place a window (Wayland).

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include "ZelvoChat/Build/KeyedRowsModel.h"
#include "ZelvoChat/Platform/ScreenCapture.h"

class QWindow;

namespace zelvo {

class SharedPointerOverlay : public KeyedRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the screen-share controller")

public:
    // A panel's size and its dot's centre in it, for the views too.
    enum Geometry {
        PanelWidth = 184,
        PanelHeight = 44,
        DotX = 174,
        DotY = 12,
        DotSize = 12
    };
    Q_ENUM(Geometry)
    static constexpr QSizeF panelSize{PanelWidth, PanelHeight};
    static constexpr QPointF dotCentre{DotX, DotY};

    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        FrameRole
    };

    // One participant's pointer on the shared source: whose, the name beside it and where it
    // points, as fractions of the source's size from its top left.
    struct Pointer {
        QString id;
        QString name;
        QPointF at;
    };
    struct Panel {
        QString id;
        QString name;
        QRectF frame;
        bool operator==(const Panel&) const = default;
    };

    // Where the panels stand for a share: the shared source's frame on the desktop, or none.
    static std::optional<QRectF> frameFor(bool sharing, std::optional<ScreenShareSource> source,
                                          const std::optional<QRectF>& pointerFrame, bool placesWindows);
    // The panel that puts its dot on `at` of `frame` (desktop coordinates, from the top left).
    static QRectF panelFrame(QPointF at, const QRectF& frame);

    using KeyedRowsModel::KeyedRowsModel;

    // The pointers now on the shared source lying at `frame`; a frame of no size hides them all.
    void show(const std::vector<Pointer>& pointers, const QRectF& frame);
    void hideAll();
    const std::vector<Panel>& panels() const { return panels_; }

    // A panel's window shows only its dot and its name, even where no compositor makes the rest
    // transparent: `label` is the name's frame in the panel.
    Q_INVOKABLE void shape(QWindow* window, QRectF label) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Panel> panels_;
};

} // namespace zelvo
