#pragma once

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace zelvo {

class ParlumeApp;

// The application's icon in the desktop's status area, standing in for a dock: a click shows the
// workspace, its menu offers "Quitter". While it exists, closing the workspace keeps the
// application running; without a status area closing the window quits.
class WorkspaceTray : public QObject {
    Q_OBJECT

public:
    // Needs a widgets application; none is made when the desktop has no status area.
    static std::unique_ptr<WorkspaceTray> create(ParlumeApp& app);
    ~WorkspaceTray() override;

private:
    explicit WorkspaceTray(ParlumeApp& app);

    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace zelvo
