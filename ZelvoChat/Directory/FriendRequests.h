#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "ParlumeCore/Friends/FriendsClient.h"

namespace zelvo {

class AccountAccess;
class DirectoryContext;
class StoredAccount;

// The account's friend requests: invitation links made and claimed, searches by pseudonym,
// requests sent and answered, and the controls that end or restore a relationship. Each ends with
// the access probe, so that the friend status shows what changed.
class FriendRequests : public QObject {
    Q_OBJECT

public:
    FriendRequests(DirectoryContext& context, StoredAccount& account, AccountAccess& access, QObject* parent = nullptr);
    // Cancels the object's coroutines first thing, so that none resumes into it.
    ~FriendRequests() override { lifetime_.cancel(); }

    const std::set<QUuid>& respondingToFriendRequests() const { return respondingToFriendRequests_; }
    QCoro::Task<QUrl> createInvitationLink(QString name);
    // The account's own invitation for the application's run: the link made last, as long as the
    // relay lists its invitation as open (nobody claimed it, not complete); none otherwise. Kept
    // here rather than in a window, so that opening the window again hands out the same
    // invitation and does not leave one more claimable link on the relay.
    std::optional<QUrl> usableOwnInvitationLink() const;
    // The usable own link, or a new one made under `name` and kept.
    QCoro::Task<QUrl> ensureOwnInvitationLink(QString name);
    QCoro::Task<std::vector<parlume::FriendSearchResult>> searchAccounts(QString pseudo);
    QCoro::Task<void> sendFriendRequest(parlume::FriendSearchResult to);
    // On an installation without settings, settings for the link's relay are made and saved first.
    QCoro::Task<void> claimInvitation(parlume::FriendInvitationLink link, QString name);
    // A second answer for an invitation already being answered returns at once.
    QCoro::Task<void> respondToFriendRequest(parlume::FriendInvitation invitation, bool accept,
                                             std::optional<parlume::FriendInvitationLink> link = std::nullopt);
    QCoro::Task<void> sendControl(QUuid peer, parlume::FriendsClient::Control control);
    std::vector<parlume::FriendInvitation> incomingFriendRequests() const;
    std::vector<parlume::FriendInvitation> sentFriendRequests() const;
    // Forgets the answers under way of the signed-out account.
    void forgetAccount()
    {
        respondingToFriendRequests_.clear();
        ownInvitationLink_.reset();
    }

    // The invitation links this account created and nobody has completed yet, kept per device.
    static QString invitationLinksKey(const DirectoryContext& context);
    // Records the claimant of each completed link of this account as a pending contact, with the
    // key the relay checked against the link's secret, so that the inviter gets the contact too.
    static void adoptClaimedLinks(DirectoryContext& context, parlume::ConversationSettings& settings,
                                  const parlume::FriendStatus& status);

Q_SIGNALS:
    void respondingToFriendRequestsChanged();

private:
    // Every coroutine of the object takes its token, combined with the run's where there is one.
    parlume::CancellationSource lifetime_;
    void setResponding(const QUuid& invitation, bool responding);

    DirectoryContext& context_;
    StoredAccount& storedAccount_;
    AccountAccess& access_;
    std::set<QUuid> respondingToFriendRequests_;
    std::optional<QUrl> ownInvitationLink_;
};

} // namespace zelvo
