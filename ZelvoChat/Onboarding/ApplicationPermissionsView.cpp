#include "ZelvoChat/Onboarding/ApplicationPermissionsView.h"

#include <iterator>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Notifications/ForegroundNotifications.h"
#include "ZelvoChat/Platform/NotificationCenter.h"

namespace zelvo {

namespace {

// The rows, in the order they show.
enum class Permission {
    notifications,
    microphone,
    camera
};
constexpr Permission permissions[] = {Permission::notifications, Permission::microphone, Permission::camera};

QString permissionTitle(Permission permission)
{
    switch (permission) {
    case Permission::notifications:
        return QStringLiteral("Recevoir les notifications");
    case Permission::microphone:
        return QStringLiteral("Utiliser le micro");
    case Permission::camera:
        return QStringLiteral("Activer la vidéo en appel");
    }
    return {};
}

QString permissionExplanation(Permission permission)
{
    switch (permission) {
    case Permission::notifications:
        return QStringLiteral("Recevoir les alertes de messages, d’appels et de demandes de rappel.");
    case Permission::microphone:
        return QStringLiteral("Parler pendant les appels et enregistrer des messages vocaux.");
    case Permission::camera:
        return QStringLiteral("Activer la vidéo pendant les appels et scanner les codes QR d’association.");
    }
    return {};
}

} // namespace

ApplicationPermissionsView::ApplicationPermissionsView(NotificationCenter* notifications, QObject* parent)
    : QObject(parent), notifications_(notifications)
{}

ApplicationPermissionsView::~ApplicationPermissionsView()
{
    lifetime_.cancel();
}

QList<ApplicationPermissionRow> ApplicationPermissionsView::rows() const
{
    QList<ApplicationPermissionRow> rows;
    for (const Permission permission : permissions) {
        // The desktop grants the microphone and the camera to a program of the session without
        // asking and tells it nothing: their state is for the user to check in the system.
        const std::optional<Status> status =
            permission == Permission::notifications ? notificationStatus_ : std::optional(Status::unavailable);
        ApplicationPermissionRow row{.title = permissionTitle(permission),
                                     .explanation = permissionExplanation(permission)};
        if (status) {
            switch (*status) {
            case Status::granted:
                row.badge = QStringLiteral("Accès autorisé");
                row.granted = true;
                break;
            case Status::undecided:
                row.requestable = true;
                break;
            case Status::denied:
                row.badge = QStringLiteral("Accès désactivé");
                break;
            case Status::unavailable:
                row.badge = QStringLiteral("Accès à vérifier dans les réglages système");
                break;
            }
        }
        rows.append(row);
    }
    return rows;
}

void ApplicationPermissionsView::refresh()
{
    parlume::detach(readStatuses());
}

QCoro::Task<void> ApplicationPermissionsView::readStatuses()
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    Status status = Status::unavailable;
    if (notifications_) {
        const NotificationAuthorization authorization = co_await notifications_->authorization();
        lifetime.throwIfCancelled();
        status = authorization == NotificationAuthorization::authorized ? Status::granted
                 : authorization == NotificationAuthorization::denied   ? Status::denied
                                                                        : Status::undecided;
    }
    if (notificationStatus_ == status) co_return;
    notificationStatus_ = status;
    Q_EMIT changed();
}

void ApplicationPermissionsView::request(int index)
{
    if (requesting_ || index < 0 || index >= int(std::size(permissions))) return;
    if (permissions[index] != Permission::notifications || !notifications_) return;
    parlume::detach(requestNow(index));
}

QCoro::Task<void> ApplicationPermissionsView::requestNow(int index)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    requesting_ = index;
    Q_EMIT changed();
    co_await parlume::guarded(lifetime, requestNotificationPermission(*notifications_, false));
    lifetime.throwIfCancelled();
    requesting_.reset();
    Q_EMIT changed();
    co_await readStatuses();
}

void ApplicationPermissionsView::finish()
{
    Q_EMIT finished();
}

} // namespace zelvo

#include "moc_ApplicationPermissionsView.cpp"
