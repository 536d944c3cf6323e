#pragma once

// The participants panel of this device's own call: who is in the room (administrators first),
// and while the call model holds a guest roster, the friends who may be called in with their
// availability, the invitations still ringing and the meeting link. Each opening starts it afresh
// (empty search, no statuses, no error, nothing pending); while it is open with a roster it asks
// for the friends' availability, then again 15 s after each answer on the continuous clock.
// Every action goes through the call model, one at a time from the panel: `pending` disables the
// others until it ends, and its failure stays in `error` until the next action.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Calls/CallGuestRowsModel.h"
#include "ZelvoChat/Calls/CallParticipantVolumesModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

class CallRoomViewModel;

// The panel's rules, apart from any call so that the tests give them their cases.
namespace callguests {

using Contact = parlume::ConversationSettings::Contact;
using Availability = CallVocabulary::GuestAvailability;

// The text under a friend's name; nothing for one who is available.
QString availabilityText(Availability availability);
// A friend already in a call cannot be called; one away, on leave, available or not asked yet can.
bool callable(const std::optional<Availability>& availability);
// The line under a name: "@" and the handle when there is one and no subtitle (or the person
// administers the call), else the subtitle, else nothing.
QString secondaryLine(const std::optional<QString>& pseudo, const std::optional<QString>& subtitle, bool admin);
// The local participant, then the others by identity; administrators first, each group in that
// order.
std::vector<MediaParticipant> orderedParticipants(const MediaParticipant& local, std::vector<MediaParticipant> remotes,
                                                  const std::function<bool(const MediaParticipant&)>& administers);
// The contacts whose name holds the trimmed search, case ignored (one without a name by its id's
// upper-case text), every one for a blank search, in a file manager's name order.
std::vector<Contact> filteredContacts(std::vector<Contact> contacts, const QString& search);
// What the friends' box says when it lists nobody.
QString noFriendText(const QString& search);

} // namespace callguests

class CallGuestsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call shell's model")
    // The participants button shows during this device's own call with its room; the panel while
    // open.
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool open READ open NOTIFY changed)
    // « Dans l’appel · N », this device counted.
    Q_PROPERTY(QString inCallTitle READ inCallTitle NOTIFY changed)
    Q_PROPERTY(zelvo::CallGuestRowsModel* participants READ participants CONSTANT)
    // Each participant's volume and the automatic volume.
    Q_PROPERTY(zelvo::CallParticipantVolumesModel* volumes MEMBER volumes_ CONSTANT)
    // The search, the friends, the invitations and the meeting link: only with a roster.
    Q_PROPERTY(bool showsGuestSections READ showsGuestSections NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(zelvo::CallGuestRowsModel* friends READ friends CONSTANT)
    // Empty while friends are listed.
    Q_PROPERTY(QString noFriendText READ noFriendText NOTIFY changed)
    Q_PROPERTY(zelvo::CallGuestRowsModel* invitations READ invitations CONSTANT)
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // « Exclure … ? » is asked while a participant waits for it.
    Q_PROPERTY(bool confirmingExclusion READ confirmingExclusion NOTIFY changed)
    Q_PROPERTY(QString exclusionTitle READ exclusionTitle NOTIFY changed)
    Q_PROPERTY(bool showsLink READ showsLink NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)
    Q_PROPERTY(bool editingLink READ editingLink NOTIFY changed)
    Q_PROPERTY(bool canCreateLink READ canCreateLink NOTIFY changed)
    // The link is on the clipboard: « Lien copié » until it is revoked or the panel opens again.
    Q_PROPERTY(bool copiedLink READ copiedLink NOTIFY changed)
    Q_PROPERTY(QString copyLinkTitle READ copyLinkTitle NOTIFY changed)

public:
    static inline const QString ownName = QStringLiteral("Toi");
    static inline const QString ringingText = QStringLiteral("Sonnerie…");

    // `room` names the participants as the call room does; `now` dates the availability asked.
    CallGuestsViewModel(VideoCallModel& video, const CallRoomViewModel& room, parlume::ContinuousClock& clock,
                        std::function<QDateTime()> now, QObject* parent = nullptr);
    ~CallGuestsViewModel() override;

    bool available() const { return available_; }
    bool open() const { return open_ && available_; }
    QString inCallTitle() const { return inCallTitle_; }
    CallGuestRowsModel* participants() { return &participants_; }
    bool showsGuestSections() const { return roster_; }
    QString search() const { return search_; }
    void setSearch(const QString& search);
    CallGuestRowsModel* friends() { return &friends_; }
    QString noFriendText() const { return noFriendText_; }
    CallGuestRowsModel* invitations() { return &invitations_; }
    bool pending() const { return pending_; }
    QString error() const { return error_; }
    bool confirmingExclusion() const { return exclusion_.has_value(); }
    QString exclusionTitle() const { return QStringLiteral("Exclure ") + exclusionName_ + QStringLiteral(" ?"); }
    bool showsLink() const { return !link_.isEmpty(); }
    QString link() const { return link_; }
    bool editingLink() const { return editingLink_; }
    bool canCreateLink() const { return canCreateLink_ && !editingLink_; }
    bool copiedLink() const { return copiedLink_; }
    QString copyLinkTitle() const
    {
        return copiedLink_ ? QStringLiteral("Lien copié") : QStringLiteral("Copier le lien");
    }
    // The availability last asked, by account.
    const std::map<QUuid, CallVocabulary::GuestAvailability>& statuses() const { return statuses_; }

    // Opens the panel afresh, or closes it (its availability loop stops with it).
    Q_INVOKABLE void show();
    Q_INVOKABLE void close();
    Q_INVOKABLE void toggle() { open() ? close() : show(); }
    // The trailing controls, by the row's target.
    Q_INVOKABLE void call(const QString& contact) { parlume::detach(called(contact)); }
    Q_INVOKABLE void remove(const QString& entry) { parlume::detach(removed(entry)); }
    Q_INVOKABLE void askExclusion(const QString& identity);
    Q_INVOKABLE void confirmExclusion() { parlume::detach(excluded()); }
    Q_INVOKABLE void dismissExclusion();
    // A new link goes on the clipboard at once, marked secret (it admits whoever opens it).
    Q_INVOKABLE void createLink() { parlume::detach(linkCreated()); }
    Q_INVOKABLE void revokeLink() { parlume::detach(linkRevoked()); }
    Q_INVOKABLE void copyLink();
    // The same, for the tests to await.
    QCoro::Task<void> called(QString contact);
    QCoro::Task<void> removed(QString entry);
    QCoro::Task<void> excluded();
    QCoro::Task<void> linkCreated();
    QCoro::Task<void> linkRevoked();

Q_SIGNALS:
    void changed();

private:
    void refresh();
    void restartAvailability();
    void stopAvailability();
    // Runs an action of the call model; its failure becomes `error`. An action that ends after
    // the panel was opened again leaves the new opening as it is.
    QCoro::Task<void> perform(QCoro::Task<void> action);
    QCoro::Task<void> followAvailability(parlume::CancellationToken token);
    // A creation or revocation of the meeting link, under `editingLink`.
    QCoro::Task<void> editLink(QCoro::Task<void> action, bool revoking);
    std::optional<MediaParticipant> remoteWithIdentity(const QString& identity) const;
    std::optional<parlume::CallGuest> guestWithIdentity(const QString& identity) const;
    std::optional<parlume::DeviceProfile> accountProfile(const QUuid& account) const;

    VideoCallModel& video_;
    const CallRoomViewModel& room_;
    parlume::ContinuousClock& clock_;
    std::function<QDateTime()> now_;
    parlume::CancellationSource lifetime_;
    // The availability loop of this opening with a roster.
    std::optional<parlume::CancellationSource> following_;
    CallGuestRowsModel participants_;
    CallParticipantVolumesModel* volumes_;
    CallGuestRowsModel friends_;
    CallGuestRowsModel invitations_;
    bool available_ = false;
    bool open_ = false;
    bool roster_ = false;
    // Which opening the panel is in: an action's end only touches the opening it began in.
    int opening_ = 0;
    QString inCallTitle_;
    QString search_;
    QString noFriendText_;
    bool pending_ = false;
    QString error_;
    std::optional<QString> exclusion_;
    QString exclusionName_;
    std::map<QUuid, CallVocabulary::GuestAvailability> statuses_;
    QString link_;
    bool canCreateLink_ = false;
    bool editingLink_ = false;
    bool copiedLink_ = false;
};

} // namespace zelvo
