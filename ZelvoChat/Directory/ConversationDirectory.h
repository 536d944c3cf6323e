#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ZelvoChat/Directory/AccountAccess.h"
#include "ZelvoChat/Directory/AccountEnrollment.h"
#include "ZelvoChat/Directory/AccountHistory.h"
#include "ZelvoChat/Directory/AccountSignOut.h"
#include "ZelvoChat/Directory/ContactProfiles.h"
#include "ZelvoChat/Directory/ConversationModels.h"
#include "ZelvoChat/Directory/ConversationMutes.h"
#include "ZelvoChat/Directory/ConversationPresentations.h"
#include "ZelvoChat/Directory/DeviceLinking.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Directory/DirectoryGroups.h"
#include "ZelvoChat/Directory/FriendRequests.h"
#include "ZelvoChat/Directory/GroupCommands.h"
#include "ZelvoChat/Directory/ParticipantNames.h"
#include "ZelvoChat/Directory/PrivateMeetingNotes.h"
#include "ZelvoChat/Directory/ProfileTask.h"
#include "ZelvoChat/Directory/SharedAppearances.h"
#include "ZelvoChat/Directory/StoredAccount.h"

namespace zelvo {

// The application-wide model of the account on this device: its identity and settings (kept in the
// secret store), the state of its connection, its offline history, the presentation records of its
// conversations, and the friends, profiles and groups the views show.
//
// One instance lives for the whole run; it loads the presentation records and the account when it
// is made. It lives on the main thread. The operations that touch the secret store are coroutines
// and run one at a time, in the order they were called; each secret-store write happens before the
// published state changes, and a failed write leaves the state as it was.
//
// The account is in one of these states: no account (an identity, no settings; the onboarding
// shows), device link pending (an account transfer and a link, settings not yet published),
// configured (settings and identity), credential refused (the relay refused the token), or load
// failed (`connectionError` holds why; what was loaded before the failure stays).
//
// The directory is a façade: the account's shared state lives in one `DirectoryContext`, each
// slice in a part made over it (its header says what the slice does), and every operation here
// forwards to its part. Its signals repeat those of the context and the parts.
//
// Nothing here logs or shows a key, token, recovery text, account transfer or pending link.
class ConversationDirectory : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool configured READ configured NOTIFY settingsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString connectionError READ connectionErrorText NOTIFY connectionErrorChanged)
    Q_PROPERTY(QString setupConnectionError READ setupConnectionErrorText NOTIFY setupConnectionErrorChanged)
    Q_PROPERTY(bool setupCredentialRejected READ setupCredentialRejected NOTIFY setupCredentialRejectedChanged)
    Q_PROPERTY(bool needsOnboarding READ needsOnboarding NOTIFY needsOnboardingChanged)
    Q_PROPERTY(QString ownPseudo READ ownPseudoText NOTIFY ownPseudoChanged)

