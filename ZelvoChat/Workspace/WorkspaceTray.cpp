#include "ZelvoChat/Workspace/WorkspaceTray.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include "ZelvoChat/Theme/Theme.h"
#include "ZelvoChat/Workspace/ParlumeApp.h"

namespace zelvo {

namespace {

// The application's mark, drawn: a teal disc with a white "Z".
QIcon applicationIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Theme::palette(false).accent);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(pixmap.rect().adjusted(2, 2, -2, -2));
    QFont font = painter.font();
    font.setPixelSize(38);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Z"));
    return QIcon(pixmap);
}

} // namespace

std::unique_ptr<WorkspaceTray> WorkspaceTray::create(ParlumeApp& app)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return std::unique_ptr<WorkspaceTray>(new WorkspaceTray(app));
}

WorkspaceTray::WorkspaceTray(ParlumeApp& app)
    : menu_(std::make_unique<QMenu>()), icon_(std::make_unique<QSystemTrayIcon>(applicationIcon()))
{
    menu_->addAction(QStringLiteral("Afficher ZelvoChat"), &app,
                     [&app] { app.openWindow(ParlumeApp::workspaceWindow); });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Quitter"), qApp, &QCoreApplication::quit);
    icon_->setContextMenu(menu_.get());
    icon_->setToolTip(QStringLiteral("ZelvoChat"));
    connect(icon_.get(), &QSystemTrayIcon::activated, &app, [&app](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            app.openWindow(ParlumeApp::workspaceWindow);
    });
    icon_->show();
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

WorkspaceTray::~WorkspaceTray() = default;

} // namespace zelvo

#include "moc_WorkspaceTray.cpp"
