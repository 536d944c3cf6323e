#include "ZelvoChat/Onboarding/ApplicationPermissionsView.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <iterator>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Notifications/ForegroundNotifications.h"
#include "ZelvoChat/Platform/NotificationCenter.h"
#include "ZelvoChat/Platform/SystemSettings.h"

namespace zelvo {

namespace {

// The rows, in the order they show, each with the desktop's settings pane where it is granted.
constexpr SettingsPane permissions[] = {SettingsPane::notifications,   SettingsPane::microphone,
                                        SettingsPane::camera,          SettingsPane::speech,
                                        SettingsPane::screenRecording, SettingsPane::accessibility};
constexpr int permissionCount = int(std::size(permissions));

QString permissionTitle(SettingsPane permission)
{
    switch (permission) {
    case SettingsPane::notifications:
        return QStringLiteral("Recevoir les notifications");
    case SettingsPane::microphone:
        return QStringLiteral("Utiliser le micro");
    case SettingsPane::camera:
        return QStringLiteral("Activer la vidéo en appel");
    case SettingsPane::speech:
        return QStringLiteral("Transcrire les messages vocaux");
    case SettingsPane::screenRecording:
        return QStringLiteral("Partager l’écran et son audio");
    case SettingsPane::accessibility:
        return QStringLiteral("Remettre les fenêtres à leur place");
    }
    return {};
}

QString permissionExplanation(SettingsPane permission)
{
    switch (permission) {
    case SettingsPane::notifications:
        return QStringLiteral("Recevoir les alertes de messages, d’appels et de demandes de rappel.");
    case SettingsPane::microphone:
        return QStringLiteral("Parler pendant les appels et enregistrer des messages vocaux.");
    case SettingsPane::camera:
        return QStringLiteral("Activer la vidéo pendant les appels et scanner les codes QR d’association.");
    case SettingsPane::speech:
        return QStringLiteral("Transcrire les messages vocaux sur cet appareil.");
    case SettingsPane::screenRecording:
        return QStringLiteral(
            "Partager une fenêtre glissée sur le PiP et transmettre le son du partage si tu l’actives.");
    case SettingsPane::accessibility:
        return QStringLiteral("Remettre une fenêtre à sa place après l’avoir glissée sur le PiP pour la partager.");
    }
    return {};
}

} // namespace

ApplicationPermissionsView::ApplicationPermissionsView(Environment environment, QObject* parent)
    : QObject(parent), environment_(environment), expanded_(permissionCount, false)
{
    // Back from the desktop's settings, the window comes to the front: the states are read again
    // while the checklist shows.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (shown_ && state == Qt::ApplicationActive) refresh();
        });
    }
    if (environment_.store) {
        connect(environment_.store, &parlume::SettingsStore::changed, this, [this](const QString& key) {
            if (key == shareCallAvailabilityKey) Q_EMIT sharesCallAvailabilityChanged();
        });
    }
}

ApplicationPermissionsView::~ApplicationPermissionsView()
{
    lifetime_.cancel();
}

std::optional<ApplicationPermissionsView::Status> ApplicationPermissionsView::statusOf(int index) const
{
    // The windows of other programs: an X11 server shows them to every client of the display and
    // lets it place them back. A Wayland compositor asks through its own chooser at each share,
    // keeping no standing grant to read, and keeps window placement to itself whatever the user
    // allows.
    const auto windows = [display = environment_.display](SettingsPane permission) {
        switch (display) {
        case DisplaySession::x11:
            return Status::granted;
        case DisplaySession::wayland:
            return permission == SettingsPane::accessibility ? Status::restricted : Status::unavailable;
        case DisplaySession::unknown:
            break;
        }
        return Status::unavailable;
    };
    // The desktop grants the microphone and the camera to a program of the session without asking
    // and tells it nothing: what the application can open is their state, or, without a way to
    // try, the user checks them in the system.
    switch (permissions[index]) {
    case SettingsPane::notifications:
        return notificationStatus_;
    case SettingsPane::microphone:
        return environment_.captureAccess ? microphoneStatus_ : Status::unavailable;
    case SettingsPane::camera:
        return environment_.captureAccess ? cameraStatus_ : Status::unavailable;
    case SettingsPane::speech:
        // Voice messages are transcribed on this computer: no service of the desktop to allow.
        if (settledRead_) return Status::granted;
        return std::nullopt;
    case SettingsPane::screenRecording:
    case SettingsPane::accessibility:
        if (settledRead_) return windows(permissions[index]);
        return std::nullopt;
    }
    return Status::unavailable;
}

