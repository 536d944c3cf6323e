#pragma once

// The workspace's columns as its width and what is open arrange them: the width the layout
// reports, compact under 800 points, and which of the rail, the sidebar and the detail column
// show, with their widths. The workspace's model decides the arrangement; this part holds it.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Workspace/WorkspaceArrangement.h"

namespace zelvo {

class WorkspaceColumns : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    // The layout's own width, which it reports; under 800 points it is compact.
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(bool compact READ compact NOTIFY changed)
    Q_PROPERTY(bool showsRail READ showsRail NOTIFY changed)
    Q_PROPERTY(bool showsSidebar READ showsSidebar NOTIFY changed)
    // The detail column's place in the row (the preferences may still cover it).
    Q_PROPERTY(bool showsDetailArea READ showsDetailArea NOTIFY changed)
    Q_PROPERTY(double railWidth READ railWidth CONSTANT)
    Q_PROPERTY(double sidebarWidth READ sidebarWidth CONSTANT)

public:
    explicit WorkspaceColumns(QObject* parent = nullptr);

    const WorkspaceArrangement& arrangement() const { return arrangement_; }
    // Tells `changed` when it differs from the arrangement held.
    void setArrangement(const WorkspaceArrangement& arrangement);
    double width() const { return width_; }
    // Tells `widthChanged` for the model to arrange again.
    void setWidth(double width);
    bool compact() const { return arrangement_.compact; }
    bool showsRail() const { return arrangement_.showsRail; }
    bool showsSidebar() const { return arrangement_.showsSidebar; }
    bool showsDetailArea() const { return arrangement_.showsDetailColumn; }
    double railWidth() const { return WorkspaceArrangement::railWidth; }
    double sidebarWidth() const { return WorkspaceArrangement::sidebarWidth; }

Q_SIGNALS:
    void changed();
    void widthChanged();

private:
    // The window's default width until the layout reports its own.
    double width_ = 1020;
    WorkspaceArrangement arrangement_;
};

} // namespace zelvo
