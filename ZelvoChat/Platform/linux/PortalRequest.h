#pragma once

// One request to a desktop portal: the method is called with a handle token among its options, and
// the portal answers later, once the user has chosen, as a signal on the request's own object. The
// request's path is known before the call, so that its answer cannot come before anyone listens;
// an older portal that makes its request elsewhere answers there. Main thread.

#include <QCoroTask>
#include <QDBusConnection>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace zelvo {

inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

struct PortalResponse {
    // 0: done; 1: cancelled by the user; 2: ended otherwise (refused).
    uint code = 2;
    QVariantMap results;
};

// Calls `method` of `interface` with `arguments`, then `options` with a fresh handle token. None
// when the call itself failed (no portal, or it refused the request at once).
QCoro::Task<std::optional<PortalResponse>> portalRequest(QDBusConnection connection, QString interface, QString method,
                                                         QVariantList arguments, QVariantMap options);

} // namespace zelvo