public:
    using Environment = DirectoryContext::Environment;
    using LinkedAccount = zelvo::LinkedAccount;
    using AccountTransfer = zelvo::AccountTransfer;
    using ProfileIdentity = OfflineHistoryStore::ProfileIdentity;
    using ProfileIdentities = DirectoryContext::ProfileIdentities;
    using Contact = parlume::ConversationSettings::Contact;
    using MuteMap = ConversationMutes::MuteMap;
    using BubbleComponent = ConversationPresentations::BubbleComponent;
    using ProfileTarget = ProfileTask::ProfileTarget;
    using ProfileAnswer = ProfileTask::ProfileAnswer;
    using ProfileRevisions = ProfileTask::ProfileRevisions;
    using MemberTarget = ProfileTask::MemberTarget;
    using ClientReportSource = ProfileTask::ClientReportSource;

    static inline const QString& missingIdentityText = StoredAccount::missingIdentityText;
    static inline const QString& leftoverKeysText = StoredAccount::leftoverKeysText;
    static inline const QString& unreadableAccountText = StoredAccount::unreadableAccountText;
    static inline const QString& accessRefusedText = AccountAccess::accessRefusedText;
    static inline const QString& appearanceErrorText = SharedAppearances::appearanceErrorText;
    static inline const QString& unknownAuthorText = ParticipantNames::unknownAuthorText;

    // Loads the presentation records and starts loading the account (`loading` is true until it
    // ends).
    explicit ConversationDirectory(Environment environment, QObject* parent = nullptr);
    ~ConversationDirectory() override;

    // ----- The account (DirectoryContext, StoredAccount, AccountSignOut) ------------------------

    RelayEvents& relayEvents() const { return context_.relayEvents(); }
    // The clock of the account's relay clients (the pause before a resend).
    parlume::ContinuousClock& clock() const { return context_.clock(); }
    // The user's settings (the identity reviews among them).
    parlume::SettingsStore& settingsStore() const { return context_.settingsStore(); }
    const std::optional<parlume::ConversationSettings>& settings() const { return context_.settings(); }
    const std::optional<parlume::DeviceIdentity>& identity() const { return context_.identity(); }
    const std::optional<LinkedAccount>& linkedAccount() const { return context_.linkedAccount(); }
    const std::optional<QString>& connectionError() const { return context_.connectionError(); }
    const std::optional<QString>& setupConnectionError() const { return context_.setupConnectionError(); }
    bool setupCredentialRejected() const { return context_.setupCredentialRejected(); }
    bool configured() const { return context_.settings().has_value(); }
    bool loading() const { return storedAccount_.loading(); }
    QString connectionErrorText() const { return context_.connectionError().value_or(QString()); }
    QString setupConnectionErrorText() const { return context_.setupConnectionError().value_or(QString()); }
    bool needsOnboarding() const { return context_.needsOnboarding(); }
    std::optional<QString> ownPseudo() const { return context_.ownPseudo(); }
    QString ownPseudoText() const { return ownPseudo().value_or(QString()); }

    QCoro::Task<void> loadStoredAccount() { return storedAccount_.loadStoredAccount(); }
    Q_INVOKABLE void retryLoad() { storedAccount_.retryLoad(); }
    QCoro::Task<void> startLinkedAccount() { return signOut_.startLinkedAccount(); }
    // Publishes settings the caller has already stored in the secret store.
    void setSettings(std::optional<parlume::ConversationSettings> settings)
    {
        context_.setSettings(std::move(settings));
    }
    QCoro::Task<void> saveSettings(parlume::ConversationSettings settings)
    {
        return storedAccount_.saveSettings(std::move(settings));
    }
    QCoro::Task<void> configureManually(parlume::RelayConfiguration configuration)
    {
        return storedAccount_.configureManually(std::move(configuration));
    }
    QCoro::Task<void> changeRelay(parlume::RelayConfiguration configuration)
    {
        return storedAccount_.changeRelay(std::move(configuration));
    }
    QCoro::Task<void> addContact(parlume::RelayConfiguration configuration,
                                 std::optional<QUuid> replacing = std::nullopt)
    {
        return storedAccount_.addContact(std::move(configuration), replacing);
    }

    // ----- Access to the relay (AccountAccess) -------------------------------------------------

    QCoro::Task<void> refreshAccount(parlume::CancellationToken token = {})
    {
        return access_.refreshAccount(std::move(token));
    }
    QCoro::Task<void> reconfigureDevice(parlume::CancellationToken token = {})
    {
        return access_.reconfigureDevice(std::move(token));
    }
    QCoro::Task<void> syncAccountContacts(parlume::CancellationToken token = {})
    {
        return access_.syncAccountContacts(std::move(token));
    }
    QCoro::Task<void> watchDirectory(parlume::CancellationToken token = {})
    {
        return access_.watchDirectory(std::move(token));
    }

    // ----- Transfer, recovery and device links (DeviceLinking); enrolment (AccountEnrollment) -----

    QByteArray accountTransferData() const { return linking_.accountTransferData(); }
    QCoro::Task<std::optional<parlume::AccountRecoveryKey>> storedRecoveryKey() { return linking_.storedRecoveryKey(); }
    QCoro::Task<DeviceLinking::RecoveryKeyKept> createRecoveryKey(parlume::AccountRecoveryKey key, bool replacing,
                                                                  parlume::CancellationToken token = {})
    {
        return linking_.createRecoveryKey(std::move(key), replacing, std::move(token));
    }
    QCoro::Task<void> restoreAccount(QString recoveryKey, parlume::CancellationToken token = {})
    {
        return linking_.restoreAccount(std::move(recoveryKey), std::move(token));
    }
    QCoro::Task<void> beginDeviceLink(QByteArray transfer, parlume::DeviceLink link, QUuid owner, QString token)
    {
        return linking_.beginDeviceLink(std::move(transfer), std::move(link), owner, std::move(token));
    }
    QCoro::Task<void> resumeDeviceLink(parlume::CancellationToken token = {})
    {
        return linking_.resumeDeviceLink(std::move(token));
    }
    QCoro::Task<void> enroll(QString pseudo, std::optional<parlume::FriendInvitationLink> invitation = std::nullopt,
                             std::optional<QString> relay = std::nullopt,
                             std::optional<QString> displayName = std::nullopt,
                             std::optional<QByteArray> avatar = std::nullopt, parlume::CancellationToken token = {})
    {
        return enrollment_.enroll(std::move(pseudo), std::move(invitation), std::move(relay), std::move(displayName),
                                  std::move(avatar), std::move(token));
    }

    // ----- Offline history (AccountHistory) ----------------------------------------------------

    const std::shared_ptr<OfflineHistoryStore>& offlineHistory() const { return history_.offlineHistory(); }
    const std::optional<OfflineHistoryStore::Directory>& offlineDirectory() const
    {
        return context_.offlineDirectory();
    }
    const ProfileIdentities& cachedIdentities() const { return context_.cachedIdentities(); }
    std::int64_t identitiesRevision() const { return history_.identitiesRevision(); }
    QCoro::Task<std::shared_ptr<OfflineHistoryStore>> openOfflineHistory(bool createKey)
    {
        return history_.openOfflineHistory(createKey);
    }
    QCoro::Task<void> closeOfflineHistory(bool erase) { return history_.closeOfflineHistory(erase); }
    QCoro::Task<void> restoreOfflineDirectory(parlume::CancellationToken token = {})
    {
        return history_.restoreOfflineDirectory(std::move(token));
    }
    QCoro::Task<void> cacheProfiles(std::map<QUuid, std::optional<parlume::DeviceProfile>> profiles,
                                    parlume::CancellationToken token = {})
    {
        return history_.cacheProfiles(std::move(profiles), std::move(token));
    }
    QCoro::Task<void> saveOfflineDirectory(parlume::CancellationToken token = {})
    {
        return history_.saveOfflineDirectory(std::move(token));
    }
    std::set<QUuid> identityIDsToKeep() const { return history_.identityIDsToKeep(); }
    void applyCachedIdentities(const std::optional<ProfileIdentities>& identities, std::int64_t revision)
    {
        history_.applyCachedIdentities(identities, revision);
    }
    void expireTemporaryAccess() { history_.expireTemporaryAccess(); }
    bool hasGroupAccessCheck() const { return history_.hasGroupAccessCheck(); }

    // ----- Friend status and groups (DirectoryContext, DirectoryGroups) ---------------------------

    const std::optional<parlume::FriendStatus>& friendStatus() const { return context_.friendStatus(); }
    const std::vector<VerifiedGroup>& groups() const { return context_.groups(); }
    bool groupsLoaded() const { return context_.groupsLoaded(); }
    void setFriendStatus(std::optional<parlume::FriendStatus> status) { context_.setFriendStatus(std::move(status)); }
    void setGroups(std::vector<VerifiedGroup> groups, bool loaded) { context_.setGroups(std::move(groups), loaded); }
    std::optional<parlume::FriendStatus::Stopped> stoppedStatus(const QUuid& peer) const
    {
        return context_.stoppedStatus(peer);
    }
    QCoro::Task<void> refreshGroups(parlume::CancellationToken token = {})
    {
        return groups_.refreshGroups(std::move(token));
    }

    // ----- Group commands (GroupCommands) ------------------------------------------------------

    QCoro::Task<QUuid> createGroup(QUuid id, QString title, std::vector<Contact> members)
    {
        return groupCommands_.createGroup(id, std::move(title), std::move(members));
    }
    QCoro::Task<void>
    withGroupClient(std::function<QCoro::Task<void>(parlume::GroupClient, parlume::DeviceIdentity)> operation)
    {
        return groupCommands_.withGroupClient(std::move(operation));
    }
    QCoro::Task<void> respondToGroupInvitation(QUuid group, bool accept)
    {
        return groupCommands_.respondToGroupInvitation(group, accept);
    }
    QCoro::Task<void> changeMembership(Contact contact, QUuid group,
                                       std::optional<parlume::GroupTemporaryMembership> membership)
    {
        return groupCommands_.changeMembership(std::move(contact), group, std::move(membership));
    }
    QCoro::Task<void> setGroupTitle(std::optional<QString> title, QUuid group)
    {
        return groupCommands_.setGroupTitle(std::move(title), group);
    }
    QCoro::Task<void> removeConversation(QUuid conversation) { return groupCommands_.removeConversation(conversation); }
    QCoro::Task<void> removeGroup(QUuid group) { return groupCommands_.removeGroup(group); }

    // ----- Friend requests (FriendRequests) ----------------------------------------------------

    const std::set<QUuid>& respondingToFriendRequests() const { return friends_.respondingToFriendRequests(); }
    QCoro::Task<QUrl> createInvitationLink(QString name) { return friends_.createInvitationLink(std::move(name)); }
    std::optional<QUrl> usableOwnInvitationLink() const { return friends_.usableOwnInvitationLink(); }
    QCoro::Task<QUrl> ensureOwnInvitationLink(QString name)
    {
        return friends_.ensureOwnInvitationLink(std::move(name));
    }
    QCoro::Task<std::vector<parlume::FriendSearchResult>> searchAccounts(QString pseudo)
    {
        return friends_.searchAccounts(std::move(pseudo));
    }
    QCoro::Task<void> sendFriendRequest(parlume::FriendSearchResult to)
    {
        return friends_.sendFriendRequest(std::move(to));
    }
    QCoro::Task<void> claimInvitation(parlume::FriendInvitationLink link, QString name)
    {
        return friends_.claimInvitation(std::move(link), std::move(name));
    }
    QCoro::Task<void> respondToFriendRequest(parlume::FriendInvitation invitation, bool accept,
                                             std::optional<parlume::FriendInvitationLink> link = std::nullopt)
    {
        return friends_.respondToFriendRequest(std::move(invitation), accept, std::move(link));
    }
    QCoro::Task<void> sendControl(QUuid peer, parlume::FriendsClient::Control control)
    {
        return friends_.sendControl(peer, control);
    }
    std::vector<parlume::FriendInvitation> incomingFriendRequests() const { return friends_.incomingFriendRequests(); }
    std::vector<parlume::FriendInvitation> sentFriendRequests() const { return friends_.sentFriendRequests(); }

    // ----- Profiles (DirectoryContext, ContactProfiles) ----------------------------------------

    const std::optional<parlume::DeviceProfile>& ownProfile() const { return context_.ownProfile(); }
    void setOwnProfile(std::optional<parlume::DeviceProfile> profile) { context_.setOwnProfile(std::move(profile)); }
    const std::map<QUuid, parlume::DeviceProfile>& contactProfiles() const { return profiles_.contactProfiles(); }
    const std::map<QUuid, parlume::DeviceProfile>& groupProfiles() const { return profiles_.groupProfiles(); }
    void setContactProfile(const QUuid& contact, std::optional<parlume::DeviceProfile> profile)
    {
        profiles_.setContactProfile(contact, std::move(profile));
    }
    void setGroupProfiles(std::map<QUuid, parlume::DeviceProfile> profiles)
    {
        profiles_.setGroupProfiles(std::move(profiles));
    }
    QCoro::Task<void> refreshOwnProfile(parlume::CancellationToken token = {})
    {
        return profiles_.refreshOwnProfile(std::move(token));
    }
    QCoro::Task<void> refreshProfile(QUuid contact, parlume::CancellationToken token = {})
    {
        return profiles_.refreshProfile(contact, std::move(token));
    }
    QCoro::Task<void> forgetProfile(QUuid contact) { return profiles_.forgetProfile(contact); }
    QCoro::Task<void> saveProfile(parlume::FriendsProfileUpdate fields)
    {
        return profiles_.saveProfile(std::move(fields));
    }
    QCoro::Task<void> saveAvatar(std::optional<QByteArray> jpeg) { return profiles_.saveAvatar(std::move(jpeg)); }
    QCoro::Task<void> savePresence(parlume::ProfilePresence presence) { return profiles_.savePresence(presence); }
    QCoro::Task<void> setFocusSharing(bool share, QUuid contact) { return profiles_.setFocusSharing(share, contact); }
    QCoro::Task<void> cacheOwnProfile(parlume::DeviceProfile profile, parlume::RelayConfiguration configuration)
    {
        return profiles_.cacheOwnProfile(std::move(profile), std::move(configuration));
    }

    // ----- The profile task (ProfileTask) ------------------------------------------------------

    bool clientReportingActive() const { return profileTask_.clientReportingActive(); }
    void setClientReportingActive(bool active) { profileTask_.setClientReportingActive(active); }
    void setClientReportSource(ClientReportSource source) { profileTask_.setClientReportSource(std::move(source)); }
    QCoro::Task<void> watchProfiles(parlume::CancellationToken token = {})
    {
        return profileTask_.watchProfiles(std::move(token));
    }
    double cycleInterval(std::optional<parlume::ContinuousClock::Instant> reportDue, bool hasClientReport,
                         bool requestFailed) const
    {
        return profileTask_.cycleInterval(reportDue, hasClientReport, requestFailed);
    }
    QCoro::Task<void> waitForNextCycle(std::map<RelayEvents::Topic, std::int64_t> after,
                                       parlume::RelayConfiguration configuration, double interval,
                                       parlume::CancellationToken token = {})
    {
        return profileTask_.waitForNextCycle(std::move(after), std::move(configuration), interval, std::move(token));
    }
    QCoro::Task<void> applyProfileDeltas(ProfileAnswer answer, std::vector<QUuid> contacts,
                                         std::vector<MemberTarget> members, parlume::RelayConfiguration configuration,
                                         parlume::CancellationToken token = {})
    {
        return profileTask_.applyProfileDeltas(std::move(answer), std::move(contacts), std::move(members),
                                               std::move(configuration), std::move(token));
    }
    static ProfileRevisions knownRevisions(const ProfileAnswer& answer) { return ProfileTask::knownRevisions(answer); }
    std::vector<QUuid> profileContacts() const { return profileTask_.profileContacts(); }
    std::vector<MemberTarget> profileMembers(const parlume::RelayConfiguration& configuration) const
    {
        return profileTask_.profileMembers(configuration);
    }
    ProfileRevisions profileRequests(const std::vector<QUuid>& contacts, const std::vector<MemberTarget>& members,
                                     const ProfileRevisions& known, bool includeOwn) const
    {
        return profileTask_.profileRequests(contacts, members, known, includeOwn);
    }

    // ----- Names, avatars and contact lists (ParticipantNames) ---------------------------------

    std::optional<QString> participantName(const QUuid& id) const { return names_.participantName(id); }
    ComposerMention mention(const QUuid& id, const QString& fallbackName) const
    {
        return names_.mention(id, fallbackName);
    }
    // The name a contact is shown under everywhere.
    QString profileName(const Contact& contact) const { return names_.profileName(contact); }
    QString authorName(const QUuid& author) const { return names_.authorName(author); }
    std::optional<QByteArray> avatar(const QUuid& id) const { return names_.avatar(id); }
    std::optional<QByteArray> ownAvatar() const { return names_.ownAvatar(); }
    std::optional<QString> ownDisplayName() const { return names_.ownDisplayName(); }
    std::vector<Contact> activeContacts() const { return names_.activeContacts(); }
    std::optional<Contact> activeContact(const QUuid& id) const { return names_.activeContact(id); }
    // Any contact of the account, also one whose relationship was ended or blocked.
    std::optional<Contact> contact(const QUuid& id) const { return names_.contact(id); }
    bool contactPrecedes(const Contact& first, const Contact& second) const
    {
        return names_.contactPrecedes(first, second);
    }

    // ----- Presentation records (ConversationPresentations) ------------------------------------

    const std::map<QString, ChatPresentation>& chatPresentations() const { return presentations_.chatPresentations(); }
    ChatPresentation presentation(const std::optional<QUuid>& conversation) const
    {
        return presentations_.presentation(conversation);
    }
    void togglePinned(const std::optional<QUuid>& conversation) { presentations_.togglePinned(conversation); }
    void setArchived(bool archived, std::optional<bool> pinned, const std::optional<QUuid>& conversation)
    {
        presentations_.setArchived(archived, pinned, conversation);
    }
    void markUnread(const std::optional<QUuid>& conversation) { presentations_.markUnread(conversation); }
    void clearUnreadMark(const std::optional<QUuid>& conversation) { presentations_.clearUnreadMark(conversation); }
    void setManuallyUnread(std::optional<bool> unread, const std::optional<QUuid>& conversation)
    {
        presentations_.setManuallyUnread(unread, conversation);
    }
    void setCustomTitle(std::optional<QString> title, const std::optional<QUuid>& conversation)
    {
        presentations_.setCustomTitle(std::move(title), conversation);
    }
    void setWallpaper(std::optional<QString> wallpaper, const std::optional<QUuid>& conversation,
                      bool resetBubbleColors = false)
    {
        presentations_.setWallpaper(std::move(wallpaper), conversation, resetBubbleColors);
    }
    void setWallpaperTransparency(std::optional<double> transparency, const std::optional<QUuid>& conversation)
    {
        presentations_.setWallpaperTransparency(transparency, conversation);
    }
    void setBubbleColors(std::optional<ChatBubbleColors> colors, const std::optional<QUuid>& conversation)
    {
        presentations_.setBubbleColors(colors, conversation);
    }
    void setBubbleColor(std::optional<int> color, BubbleComponent component, const std::optional<QUuid>& conversation)
    {
        presentations_.setBubbleColor(color, component, conversation);
    }
    void markRemoved(const std::optional<QUuid>& conversation, std::int64_t through, std::int64_t at)
    {
        presentations_.markRemoved(conversation, through, at);
    }
    void markCreated(const std::optional<QUuid>& conversation) { presentations_.markCreated(conversation); }
    void updatePresentation(const std::optional<QUuid>& conversation,
                            const std::function<void(ChatPresentation&)>& change)
    {
        presentations_.updatePresentation(conversation, change);
    }
    void revealConversation(const QUuid& conversation) { presentations_.revealConversation(conversation); }
    void recordCall(const QUuid& call, const QUuid& conversation) { presentations_.recordCall(call, conversation); }

    // ----- Shared appearance (SharedAppearances) -----------------------------------------------

    const std::map<QUuid, QString>& appearanceErrors() const { return appearances_.appearanceErrors(); }
    void setWallpaperFolder(QString folder) { appearances_.setWallpaperFolder(std::move(folder)); }
    QString wallpaperFolder() const { return appearances_.wallpaperFolder(); }
    parlume::ConversationAppearanceClient appearanceClient(const QUuid& conversation) const
    {
        return appearances_.appearanceClient(conversation);
    }
    void syncAppearance(const QUuid& conversation) { appearances_.syncAppearance(conversation); }
    bool syncingAppearance(const QUuid& conversation) const { return appearances_.syncingAppearance(conversation); }
    QCoro::Task<void> watchAppearances(QUuid conversation, parlume::CancellationToken token = {})
    {
        return appearances_.watchAppearances(conversation, std::move(token));
    }
    void applySharedAppearance(const parlume::SharedAppearance& appearance, const QUuid& conversation,
                               const QUuid& revision, const QString& key)
    {
        appearances_.applySharedAppearance(appearance, conversation, revision, key);
    }

    // ----- Mutes (ConversationMutes) -----------------------------------------------------------

    const MuteMap& conversationMutes() const { return mutes_.conversationMutes(); }
    bool changingMute() const { return mutes_.changingMute(); }
    const std::optional<QString>& muteScope() const { return mutes_.muteScope(); }
    static QString conversationMutesKey(const parlume::RelayConfiguration& configuration)
    {
        return ConversationMutes::conversationMutesKey(configuration);
    }
    std::optional<std::int64_t> mutedUntil(const std::optional<QUuid>& conversation, const QDateTime& at) const
    {
        return mutes_.mutedUntil(conversation, at);
    }
    QCoro::Task<void> setMute(std::optional<std::int64_t> seconds, std::optional<QUuid> conversation)
    {
        return mutes_.setMute(seconds, conversation);
    }
    void storeMutes(MuteMap mutes, const QString& key) { mutes_.storeMutes(std::move(mutes), key); }
    QCoro::Task<void> watchMutes(std::optional<parlume::RelayConfiguration> configuration,
                                 parlume::CancellationToken token = {})
    {
        return mutes_.watchMutes(std::move(configuration), std::move(token));
    }

    // ----- Private meeting notes (PrivateMeetingNotes) -----------------------------------------

    const std::map<QUuid, std::vector<PrivateMeetingNote>>& privateMeetingNotes() const
    {
        return meetingNotes_.privateMeetingNotes();
    }
    void addPrivateMeetingNote(const QString& text, const QUuid& conversation, parlume::MessageLifetime lifetime)
    {
        meetingNotes_.addPrivateMeetingNote(text, conversation, lifetime);
    }

    // ----- Conversation models (ConversationModels) --------------------------------------------

    std::shared_ptr<ConversationModel> model(const Contact& contact) { return models_.model(contact); }
    std::function<std::shared_ptr<OfflineHistory>()> historyProvider(const parlume::ConversationSettings& settings)
    {
        return models_.historyProvider(settings);
    }
    void clearModels() { models_.clearModels(); }
    const std::map<QUuid, std::shared_ptr<ConversationModel>>& models() const { return models_.models(); }
    QCoro::Task<void> preloadModel(QUuid peer) { return models_.preloadModel(peer); }
    QCoro::Task<void> settleOutboxes(parlume::CancellationToken token) { return models_.settleOutboxes(token); }

