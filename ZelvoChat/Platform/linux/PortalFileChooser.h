#pragma once

// The desktop's file chooser through its portal (org.freedesktop.portal.FileChooser): several
// files at once, opening in the folder asked for. Without a portal on the session bus, or when it
// refuses the request, there is no chooser (the caller's own dialog shows). Main thread.

#include <QDBusConnection>

#include "ZelvoChat/Platform/FileChooser.h"

namespace zelvo {

class PortalFileChooser final : public FileChooser {
public:
    explicit PortalFileChooser(QDBusConnection connection = QDBusConnection::sessionBus());

    QCoro::Task<std::optional<QList<QUrl>>> chooseFiles(Request request) override;

private:
    QDBusConnection connection_;
};

} // namespace zelvo
