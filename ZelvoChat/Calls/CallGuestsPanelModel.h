#pragma once

// The guests panel of this device's own call: the guests in the order they came, each removable,
// the people in the room, whom the call's administrator may exclude, the contacts who may still
// be invited, and the call's meeting link to create, copy or withdraw.
// Every decision is here; an action's failure is shown in `error` until the next one.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <map>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/CallGuestRowsModel.h"
#include "ZelvoChat/Calls/CallParticipantVolumesModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

class CallGuestsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call shell's model")
    // The panel's button shows during this device's own call with its room; the panel while open.
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool open READ open NOTIFY changed)
    Q_PROPERTY(zelvo::CallGuestRowsModel* guests READ guests CONSTANT)
    // The others in the room, keyed by their room identity; actionable when they may be excluded.
    Q_PROPERTY(zelvo::CallGuestRowsModel* participants READ participants CONSTANT)
    Q_PROPERTY(zelvo::CallGuestRowsModel* contacts READ contacts CONSTANT)
    // Each participant's volume and the automatic volume.
    Q_PROPERTY(zelvo::CallParticipantVolumesModel* volumes MEMBER volumes_ CONSTANT)
    Q_PROPERTY(bool showsNoGuest READ showsNoGuest NOTIFY changed)
    Q_PROPERTY(bool showsNoContact READ showsNoContact NOTIFY changed)
    Q_PROPERTY(bool showsLink READ showsLink NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)
    Q_PROPERTY(bool canCreateLink READ canCreateLink NOTIFY changed)
    // The link is on the clipboard: « Lien copié » until it is revoked.
    Q_PROPERTY(bool copiedLink READ copiedLink NOTIFY changed)
    Q_PROPERTY(QString copyLinkTitle READ copyLinkTitle NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    static inline const QString joinedText = QStringLiteral("Dans l’appel");
    static inline const QString invitedText = QStringLiteral("Invité");

    explicit CallGuestsPanelModel(VideoCallModel& video, QObject* parent = nullptr);
    ~CallGuestsPanelModel() override;

    bool available() const { return available_; }
    bool open() const { return open_ && available_; }
    CallGuestRowsModel* guests() { return &guests_; }
    CallGuestRowsModel* participants() { return &participants_; }
    CallGuestRowsModel* contacts() { return &contacts_; }
    bool showsNoGuest() const { return guests_.count() == 0; }
    bool showsNoContact() const { return contacts_.count() == 0; }
    bool showsLink() const { return !link_.isEmpty(); }
    QString link() const { return link_; }
    bool canCreateLink() const { return canCreateLink_; }
    bool copiedLink() const { return copiedLink_; }
    QString copyLinkTitle() const
    {
        return copiedLink_ ? QStringLiteral("Lien copié") : QStringLiteral("Copier le lien");
    }
    QString error() const { return error_; }

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void invite(const QString& contactKey);
    Q_INVOKABLE void remove(const QString& guestKey);
    Q_INVOKABLE void exclude(const QString& participantKey);
    // A new link goes on the clipboard at once, marked secret (it admits whoever opens it).
    Q_INVOKABLE void createLink() { parlume::detach(linkCreated()); }
    Q_INVOKABLE void revokeLink() { parlume::detach(linkRevoked()); }
    Q_INVOKABLE void copyLink();
    // The same, for the tests to await.
    QCoro::Task<void> linkCreated();
    QCoro::Task<void> linkRevoked();

Q_SIGNALS:
    void changed();

private:
    void refresh();
    // Runs an action of the call model; its failure becomes `error`.
    QCoro::Task<void> run(QCoro::Task<void> action);
    // Asks for the availability of the contacts to invite, shown beside each.
    QCoro::Task<void> refreshAvailability();

    VideoCallModel& video_;
    parlume::CancellationSource lifetime_;
    CallGuestRowsModel guests_;
    CallGuestRowsModel participants_;
    CallParticipantVolumesModel* volumes_;
    CallGuestRowsModel contacts_;
    bool available_ = false;
    bool open_ = false;
    QString link_;
    bool canCreateLink_ = false;
    bool copiedLink_ = false;
    QString error_;
    std::map<QUuid, VideoCallModel::GuestAvailability> availability_;
};

} // namespace zelvo
