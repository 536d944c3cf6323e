/*
 * Keeps a flat list model with one row per pointer, which the views read through rowCount(),
 * data() and roleNames(). show() builds the rows anew from the pointers given and hands them to
 * applyByKey() for matching by id, so a participant missing from a call has no row in the new
 * list. frameFor() tells whether a share has a frame for the panels at all, and shape() cuts a
 * panel's window down to what is drawn.
 */
#include "ZelvoChat/ScreenShare/SharedPointerOverlay.h"

#include <QRegion>
#include <QWindow>

namespace zelvo {

std::optional<QRectF> SharedPointerOverlay::frameFor(bool sharing, std::optional<ScreenShareSource> source,
                                                     const std::optional<QRectF>& pointerFrame, bool placesWindows)
{
    if (!sharing || !placesWindows || source != ScreenShareSource::window || !pointerFrame) return std::nullopt;
    if (!(pointerFrame->width() > 0) || !(pointerFrame->height() > 0)) return std::nullopt;
    return pointerFrame;
}

QRectF SharedPointerOverlay::panelFrame(QPointF at, const QRectF& frame)
{
    // A pointer at (0.5, 0.5) of an 800 × 600 frame at (100, 100) falls on (500, 400); minus the
    // dot's centre, the panel starts at (326, 388).
    const QPointF spot(frame.left() + frame.width() * at.x(), frame.top() + frame.height() * at.y());
    return QRectF(spot - dotCentre, panelSize);
}

void SharedPointerOverlay::show(const std::vector<Pointer>& pointers, const QRectF& frame)
{
    if (!(frame.width() > 0) || !(frame.height() > 0)) {
        hideAll();
        return;
    }
    std::vector<Panel> next;
    next.reserve(pointers.size());
    for (const Pointer& pointer : pointers) {
        // A panel already made keeps its name: a name changed meanwhile shows on the next one.
        QString name = pointer.name;
        for (const Panel& panel : panels_) {
            if (panel.id == pointer.id) name = panel.name;
        }
        next.push_back({pointer.id, std::move(name), panelFrame(pointer.at, frame)});
    }
    // The name is carried over above and the id is the key, so the frame is the one value that can
    // differ in a kept row, and FrameRole the one role to announce.
    applyByKey(
        panels_, std::move(next), [](const Panel& panel) { return panel.id; },
        [](const Panel& a, const Panel& b) { return a == b; }, {FrameRole});
}

void SharedPointerOverlay::hideAll()
{
    // Without rows there is nothing to remove, and the views are spared a reset.
    if (panels_.empty()) return;
    beginResetModel();
    panels_.clear();
    endResetModel();
}

void SharedPointerOverlay::shape(QWindow* window, QRectF label) const
{
    if (!window) return;
    const QRectF dot(dotCentre.x() - DotSize / 2, dotCentre.y() - DotSize / 2, DotSize, DotSize);
    QRegion region(dot.toAlignedRect(), QRegion::Ellipse);
    // A label without width or height is not valid and adds nothing: the dot alone stays visible.
    if (label.isValid()) region += label.toAlignedRect();
    window->setMask(region);
}

int SharedPointerOverlay::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(panels_.size());
}

QVariant SharedPointerOverlay::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(panels_.size())) return {};
    const Panel& panel = panels_[std::size_t(index.row())];
    switch (role) {
    case IdRole:
        return panel.id;
    case NameRole:
        return panel.name;
    case FrameRole:
        return panel.frame;
    default:
        return {};
    }
}

QHash<int, QByteArray> SharedPointerOverlay::roleNames() const
{
    return {{IdRole, "id"}, {NameRole, "name"}, {FrameRole, "frame"}};
}

} // namespace zelvo

#include "moc_SharedPointerOverlay.cpp"
