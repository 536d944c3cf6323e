#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace zelvo {

class AccountHistory;
class DirectoryContext;

// The profiles the relay publishes: the account's own (kept in the context, where the derived
// pseudonym reads it), its contacts' and the members' of its groups; the changes of the own
// profile, availability and focus sharing. What is learnt goes into the offline history's cached
// identities.
class ContactProfiles : public QObject {
    Q_OBJECT

public:
    ContactProfiles(DirectoryContext& context, AccountHistory& history, QObject* parent = nullptr);

    const std::map<QUuid, parlume::DeviceProfile>& contactProfiles() const { return contactProfiles_; }
    const std::map<QUuid, parlume::DeviceProfile>& groupProfiles() const { return groupProfiles_; }
    // The contact's profile, else the member's; none without either.
    const parlume::DeviceProfile* profileOf(const QUuid& id) const;
    // The member's profile, else the contact's; none without either.
    const parlume::DeviceProfile* memberProfileOf(const QUuid& id) const;
    // Replaces (or, with none, removes) one contact's profile; the profile task's way in.
    void setContactProfile(const QUuid& contact, std::optional<parlume::DeviceProfile> profile);
    // Replaces the members' profiles as a whole.
    void setGroupProfiles(std::map<QUuid, parlume::DeviceProfile> profiles);

    QCoro::Task<void> refreshOwnProfile(parlume::CancellationToken token = {});
    // Never fails: a 403 forgets the contact's profile, other failures change nothing.
    QCoro::Task<void> refreshProfile(QUuid contact, parlume::CancellationToken token = {});
    QCoro::Task<void> forgetProfile(QUuid contact);
    // Absent fields stay as they are on the relay.
    QCoro::Task<void> saveProfile(parlume::FriendsProfileUpdate fields);
    // A JPEG replaces the photo; none removes it.
    QCoro::Task<void> saveAvatar(std::optional<QByteArray> jpeg);
    QCoro::Task<void> savePresence(parlume::ProfilePresence presence);
    // Lets the contact see this account's focus status (or stops it), then refreshes the own
    // profile; a failure of that refresh is not this operation's.
    QCoro::Task<void> setFocusSharing(bool share, QUuid contact);
    // Records the own profile in the offline history when `configuration` is still the account's.
    QCoro::Task<void> cacheOwnProfile(parlume::DeviceProfile profile, parlume::RelayConfiguration configuration);

    // The relay's answers belonged to another relay or device: the contacts' profiles go (and say
    // so), the members' go quietly.
    void forgetRelayAnswers();
    // At sign-out, every profile goes quietly: nothing shows them any more.
    void forgetAccount();

Q_SIGNALS:
    void contactProfilesChanged();
    void groupProfilesChanged();

private:
    // The frame of every change of the own profile: the request made with a client of the
    // account's relay, its answer published (and cached with `cache`) while the account is the
    // same. MessagingError invalidConfiguration without settings.
    QCoro::Task<void>
    changeOwnProfile(std::function<QCoro::Task<parlume::DeviceProfile>(parlume::FriendsClient)> request, bool cache);
    void setContactProfiles(std::map<QUuid, parlume::DeviceProfile> profiles);

    DirectoryContext& context_;
    AccountHistory& history_;
    std::map<QUuid, parlume::DeviceProfile> contactProfiles_;
    std::map<QUuid, parlume::DeviceProfile> groupProfiles_;
};

} // namespace zelvo
