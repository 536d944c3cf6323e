// The friend requests of the account: invitation links made and claimed, searches by pseudonym,
// requests sent and answered, and the controls (block, stop) that end a relationship.

#include "ZelvoChat/Directory/FriendRequests.h"

#include <algorithm>

#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/AccountAccess.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Directory/StoredAccount.h"

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

using parlume::CancellationToken;
using parlume::guarded;

using parlume::FriendInvitation;
using parlume::FriendInvitationLink;
using parlume::FriendsClient;
using parlume::FriendSearchResult;
using parlume::MessagingError;
using parlume::RelayConfiguration;

FriendRequests::FriendRequests(DirectoryContext& context, StoredAccount& account, AccountAccess& access,
                               QObject* parent)
    : QObject(parent), context_(context), storedAccount_(account), access_(access)
{}

void FriendRequests::setResponding(const QUuid& invitation, bool responding)
{
    // The result of insert and the count from erase both tell whether the set really changed, so
    // marking the same invitation twice emits the signal once, and clearing one that was not
    // marked emits nothing.
    const bool changed = responding ? respondingToFriendRequests_.insert(invitation).second
                                    : respondingToFriendRequests_.erase(invitation) > 0;
    if (changed) Q_EMIT respondingToFriendRequestsChanged();
}

// Makes the link on this device, registers it with the relay under the account's public key, then
// notes its id in the settings store so that adoptClaimedLinks can later recognise who completed
// it.
QCoro::Task<QUrl> FriendRequests::createInvitationLink(QString name)
{
    if (!context_.settings() || !context_.identity()) invalidConfiguration();
    const RelayConfiguration configuration = context_.settings()->relayConfiguration();
    const QString key = context_.identity()->publicKeyText();
    const FriendInvitationLink link = FriendInvitationLink::create(context_.settings()->address, key);
    const FriendsClient client(configuration);
    const CancellationToken lifetime = lifetime_.token();
    co_await guarded(lifetime, client.create(link, name, key));
    // invitationLinksKey reads the settings in force now, so after a change of account the id
    // would be filed under the other account's device. In that case the link is returned without
    // being noted.
    if (context_.sameAccount(configuration)) {
        auto links = context_.settingsStore().value(invitationLinksKey(context_), parlume::Json::array());
        links.push_back(parlume::uuidText(link.id).toStdString());
        context_.settingsStore().setValue(invitationLinksKey(context_), links);
    }
    try {
        co_await access_.refreshAccount();
    } catch (const std::exception&) {
        // The link exists on the relay; the friend status follows at the next refresh.
    }
    // The catch above may also have swallowed a failure caused by the end of this object, so the
    // cancellation is checked again before a link is handed out.
    lifetime.throwIfCancelled();
    co_return link.url();
}

