/*
 * Stores the layout's width and the arrangement chosen for it, and signals only when a value
 * differs, so repeated reports stay silent.
 */
#include "ZelvoChat/Workspace/WorkspaceColumns.h"

namespace zelvo {

WorkspaceColumns::WorkspaceColumns(QObject* parent) : QObject(parent) {}

void WorkspaceColumns::setArrangement(const WorkspaceArrangement& arrangement)
{
    if (arrangement == arrangement_) return;
    arrangement_ = arrangement;
    Q_EMIT changed();
}

void WorkspaceColumns::setWidth(double width)
{
    if (width == width_) return;
    width_ = width;
    Q_EMIT widthChanged();
}

} // namespace zelvo