QList<ApplicationPermissionRow> ApplicationPermissionsView::rows() const
{
    QList<ApplicationPermissionRow> rows;
    for (int index = 0; index < permissionCount; ++index) {
        const SettingsPane permission = permissions[index];
        const std::optional<Status> status = statusOf(index);
        ApplicationPermissionRow row{.title = permissionTitle(permission),
                                     .explanation = permissionExplanation(permission),
                                     .expanded = expanded_[index]};
        const bool pane = environment_.settings && environment_.settings->offers(permission);
        if (status) {
            switch (*status) {
            case Status::granted:
                row.badge = QStringLiteral("Accès autorisé");
                row.granted = true;
                if (pane) row.settingsTitle = QStringLiteral("Révoquer l’accès dans les réglages");
                break;
            case Status::undecided:
                row.requestable = true;
                break;
            case Status::denied:
                row.badge = QStringLiteral("Accès désactivé");
                row.denied = true;
                if (pane) row.settingsTitle = QStringLiteral("Ouvrir les réglages système");
                break;
            case Status::restricted:
                row.badge = QStringLiteral("Accès restreint par le système");
                row.denied = true;
                if (pane) row.settingsTitle = QStringLiteral("Ouvrir les réglages système");
                break;
            case Status::unavailable:
                row.badge = QStringLiteral("Accès à vérifier dans les réglages système");
                if (pane) row.settingsTitle = QStringLiteral("Ouvrir les réglages système");
                break;
            }
        }
        rows.append(row);
    }
    return rows;
}

bool ApplicationPermissionsView::sharesCallAvailability() const
{
    return !environment_.store || environment_.store->value(shareCallAvailabilityKey, true);
}

void ApplicationPermissionsView::setSharesCallAvailability(bool shares)
{
    // The store tells every reader of the key, this one too.
    if (environment_.store) environment_.store->setValue(shareCallAvailabilityKey, shares);
}

void ApplicationPermissionsView::show()
{
    shown_ = true;
    const bool wasShown =
        notificationStatus_ || microphoneStatus_ || cameraStatus_ || settledRead_ || expanded_.contains(true);
    settledRead_ = false;
    notificationStatus_.reset();
    microphoneStatus_.reset();
    cameraStatus_.reset();
    expanded_.fill(false);
    if (wasShown) Q_EMIT changed();
    refresh();
}

void ApplicationPermissionsView::refresh()
{
    parlume::detach(readStatuses());
}

QCoro::Task<void> ApplicationPermissionsView::readStatuses()
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    Status status = Status::unavailable;
    if (environment_.notifications) {
        const NotificationAuthorization authorization = co_await environment_.notifications->authorization();
        lifetime.throwIfCancelled();
        status = authorization == NotificationAuthorization::authorized ? Status::granted
                 : authorization == NotificationAuthorization::denied   ? Status::denied
                                                                        : Status::undecided;
    }
    std::optional<Status> microphone = microphoneStatus_;
    std::optional<Status> camera = cameraStatus_;
    if (environment_.captureAccess) {
        // Opening a device (the sound server's answer, a V4L2 node) may block: never on the GUI
        // thread.
        const auto probe = [access = environment_.captureAccess] {
            const auto statusOf = [](CaptureAccess found) {
                return found == CaptureAccess::opens     ? Status::granted
                       : found == CaptureAccess::refused ? Status::denied
                                                         : Status::unavailable;
            };
            return std::pair{statusOf(access(SettingsPane::microphone)), statusOf(access(SettingsPane::camera))};
        };
        const auto [heard, seen] = co_await QtConcurrent::run(probe);
        lifetime.throwIfCancelled();
        microphone = heard;
        camera = seen;
    }
    if (settledRead_ && notificationStatus_ == status && microphoneStatus_ == microphone && cameraStatus_ == camera)
        co_return;
    settledRead_ = true;
    notificationStatus_ = status;
    microphoneStatus_ = microphone;
    cameraStatus_ = camera;
    Q_EMIT changed();
}

void ApplicationPermissionsView::toggle(int index)
{
    if (index < 0 || index >= permissionCount) return;
    expanded_[index] = !expanded_[index];
    Q_EMIT changed();
}

void ApplicationPermissionsView::request(int index)
{
    if (requesting_ || index < 0 || index >= permissionCount) return;
    if (permissions[index] != SettingsPane::notifications || !environment_.notifications) return;
    parlume::detach(requestNow(index));
}

QCoro::Task<void> ApplicationPermissionsView::requestNow(int index)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    requesting_ = index;
    Q_EMIT changed();
    co_await parlume::guarded(lifetime, requestNotificationPermission(*environment_.notifications, false));
    lifetime.throwIfCancelled();
    requesting_.reset();
    Q_EMIT changed();
    co_await readStatuses();
}

void ApplicationPermissionsView::openSettings(int index)
{
    if (index < 0 || index >= permissionCount || rows().at(index).settingsTitle.isEmpty()) return;
    environment_.settings->open(permissions[index]);
}

void ApplicationPermissionsView::finish()
{
    shown_ = false;
    Q_EMIT finished();
}

void ApplicationPermissionsView::hide()
{
    shown_ = false;
}

} // namespace zelvo

#include "moc_ApplicationPermissionsView.cpp"
