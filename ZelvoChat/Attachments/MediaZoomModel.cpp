/*
 * Each step edits a copy of the zoom and commits it through set, so a step that changes nothing
 * emits no signal.
 */
#include "ZelvoChat/Attachments/MediaZoomModel.h"

namespace zelvo {

bool MediaZoomModel::set(const MediaZoom& next)
{
    if (next == zoom_) return false;
    zoom_ = next;
    Q_EMIT changed();
    return true;
}

void MediaZoomModel::zoomIn()
{
    MediaZoom next = zoom_;
    next.zoomIn();
    set(next);
}

void MediaZoomModel::zoomOut()
{
    MediaZoom next = zoom_;
    next.zoomOut();
    set(next);
}

} // namespace zelvo

#include "moc_MediaZoomModel.cpp"
