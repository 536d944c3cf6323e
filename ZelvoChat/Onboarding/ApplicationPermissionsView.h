#pragma once

// The checklist of the system permissions the application uses, as the introduction sheet of a
// first start shows it: one row per permission, folded at first, with its state as far as the
// desktop tells it; unfolded, what it is for and the way to the desktop's settings pane where the
// user grants or takes it back; a request while the desktop can still ask. Below the rows, the
// sharing of call availability. « Terminer » ends it.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Platform/SystemSettings.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class NotificationCenter;
class SystemSettings;

struct ApplicationPermissionRow {
    Q_GADGET
    QML_VALUE_TYPE(applicationPermissionRow)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString explanation MEMBER explanation CONSTANT)
    // The spoken label of the state badge; empty while the state is unread or still to decide.
    Q_PROPERTY(QString badge MEMBER badge CONSTANT)
    Q_PROPERTY(bool granted MEMBER granted CONSTANT)
    Q_PROPERTY(bool denied MEMBER denied CONSTANT)
    // « Demander l’accès » shows under the row: the desktop has not been asked yet.
    Q_PROPERTY(bool requestable MEMBER requestable CONSTANT)
    Q_PROPERTY(bool expanded MEMBER expanded CONSTANT)
    // The title of the button that opens the desktop's pane; empty: none (no state read yet, still
    // to decide, or a desktop without that pane).
    Q_PROPERTY(QString settingsTitle MEMBER settingsTitle CONSTANT)

public:
    QString title;
    QString explanation;
    QString badge;
    bool granted = false;
    bool denied = false;
    bool requestable = false;
    bool expanded = false;
    QString settingsTitle;

    bool operator==(const ApplicationPermissionRow&) const = default;
};

class ApplicationPermissionsView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QList<zelvo::ApplicationPermissionRow> rows READ rows NOTIFY changed)
    // A request is running: the request buttons wait for it.
    Q_PROPERTY(bool requesting READ requesting NOTIFY changed)
    // « Partager l’activité caméra et micro des autres applications »: the one switch of this
    // computer, the same setting wherever it shows.
    Q_PROPERTY(bool sharesCallAvailability READ sharesCallAvailability WRITE setSharesCallAvailability NOTIFY
                   sharesCallAvailabilityChanged)

public:
    static inline const QString title = QStringLiteral("Autorisations");
    static inline const QString shareCallAvailabilityKey = QStringLiteral("call.share-external-media-busy");

    struct Environment {
        // The desktop's notification centre; none reads its row as unavailable.
        NotificationCenter* notifications = nullptr;
        // The desktop's settings; none offers no pane.
        SystemSettings* settings = nullptr;
        parlume::SettingsStore* store = nullptr;
        // How the microphone and the camera open here (SettingsPane::microphone or camera), asked
        // off the GUI thread; none: their state is for the user to check in the system.
        std::function<CaptureAccess(SettingsPane)> captureAccess;
        // Decides the screen-sharing and window-placing rows.
        DisplaySession display = DisplaySession::unknown;
    };
    explicit ApplicationPermissionsView(Environment environment, QObject* parent = nullptr);
    ~ApplicationPermissionsView() override;

    QList<ApplicationPermissionRow> rows() const;
    bool requesting() const { return requesting_.has_value(); }
    bool sharesCallAvailability() const;
    void setSharesCallAvailability(bool shares);

    // The sheet shows anew: every row folded, their states read again, and again each time the
    // application comes back to the front until « Terminer ».
    Q_INVOKABLE void show();
    // Reads every row's state again (the window came back to the front).
    Q_INVOKABLE void refresh();
    // Unfolds or folds row `index`.
    Q_INVOKABLE void toggle(int index);
    // Asks the desktop for the permission of row `index`.
    Q_INVOKABLE void request(int index);
    // Opens the desktop's pane of row `index`, where its row offers one.
    Q_INVOKABLE void openSettings(int index);
    // « Terminer ».
    Q_INVOKABLE void finish();
    // The checklist leaves the screen without « Terminer » (the preferences' pane of another
    // category is chosen): its states are no longer read when the application comes to the front.
    Q_INVOKABLE void hide();

Q_SIGNALS:
    void changed();
    void sharesCallAvailabilityChanged();
    void finished();

private:
    enum class Status {
        granted,
        undecided,
        denied,
        restricted,
        unavailable
    };

    std::optional<Status> statusOf(int index) const;
    QCoro::Task<void> readStatuses();
    QCoro::Task<void> requestNow(int index);

    Environment environment_;
    std::optional<Status> notificationStatus_;
    std::optional<Status> microphoneStatus_;
    std::optional<Status> cameraStatus_;
    // The rows the desktop answers at once (transcription, the display server's) wait for the
    // first read like the others, so the sheet never shows half of its states.
    bool settledRead_ = false;
    std::optional<int> requesting_;
    QList<bool> expanded_;
    bool shown_ = false;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