Q_SIGNALS:
    void settingsChanged();
    void loadingChanged();
    void connectionErrorChanged();
    void setupConnectionErrorChanged();
    void setupCredentialRejectedChanged();
    void needsOnboardingChanged();
    void ownPseudoChanged();
    void friendStatusChanged();
    void ownProfileChanged();
    void groupsChanged();
    void offlineDirectoryChanged();
    void cachedIdentitiesChanged();
    void chatPresentationsChanged();
    void respondingToFriendRequestsChanged();
    void contactProfilesChanged();
    void groupProfilesChanged();
    void conversationMutesChanged();
    void changingMuteChanged();
    void privateMeetingNotesChanged();
    void appearanceErrorsChanged();

private:
    // Repeats the context's and the parts' signals as the directory's own.
    void forwardSignals();

    // Made in this order: each part over the context and the parts made before it.
    DirectoryContext context_;
    PrivateMeetingNotes meetingNotes_{context_};
    AccountHistory history_{context_, meetingNotes_};
    ConversationPresentations presentations_{context_};
    ConversationMutes mutes_{context_};
    SharedAppearances appearances_{context_, presentations_};
    ContactProfiles profiles_{context_, history_};
    ProfileTask profileTask_{context_, profiles_, history_};
    ParticipantNames names_{context_, presentations_, profiles_};
    ConversationModels models_{context_, history_, presentations_, names_};
    DirectoryGroups groups_{context_, history_, presentations_};
    GroupCommands groupCommands_{context_, groups_, history_, presentations_, models_};
    StoredAccount storedAccount_{context_, history_, profiles_};
    AccountAccess access_{context_, storedAccount_, history_, profiles_, models_, groups_};
    FriendRequests friends_{context_, storedAccount_, access_};
    DeviceLinking linking_{context_};
    AccountEnrollment enrollment_{context_, storedAccount_, access_};
    AccountSignOut signOut_{context_, {history_, models_, friends_, profiles_, groups_, appearances_, mutes_}};
};

} // namespace zelvo
