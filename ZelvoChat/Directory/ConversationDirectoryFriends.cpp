/*
 * Carries out the friend operations of an account: invitation links, requests, answers and
 * controls, plus the lists of requests still open. A contact being requested or accepted is saved
 * before the relay is told, and the operations that change something on the relay finish in
 * refreshAccount, which feeds the new status back through adoptClaimedLinks. Invite ids tie
 * together the stored link list, the set of answers in progress and the relay's invites. The
 * object can vanish or switch accounts during a co_await, so self, and sameAccount where it
 * matters, are checked again before members are used.
 */
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"

#include <QPointer>

namespace zelvo {

using parlume::FriendInvitation;
using parlume::FriendInvitationLink;
using parlume::FriendsClient;
using parlume::FriendSearchResult;
using parlume::MessagingError;
using parlume::RelayConfiguration;

// Signals only when the set really changed, so repeating a call with the same state emits nothing.
void ConversationDirectory::setResponding(const QUuid& invitation, bool responding)
{
    const bool changed = responding ? respondingToFriendRequests_.insert(invitation).second
                                    : respondingToFriendRequests_.erase(invitation) > 0;
    if (changed) Q_EMIT respondingToFriendRequestsChanged();
}

// Returns the link's URL even if the object is gone or the account has switched by the time the
// relay answers; only the local bookkeeping is skipped then.
QCoro::Task<QUrl> ConversationDirectory::createInvitationLink(QString name)
{
    if (!settings_ || !identity_) invalidConfiguration();
    const RelayConfiguration configuration = settings_->relayConfiguration();
    const QString key = identity_->publicKeyText();
    const FriendInvitationLink link = FriendInvitationLink::create(settings_->address, key);
    const FriendsClient client(configuration);
    const QPointer<ConversationDirectory> self(this);
    // The relay must take the link before its id is stored: if this throws, no id is left waiting
    // for a claim.
    co_await client.create(link, name, key);
    // invitationLinksKey reads the current settings, so after an account switch the id could land
    // in another device's list.
    if (self && sameAccount(configuration)) {
        auto links = settingsStore_.value(invitationLinksKey(), parlume::Json::array());
        links.push_back(parlume::uuidText(link.id).toStdString());
        settingsStore_.setValue(invitationLinksKey(), links);
    }
    try {
        if (self) co_await refreshAccount();
    } catch (const std::exception&) {
        // The link exists on the relay; the friend status follows at the next refresh.
    }
    co_return link.url();
}

QCoro::Task<std::vector<FriendSearchResult>> ConversationDirectory::searchAccounts(QString pseudo)
{
    if (!settings_) invalidConfiguration();
    const FriendsClient client(settings_->relayConfiguration());
    co_return co_await client.search(pseudo);
}

QCoro::Task<void> ConversationDirectory::sendFriendRequest(FriendSearchResult to)
{
    if (!settings_) invalidConfiguration();
    // One id goes into both the saved contact and the relay request, so the two can be matched.
    const QUuid invitation = QUuid::createUuid();
    // The pending contact is saved before the relay hears of the request, so that its completion
    // always finds the key this device checked.
    auto changed = *settings_;
    changed.verifySearchResult(to, invitation);
    const QPointer<ConversationDirectory> self(this);
    co_await saveSettings(changed);
    const FriendsClient client(changed.relayConfiguration());
    co_await client.request(invitation, to);
    if (self) co_await refreshAccount();
}

// Claims the link and then accepts the resulting invite through respondToFriendRequest. An
// identity is required, but settings may be absent: they are then built from the link and saved
// first.
QCoro::Task<void> ConversationDirectory::claimInvitation(FriendInvitationLink link, QString name)
{
    if (!identity_) invalidConfiguration();
    const QPointer<ConversationDirectory> self(this);
    if (!settings_) {
        // A new installation joins the link's relay with a device and token of its own.
        co_await saveSettings(parlume::ConversationSettings::fromConfiguration(link.makeRelayConfiguration()));
        if (!self) co_return;
    }
    if (!settings_ || !identity_) invalidConfiguration();
    const RelayConfiguration claim = settings_->relayConfiguration();
    const FriendsClient client(claim);
    co_await client.claim(link, name, identity_->publicKeyText());
    const parlume::FriendStatus status = co_await client.status();
    // The status was fetched for the claiming account, so it must not be acted on once another
    // account is active.
    if (!self || !sameAccount(claim)) throw MessagingError(MessagingError::Case::invalidInvitation);
    const auto& invites = status.invites;
    const auto found = std::find_if(invites.begin(), invites.end(), [&](const FriendInvitation& invitation) {
        // The relay's invite must carry the key the link itself gave. The same id with a different
        // key, or an outgoing invite with that id, counts as not found and ends in
        // invalidInvitation.
        return invitation.id == link.id && !invitation.outgoing && invitation.publicKey == link.inviterKey;
    });
    if (found == invites.end()) throw MessagingError(MessagingError::Case::invalidInvitation);
    co_await respondToFriendRequest(*found, true, link);
}

// Answers one invite, with its id held in respondingToFriendRequests_ for the duration. A second
// call for the same id during that time returns quietly without asking the relay again.
QCoro::Task<void> ConversationDirectory::respondToFriendRequest(FriendInvitation invitation, bool accept,
                                                                std::optional<FriendInvitationLink> link)
{
    if (respondingToFriendRequests_.contains(invitation.id)) co_return;
    setResponding(invitation.id, true);
    const QPointer<ConversationDirectory> self(this);
    std::exception_ptr failure;
    try {
        if (!settings_) invalidConfiguration();
        const parlume::ConversationSettings answer = *settings_;
        const FriendsClient client(answer.relayConfiguration());
        if (accept) {
            auto changed = answer;
            changed.verifyInvitation(invitation, link);
            // Verification and saving come before the relay call, so a contact that fails either
            // is never accepted on the relay.
            co_await saveSettings(changed);
        }
        co_await client.respond(invitation.id, accept);
        if (!self) co_return;
        // A refusal works the other way round: the saved invite is dropped only after the relay
        // took the answer. It edits the current settings, not the copy from the start, so changes
        // made during the wait survive.
        if (!accept && sameAccount(answer.relayConfiguration())) {
            auto changed = *settings_;
            changed.removeVerifiedInvite(invitation.id);
            if (changed != *settings_) co_await saveSettings(changed);
        }
        if (self) co_await refreshAccount();
    } catch (...) {
        // Held back so that success and failure both pass through the setResponding call below. An
        // error from refreshAccount also reaches the caller, although the relay already has the
        // answer.
        failure = std::current_exception();
    }
    if (self) setResponding(invitation.id, false);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ConversationDirectory::sendControl(QUuid peer, FriendsClient::Control control)
{
    if (!settings_) invalidConfiguration();
    const RelayConfiguration configuration = settings_->relayConfiguration();
    const FriendsClient client(configuration);
    const QPointer<ConversationDirectory> self(this);
    co_await client.control(control, peer);
    // Every control except unblock also drops the cached images of the conversation with this
    // peer, under the configuration captured before the wait.
    if (control != FriendsClient::Control::unblock)
        co_await parlume::EncryptedImageCache::shared().forgetConversation(peer, configuration);
    if (self) co_await refreshAccount();
}

// Gives each device id its own list: the prefix followed by the device's text, or the bare prefix
// without settings.
QString ConversationDirectory::invitationLinksKey() const
{
    return QStringLiteral("invitation-links.v1.") + (settings_ ? parlume::uuidText(settings_->device) : QString());
}

// Turns this device's own links that were claimed into verified contacts. It edits the caller's
// copy of the settings, which refreshAccount then saves if it differs, and rewrites the stored
// list with the ids still open.
void ConversationDirectory::adoptClaimedLinks(parlume::ConversationSettings& settings,
                                              const parlume::FriendStatus& status)
{
    const QString key = invitationLinksKey();
    std::vector<QUuid> links;
    try {
        links = parlume::Codec<std::vector<QUuid>>::decode(settingsStore_.value(key, parlume::Json::array()));
    } catch (const std::exception&) {
        // An undecodable list is left as stored, not overwritten with an empty one.
        return;
    }
    if (links.empty()) return;
    std::vector<QUuid> open;
    for (const QUuid& id : links) {
        const auto found = std::find_if(status.invites.begin(), status.invites.end(), [&](const auto& invitation) {
            return invitation.id == id && invitation.outgoing && invitation.complete;
        });
        // Unclaimed links stay on the list. With stored ids A and B and only B complete and
        // outgoing, A is kept for the next refresh and B goes on to be stored as a contact.
        if (found == status.invites.end()) {
            open.push_back(id);
            continue;
        }
        const auto peer = parlume::parseUuidStrict(found->peer);
        try {
            if (peer) settings.storeVerifiedInvite(id, *peer, found->publicKey, found->name, true);
        } catch (const std::exception&) {
            // A claimant that contradicts a known contact is not added.
        }
    }
    settingsStore_.setValue(key, parlume::Codec<std::vector<QUuid>>::encode(open));
}

// Requests awaiting this account's answer: neither accepted nor complete. An invite without a peer
// appears neither here nor in sentFriendRequests.
std::vector<FriendInvitation> ConversationDirectory::incomingFriendRequests() const
{
    std::vector<FriendInvitation> requests;
    if (!friendStatus_) return requests;
    for (const auto& invitation : friendStatus_->invites) {
        if (!invitation.accepted && !invitation.complete && !invitation.peer.isEmpty()) requests.push_back(invitation);
    }
    return requests;
}

// Differs from incomingFriendRequests only in needing accepted to be set, so no invite is in both
// lists, and a complete one is in neither.
std::vector<FriendInvitation> ConversationDirectory::sentFriendRequests() const
{
    std::vector<FriendInvitation> requests;
    if (!friendStatus_) return requests;
    for (const auto& invitation : friendStatus_->invites) {
        if (invitation.accepted && !invitation.complete && !invitation.peer.isEmpty()) requests.push_back(invitation);
    }
    return requests;
}

} // namespace zelvo
