#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

#include "ParlumeCore/Calls/CallGuestClient.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

class ConversationDirectory;

// The guests of calls: the guest roster of this device's call with the guests panel's actions and
// meeting links, and this device's own guest sessions in other accounts' calls (offered like an
// incoming call, kept by heartbeats once answered).
class CallGuests : public CallVocabulary {
public:
    explicit CallGuests(CallContext& context) : context_(context) {}

    // The name of an account as the call views show it: the conversation's title, else the
    // contact's profile name; none for an account that is not a contact.
    std::optional<QString> contactDisplayName(const QUuid& account) const;
    // A guest's name: a contact's, else "Intervenant temporaire".
    QString guestDisplayName(const QUuid& account) const;

    // Takes in the roster of the active call `call`, read by this device `device`.
    void applyGuestRoster(const parlume::CallGuestRoster& roster, const QUuid& call, const QUuid& device,
                          ConversationDirectory& directory);
    // Invites `contact` into the active call; throws VideoCallError::ended when no call of this
    // device's own runs with its room, the relay's errors otherwise.
    QCoro::Task<void> inviteGuest(Contact contact, std::optional<QUuid> waiting = std::nullopt,
                                  std::optional<QUuid> joinRequest = std::nullopt);
    QCoro::Task<void> removeGuest(QUuid entry);
    bool canExclude(const MediaParticipant& participant) const;
    QCoro::Task<void> excludeParticipant(MediaParticipant participant);
    // The guests in the order they came, the contacts who may still be invited, and whether a
    // guest was invited from this device.
    std::vector<parlume::CallGuest> orderedGuests() const;
    std::vector<Contact> invitableGuestContacts() const;
    bool invitedByThisDevice(const parlume::CallGuest& guest) const;

    // The guest step of each watch pass: a joined guest's heartbeat (at most every 5 s on the
    // continuous clock), the roster of an own call with its room, or the invitations to offer.
    QCoro::Task<void> guestHeartbeat(parlume::CallGuestClient client, parlume::RelayConfiguration configuration,
                                     ConversationDirectory& directory,
                                     std::optional<std::vector<parlume::CallGuestInvitation>> invitations,
                                     parlume::CancellationToken cancellation);

    // Refreshes the account, then the availability of each invitable contact at `at`: in a call
    // (with or without camera) first, else its presence; an empty map on any failure.
    QCoro::Task<std::map<QUuid, GuestAvailability>> refreshGuestCandidates(QDateTime at);

    // The meeting link of the active call: one creation at a time, the link it replaces withdrawn.
    QCoro::Task<void> createMeetingLink();
    QCoro::Task<void> revokeMeetingLink();

    QCoro::Task<void> answerGuestInvitation(bool camera);
    void leaveGuestSession();
    void clearGuests(bool keepingMeetingLink);
    // Asks the relay to let everyone save the shared notes of the active call; MessagingError
    // without a call or relay settings, and the relay's refusal passed on.
    QCoro::Task<void> allowNotesExportForEveryone();
    // The directory's current settings' relay configuration, for an action's fresh client.
    std::optional<parlume::RelayConfiguration> actionConfiguration() const;

private:
    void offerGuestInvitation(const parlume::CallGuestInvitation& invitation, const Contact& contact, QByteArray key,
                              const parlume::CallGuestClient& client, const parlume::RelayConfiguration& configuration,
                              ConversationDirectory& directory);
    QCoro::Task<void> reloadRoster(parlume::CallGuestClient client, QUuid call, parlume::CancellationToken token);

    CallContext& context_;
};

} // namespace zelvo
