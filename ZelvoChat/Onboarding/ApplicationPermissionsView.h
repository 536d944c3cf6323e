#pragma once

// The checklist of the system permissions the application uses, as the introduction sheet of a
// first start shows it: one row per permission with what it is for, its state as far as the
// desktop tells it, and a request while the desktop can still ask. « Terminer » ends it.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

class NotificationCenter;

struct ApplicationPermissionRow {
    Q_GADGET
    QML_VALUE_TYPE(applicationPermissionRow)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString explanation MEMBER explanation CONSTANT)
    // The spoken label of the state badge; empty while the state is unread or still to decide.
    Q_PROPERTY(QString badge MEMBER badge CONSTANT)
    Q_PROPERTY(bool granted MEMBER granted CONSTANT)
    // « Demander l’accès » shows: the desktop has not been asked yet.
    Q_PROPERTY(bool requestable MEMBER requestable CONSTANT)

public:
    QString title;
    QString explanation;
    QString badge;
    bool granted = false;
    bool requestable = false;

    bool operator==(const ApplicationPermissionRow&) const = default;
};

class ApplicationPermissionsView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QList<zelvo::ApplicationPermissionRow> rows READ rows NOTIFY changed)
    // A request is running: the request buttons wait for it.
    Q_PROPERTY(bool requesting READ requesting NOTIFY changed)

public:
    static inline const QString title = QStringLiteral("Autorisations");

    // `notifications` is the desktop's notification centre; none reads its row as unavailable.
    explicit ApplicationPermissionsView(NotificationCenter* notifications, QObject* parent = nullptr);
    ~ApplicationPermissionsView() override;

    QList<ApplicationPermissionRow> rows() const;
    bool requesting() const { return requesting_.has_value(); }

    // Reads every row's state again.
    Q_INVOKABLE void refresh();
    // Asks the desktop for the permission of row `index`.
    Q_INVOKABLE void request(int index);
    // « Terminer ».
    Q_INVOKABLE void finish();

Q_SIGNALS:
    void changed();
    void finished();

private:
    enum class Status {
        granted,
        undecided,
        denied,
        unavailable
    };

    QCoro::Task<void> readStatuses();
    QCoro::Task<void> requestNow(int index);

    NotificationCenter* notifications_;
    std::optional<Status> notificationStatus_;
    std::optional<int> requesting_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