std::optional<QUrl> FriendRequests::usableOwnInvitationLink() const
{
    const auto& status = context_.friendStatus();
    // Without a friend status nothing can confirm that the link is still open, so none is offered,
    // even if one is kept.
    if (!ownInvitationLink_ || !status) return std::nullopt;
    std::optional<FriendInvitationLink> link;
    try {
        link = FriendInvitationLink::fromURL(*ownInvitationLink_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const bool open = std::any_of(status->invites.begin(), status->invites.end(), [&](const FriendInvitation& invite) {
        return invite.id == link->id && invite.peer.isEmpty() && !invite.complete;
    });
    return open ? ownInvitationLink_ : std::nullopt;
}

QCoro::Task<QUrl> FriendRequests::ensureOwnInvitationLink(QString name)
{
    if (const auto usable = usableOwnInvitationLink()) co_return *usable;
    // The token is taken before the await because the object may be destroyed during it. Checking
    // it afterwards keeps the assignment to ownInvitationLink_ from writing into a dead object.
    const CancellationToken lifetime = lifetime_.token();
    const QUrl created = co_await createInvitationLink(std::move(name));
    lifetime.throwIfCancelled();
    ownInvitationLink_ = created;
    co_return created;
}

QCoro::Task<std::vector<FriendSearchResult>> FriendRequests::searchAccounts(QString pseudo)
{
    if (!context_.settings()) invalidConfiguration();
    const FriendsClient client(context_.settings()->relayConfiguration());
    std::vector<FriendSearchResult> results = co_await client.search(pseudo);
    co_return results;
}

QCoro::Task<void> FriendRequests::sendFriendRequest(FriendSearchResult to)
{
    if (!context_.settings()) invalidConfiguration();
    // One id serves both the pending contact saved below and the request sent to the relay, which
    // is how the two are matched later.
    const QUuid invitation = QUuid::createUuid();
    // The pending contact is saved before the relay hears of the request, so that its completion
    // always finds the key this device checked.
    auto changed = *context_.settings();
    changed.verifySearchResult(to, invitation);
    const CancellationToken lifetime = lifetime_.token();
    co_await guarded(lifetime, storedAccount_.saveSettings(changed));
    const FriendsClient client(changed.relayConfiguration());
    co_await guarded(lifetime, client.request(invitation, to));
    co_await access_.refreshAccount();
}

// Joins the relay if needed, claims the link, fetches the status to find the claimed invitation,
// and accepts it through respondToFriendRequest, which also saves the contact.
QCoro::Task<void> FriendRequests::claimInvitation(FriendInvitationLink link, QString name)
{
    if (!context_.identity()) invalidConfiguration();
    const CancellationToken lifetime = lifetime_.token();
    if (!context_.settings()) {
        // A new installation joins the link's relay with a device and token of its own.
        co_await guarded(lifetime, storedAccount_.saveSettings(parlume::ConversationSettings::fromConfiguration(
                                       link.makeRelayConfiguration())));
    }
    if (!context_.settings() || !context_.identity()) invalidConfiguration();
    const RelayConfiguration claim = context_.settings()->relayConfiguration();
    const FriendsClient client(claim);
    co_await guarded(lifetime, client.claim(link, name, context_.identity()->publicKeyText()));
    const parlume::FriendStatus status = co_await guarded(lifetime, client.status());
    if (!context_.sameAccount(claim)) throw MessagingError(MessagingError::Case::invalidInvitation);
    const auto& invites = status.invites;
    // The relay's entry must match the link by id, be incoming, and carry the very key the link
    // names as the inviter's. An entry with the right id but another key ends in
    // invalidInvitation, and nothing is accepted.
    const auto found = std::find_if(invites.begin(), invites.end(), [&](const FriendInvitation& invitation) {
        return invitation.id == link.id && !invitation.outgoing && invitation.publicKey == link.inviterKey;
    });
    if (found == invites.end()) throw MessagingError(MessagingError::Case::invalidInvitation);
    co_await respondToFriendRequest(*found, true, link);
}

QCoro::Task<void> FriendRequests::respondToFriendRequest(FriendInvitation invitation, bool accept,
                                                         std::optional<FriendInvitationLink> link)
{
    // No suspension lies between this test and the mark set next, so a second answer started while
    // the first is under way cannot slip past it.
    if (respondingToFriendRequests_.contains(invitation.id)) co_return;
    setResponding(invitation.id, true);
    const CancellationToken lifetime = lifetime_.token();
    // The failure is held back so that the responding mark is cleared after a failure as well as
    // after a success, before the error reaches the caller.
    std::exception_ptr failure;
    try {
        if (!context_.settings()) invalidConfiguration();
        const parlume::ConversationSettings answer = *context_.settings();
        const FriendsClient client(answer.relayConfiguration());
        if (accept) {
            auto changed = answer;
            changed.verifyInvitation(invitation, link);
            co_await guarded(lifetime, storedAccount_.saveSettings(changed));
        }
        co_await guarded(lifetime, client.respond(invitation.id, accept));
        // A decline removes the contact only once the relay has taken it, and only if the account
        // is still the one that answered.
        if (!accept && context_.sameAccount(answer.relayConfiguration())) {
            // Starts from the current settings, not from the copy taken before the request, so
            // that changes saved meanwhile are not overwritten.
            auto changed = *context_.settings();
            changed.removeVerifiedInvite(invitation.id);
            if (changed != *context_.settings()) {
                co_await guarded(lifetime, storedAccount_.saveSettings(changed));
            }
        }
        co_await access_.refreshAccount();
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before any further use of a member: once the object is destroyed its set is gone,
    // and the token held in this frame is what still tells. A cancellation therefore takes
    // precedence over the held failure.
    lifetime.throwIfCancelled();
    setResponding(invitation.id, false);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> FriendRequests::sendControl(QUuid peer, FriendsClient::Control control)
{
    if (!context_.settings()) invalidConfiguration();
    const RelayConfiguration configuration = context_.settings()->relayConfiguration();
    const FriendsClient client(configuration);
    const CancellationToken lifetime = lifetime_.token();
    co_await guarded(lifetime, client.control(control, peer));
    // Every control except unblock drops the peer's cached images, and only after the relay has
    // taken it, so a failed control leaves the cache alone.
    if (control != FriendsClient::Control::unblock)
        co_await guarded(lifetime, parlume::EncryptedImageCache::shared().forgetConversation(peer, configuration));
    co_await access_.refreshAccount();
}

QString FriendRequests::invitationLinksKey(const DirectoryContext& context)
{
    const auto& settings = context.settings();
    // Each device id gives its own key, so links noted under one device are not looked up under
    // another.
    return QStringLiteral("invitation-links.v1.") + (settings ? parlume::uuidText(settings->device) : QString());
}

// Works through the noted link ids and keeps those still waiting. With A, B and C noted, A
// completed in the status, B listed but incomplete and C absent, A's claimant goes into the
// settings, and B and C are stored again. The settings are changed in place and not saved here;
// that is left to the caller.
void FriendRequests::adoptClaimedLinks(DirectoryContext& context, parlume::ConversationSettings& settings,
                                       const parlume::FriendStatus& status)
{
    const QString key = invitationLinksKey(context);
    std::vector<QUuid> links;
    try {
        links = parlume::Codec<std::vector<QUuid>>::decode(context.settingsStore().value(key, parlume::Json::array()));
    } catch (const std::exception&) {
        return;
    }
    if (links.empty()) return;
    std::vector<QUuid> open;
    for (const QUuid& id : links) {
        const auto found = std::find_if(status.invites.begin(), status.invites.end(), [&](const auto& invitation) {
            return invitation.id == id && invitation.outgoing && invitation.complete;
        });
        if (found == status.invites.end()) {
            open.push_back(id);
            continue;
        }
        // From here on the id leaves the noted list whatever happens: a peer that does not parse
        // as an id, or a contact that is refused, is not tried again.
        const auto peer = parlume::parseUuidStrict(found->peer);
        try {
            if (peer) settings.storeVerifiedInvite(id, *peer, found->publicKey, found->name, true);
        } catch (const std::exception&) {
            // A claimant that contradicts a known contact is not added.
        }
    }
    context.settingsStore().setValue(key, parlume::Codec<std::vector<QUuid>>::encode(open));
}

std::vector<FriendInvitation> FriendRequests::incomingFriendRequests() const
{
    std::vector<FriendInvitation> requests;
    if (!context_.friendStatus()) return requests;
    for (const auto& invitation : context_.friendStatus()->invites) {
        // The accepted flag alone separates this list from sentFriendRequests, so no invitation is
        // in both. The peer test leaves out links nobody has claimed yet.
        if (!invitation.accepted && !invitation.complete && !invitation.peer.isEmpty()) requests.push_back(invitation);
    }
    return requests;
}

std::vector<FriendInvitation> FriendRequests::sentFriendRequests() const
{
    std::vector<FriendInvitation> requests;
    if (!context_.friendStatus()) return requests;
    for (const auto& invitation : context_.friendStatus()->invites) {
        if (invitation.accepted && !invitation.complete && !invitation.peer.isEmpty()) requests.push_back(invitation);
    }
    return requests;
}

} // namespace zelvo

#include "moc_FriendRequests.cpp"
