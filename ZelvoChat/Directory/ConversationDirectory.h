#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Account/ConversationMuteClient.h"
#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Appearance/ConversationAppearanceClient.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/SerialExecutor.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Devices/AccountRecoveryKey.h"
#include "ParlumeCore/Devices/DeviceLink.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/Account/AccountKeychain.h"
#include "ZelvoChat/Account/ChatPresentation.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/Directory/OfflineHistoryStore.h"
#include "ZelvoChat/Directory/PrivateMeetingNote.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"

namespace parlume {
struct GroupClient;
class SettingsStore;
} // namespace parlume

namespace zelvo {

class ConversationModel;
class OfflineHistory;
class RelayEvents;
class SecretStore;

// What the composer inserts when the user names a participant.
struct ComposerMention {
    QUuid id;
    QString name;
    // The participant's pseudonym, when a profile gives one.
    std::optional<QString> handle;

    bool operator==(const ComposerMention&) const = default;
};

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
    using LinkedAccount = zelvo::LinkedAccount;
    using AccountTransfer = zelvo::AccountTransfer;
    using ProfileIdentity = OfflineHistoryStore::ProfileIdentity;
    using ProfileIdentities = std::map<QUuid, ProfileIdentity>;

    // Shown when "configuration" is stored without the key that goes with it: making a new key
    // would leave the account unreachable, so nothing is made.
    static inline const QString missingIdentityText =
        QStringLiteral("La clé de cet appareil est introuvable dans le trousseau ; le compte ne peut pas être ouvert.");
    // Shown after a sign-out whose removals the secret store refused in part.
    static inline const QString leftoverKeysText =
        QStringLiteral("Certaines clés de l’ancien compte n’ont pas pu être effacées du trousseau. ZelvoChat "
                       "réessaiera au prochain démarrage.");
    // Shown when a stored record of the account cannot be read.
    static inline const QString unreadableAccountText =
        QStringLiteral("Les données du compte enregistrées dans le trousseau sont illisibles.");

    // What the directory works with. The secret store is required; without a history provider the
    // account's offline history lies in the user's data folder.
    struct Environment {
        SecretStore* secrets = nullptr;
        // The application's settings store when none is given.
        parlume::SettingsStore* settings = nullptr;
        OfflineHistoryProvider* histories = nullptr;
        // The machine's continuous clock when none is given.
        parlume::ContinuousClock* clock = nullptr;
        // The current date (UTC); the system's when none is given.
        std::function<QDateTime()> currentDate;
    };

    // Loads the presentation records and starts loading the account (`loading` is true until it
    // ends).
    explicit ConversationDirectory(Environment environment, QObject* parent = nullptr);
    ~ConversationDirectory() override;

    // ----- Account ----------------------------------------------------------------------------

    RelayEvents& relayEvents() const { return *relayEvents_; }
    const std::optional<parlume::ConversationSettings>& settings() const { return settings_; }
    const std::optional<parlume::DeviceIdentity>& identity() const { return identity_; }
    const std::optional<LinkedAccount>& linkedAccount() const { return linkedAccount_; }
    const std::optional<QString>& connectionError() const { return connectionError_; }
    const std::optional<QString>& setupConnectionError() const { return setupConnectionError_; }
    bool setupCredentialRejected() const { return setupCredentialRejected_; }
    bool configured() const { return settings_.has_value(); }
    bool loading() const { return loads_ > 0; }
    QString connectionErrorText() const { return connectionError_.value_or(QString()); }
    QString setupConnectionErrorText() const { return setupConnectionError_.value_or(QString()); }

    // Reads the account from the secret store: the linked account ("linked-account-v2", else the
    // older "linked-account"), else "identity" and "configuration". A fresh identity is made and
    // stored only when neither "identity" nor "configuration" exists. Removals left over from a
    // sign-out are retried first. Failures end up in `connectionError`; the UI retries by calling
    // this again.
    QCoro::Task<void> loadStoredAccount();
    Q_INVOKABLE void retryLoad();

    // Signs out: the device gets a fresh identity that belongs to no account, stored first as the
    // only content of "linked-account-v2"; then everything of the old account goes (its history and
    // archive key, its items, this device's browser-vault keys). Throws MessagingError
    // invalidConfiguration without an account, or the secret store's failure to write the new
    // record, and then has changed nothing. Removals the store refuses are kept by name and tried
    // again at the next start; `connectionError` says so.
    QCoro::Task<void> startLinkedAccount();

    // ----- Offline history --------------------------------------------------------------------

    const std::shared_ptr<OfflineHistoryStore>& offlineHistory() const { return offlineHistory_; }
    const std::optional<OfflineHistoryStore::Directory>& offlineDirectory() const { return offlineDirectory_; }
    const ProfileIdentities& cachedIdentities() const { return cachedIdentities_; }
    std::int64_t identitiesRevision() const { return identitiesRevision_; }

    // The account's history, opened for the current settings and identity; none without them, while
    // the credential is refused, without an archive key (one is made only with `createKey`) or when
    // the archive cannot be prepared. Another address of the same relay keeps the open history; a
    // history of another account is erased, and the erasure ends before the new one opens.
    QCoro::Task<std::shared_ptr<OfflineHistoryStore>> openOfflineHistory(bool createKey);
    // Drops the open history (its key item removed, its folder erased) and the per-account caches;
    // with `erase` and no history open, removes the current account's key item and folder unless
    // this run already erased that very archive.
    QCoro::Task<void> closeOfflineHistory(bool erase);
    // Shows the account from its history before the relay answers: the directory snapshot, the
    // cached identities, then sweeps the stored threads. Never fails.
    QCoro::Task<void> restoreOfflineDirectory(parlume::CancellationToken token = {});
    // Writes profiles just learnt into the history and republishes the cached identities; an empty
    // map only republishes them. Never fails.
    QCoro::Task<void> cacheProfiles(std::map<QUuid, std::optional<parlume::DeviceProfile>> profiles,
                                    parlume::CancellationToken token = {});
    // Saves the directory snapshot (own pseudonym, stopped relationships, groups) into the history
    // once a friend status and a pseudonym are known. Never fails.
    QCoro::Task<void> saveOfflineDirectory(parlume::CancellationToken token = {});

    // ----- Social state -----------------------------------------------------------------------

    const std::optional<parlume::FriendStatus>& friendStatus() const { return friendStatus_; }
    const std::optional<parlume::DeviceProfile>& ownProfile() const { return ownProfile_; }
    const std::vector<VerifiedGroup>& groups() const { return groups_; }
    bool groupsLoaded() const { return groupsLoaded_; }
    // Publishes settings the caller has already stored in the secret store.
    void setSettings(std::optional<parlume::ConversationSettings> settings);
    void setFriendStatus(std::optional<parlume::FriendStatus> status);
    void setOwnProfile(std::optional<parlume::DeviceProfile> profile);
    void setGroups(std::vector<VerifiedGroup> groups, bool loaded);

    bool needsOnboarding() const;
    std::optional<QString> ownPseudo() const;
    QString ownPseudoText() const { return ownPseudo().value_or(QString()); }
    // The stopped relationship with `peer`: from the live friend status when one is loaded, else
    // from the offline snapshot.
    std::optional<parlume::FriendStatus::Stopped> stoppedStatus(const QUuid& peer) const;
    // The people whose cached identities stay: contacts not stopped, this device, and the active
    // members not stopped of the accepted groups whose access lasts.
    std::set<QUuid> identityIDsToKeep() const;
    // Publishes the identities kept, unless `revision` is older than the one applied.
    void applyCachedIdentities(const std::optional<ProfileIdentities>& identities, std::int64_t revision);
    // Drops the groups whose temporary membership of this device has ended, cleans their history in
    // the background, and schedules the next check on the continuous clock.
    void expireTemporaryAccess();
    bool hasGroupAccessCheck() const { return groupAccessTask_ != nullptr && !groupAccessTask_->isCancelled(); }

    // ----- Presentation records ---------------------------------------------------------------

    const std::map<QString, ChatPresentation>& chatPresentations() const { return chatPresentations_.records; }
    // The record of a conversation (none = the broadcast channel) of the current account; the
    // default record without settings or record. A retired wallpaper reads as none.
    ChatPresentation presentation(const std::optional<QUuid>& conversation) const;

    // ----- Account operations that reach the relay ----------------------------------------------
    //
    // Settings, the access probe, the contact-book sync, the recovery key, device linking, the own
    // profile and availability. Each starts on the main thread and, after every wait, checks that
    // the account is still the one it started with (the relay configuration, all six fields) and
    // that it was not cancelled; otherwise it stops and leaves no trace.

    // Shown while the relay refuses the token stored on this device.
    static inline const QString accessRefusedText =
        QStringLiteral("Le relais répond, mais l’accès enregistré sur cet appareil est refusé.");

    // The one place where settings are stored in the secret store and published: inside the
    // linked account when there is one, else as "configuration". Another relay configuration
    // detaches the history (another address of the same relay keeps it); another contact list
    // signals "directory". MessagingError invalidConfiguration without identity or while a device
    // link is pending; the secret store's failure, with nothing changed.
    QCoro::Task<void> saveSettings(parlume::ConversationSettings settings);
    // First-time setup from a configuration typed by the user (this device and one peer).
    QCoro::Task<void> configureManually(parlume::RelayConfiguration configuration);
    // Points the account at another relay or device id; the relay's answers of the old one go.
    QCoro::Task<void> changeRelay(parlume::RelayConfiguration configuration);
    // Adds the configuration's peer as a contact, or puts it in place of `replacing`.
    QCoro::Task<void> addContact(parlume::RelayConfiguration configuration,
                                 std::optional<QUuid> replacing = std::nullopt);
    // The access probe: asks the relay for the friend status with the stored token. Success folds
    // completed invitations into the settings, clears the setup errors and publishes the status; a
    // 401 to the token still configured marks it refused, erases the offline history and drops the
    // groups, and is thrown either way. Other failures are thrown with nothing changed.
    QCoro::Task<void> refreshAccount(parlume::CancellationToken token = {});
    // For a refused token: tries once more; when the relay still refuses, the account is kept as a
    // "retired-device-" item and this device goes back to enrolment with a fresh key.
    QCoro::Task<void> reconfigureDevice(parlume::CancellationToken token = {});
    // One pass of the account's contact book: contacts the relay lacks are uploaded, those this
    // device lacks are merged and saved one by one. An entry that cannot be read or merged is
    // logged by id and skipped. A relay without a contact book is no error.
    QCoro::Task<void> syncAccountContacts(parlume::CancellationToken token = {});

    // The account as JSON (private key and settings) with a fresh token in place of this device's.
    // MessagingError invalidConfiguration without settings or identity.
    QByteArray accountTransferData() const;
    // The recovery key kept on this device for the account; none without settings or item.
    QCoro::Task<std::optional<parlume::AccountRecoveryKey>> storedRecoveryKey();
    // Backs the account up on the relay under `key` and keeps the key's text on this device. When
    // the account changed during the request, throws CancelledError and keeps nothing.
    QCoro::Task<void> createRecoveryKey(parlume::AccountRecoveryKey key, bool replacing,
                                        parlume::CancellationToken token = {});
    // On a device without an account: fetches the backup from the enrolment relay, opens it with
    // the typed key, registers a token of this device's own and installs the account.
    // MessagingError invalidRecoveryKey for a wrong key, invalidResponse for a backup of another
    // account (before any credential is registered).
    QCoro::Task<void> restoreAccount(QString recoveryKey, parlume::CancellationToken token = {});

    // Installs an account transfer opened by the linking sheet as a pending link: this device takes
    // the account's key; no settings are published until resumeDeviceLink() finishes the link.
    // `owner` is the account the relay named for the link, `token` this device's own token for the
    // link's relay.
    QCoro::Task<void> beginDeviceLink(QByteArray transfer, parlume::DeviceLink link, QUuid owner, QString token);
    // Finishes a pending link; nothing to do without one. When the relay reports the link gone
    // (410) but still accepts this device's token, the account is installed all the same; when it
    // refuses the token, the device returns to enrolment and MessagingError relayStatus(410) is
    // thrown.
    QCoro::Task<void> resumeDeviceLink(parlume::CancellationToken token = {});

    const std::map<QUuid, parlume::DeviceProfile>& contactProfiles() const { return contactProfiles_; }
    QCoro::Task<void> refreshOwnProfile(parlume::CancellationToken token = {});
    // Never fails: a 403 forgets the contact's profile, other failures change nothing.
    QCoro::Task<void> refreshProfile(QUuid contact, parlume::CancellationToken token = {});
    QCoro::Task<void> forgetProfile(QUuid contact);
    // Absent fields stay as they are on the relay.
    QCoro::Task<void> saveProfile(parlume::FriendsProfileUpdate fields);
    // A JPEG replaces the photo; none removes it.
    QCoro::Task<void> saveAvatar(std::optional<QByteArray> jpeg);
    // The name a contact is shown under everywhere.
    QString profileName(const parlume::ConversationSettings::Contact& contact) const;
    QCoro::Task<void> savePresence(parlume::ProfilePresence presence);
    // Lets the contact see this account's focus status (or stops it), then refreshes the own
    // profile; a failure of that refresh is not this operation's.
    QCoro::Task<void> setFocusSharing(bool share, QUuid contact);
    // Records the own profile in the offline history when `configuration` is still the account's.
    QCoro::Task<void> cacheOwnProfile(parlume::DeviceProfile profile, parlume::RelayConfiguration configuration);

    // ===== Contacts and groups ===========================================================    // The social half: friends and requests, groups and their private titles, the presentation
    // records' changes, names and avatars, and mutes, kept current by two loops that sleep on the
    // relay events.

    using Contact = parlume::ConversationSettings::Contact;
    using MuteMap = parlume::ConversationMuteClient::MuteMap;
    enum class BubbleComponent {
        outgoing,
        incoming,
        text
    };

    const std::set<QUuid>& respondingToFriendRequests() const { return respondingToFriendRequests_; }
    const std::map<QUuid, parlume::DeviceProfile>& groupProfiles() const { return groupProfiles_; }
    // Replaces (or, with none, removes) one contact's profile; the profile task's way in.
    void setContactProfile(const QUuid& contact, std::optional<parlume::DeviceProfile> profile);
    // Replaces the members' profiles as a whole.
    void setGroupProfiles(std::map<QUuid, parlume::DeviceProfile> profiles);
    const std::map<QUuid, std::vector<PrivateMeetingNote>>& privateMeetingNotes() const { return privateMeetingNotes_; }
    // Keeps a call's notes for `conversation` on this device, in memory only, for `lifetime`
    // measured on the continuous clock from now.
    void addPrivateMeetingNote(const QString& text, const QUuid& conversation, parlume::MessageLifetime lifetime);

    // ----- Presentation record changes ----------------------------------------------------------
    // Each does nothing without settings; otherwise changes the record of the current account (a
    // default one is made first) and stores every record at once. No conversation = broadcast.

    void togglePinned(const std::optional<QUuid>& conversation);
    // Archiving unpins unless `pinned` says otherwise; un-archiving keeps the pin unless told.
    void setArchived(bool archived, std::optional<bool> pinned, const std::optional<QUuid>& conversation);
    void markUnread(const std::optional<QUuid>& conversation) { setManuallyUnread(true, conversation); }
    void clearUnreadMark(const std::optional<QUuid>& conversation) { setManuallyUnread(std::nullopt, conversation); }
    void setManuallyUnread(std::optional<bool> unread, const std::optional<QUuid>& conversation);
    // Stored as given, an empty title included; none clears it.
    void setCustomTitle(std::optional<QString> title, const std::optional<QUuid>& conversation);
    void setWallpaper(std::optional<QString> wallpaper, const std::optional<QUuid>& conversation,
                      bool resetBubbleColors = false);
    // Clamped into 0 to 1; not-a-number is 0.
    void setWallpaperTransparency(std::optional<double> transparency, const std::optional<QUuid>& conversation);
    void setBubbleColors(std::optional<ChatBubbleColors> colors, const std::optional<QUuid>& conversation);
    // Clearing the last colour left clears the colours.
    void setBubbleColor(std::optional<int> color, BubbleComponent component, const std::optional<QUuid>& conversation);
    // Hidden and unpinned, unarchived and not marked unread; the cut-off never moves back.
    void markRemoved(const std::optional<QUuid>& conversation, std::int64_t through, std::int64_t at);
    void markCreated(const std::optional<QUuid>& conversation);
    void updatePresentation(const std::optional<QUuid>& conversation,
                            const std::function<void(ChatPresentation&)>& change);
    // Shows a hidden or marked conversation again; writes nothing otherwise.
    void revealConversation(const QUuid& conversation);
    // A second report of the same call changes nothing.
    void recordCall(const QUuid& call, const QUuid& conversation);

    // ----- Names, avatars and contact lists -----------------------------------------------------

    std::optional<QString> participantName(const QUuid& id) const;
    // The participant's name (else `fallbackName`) and the pseudonym of its contact profile, else
    // of its group profile.
    ComposerMention mention(const QUuid& id, const QString& fallbackName) const;
    // Never empty: "Auteur inconnu" when no source names the author.
    QString authorName(const QUuid& author) const;
    std::optional<QByteArray> avatar(const QUuid& id) const;
    std::optional<QByteArray> ownAvatar() const;
    std::optional<QString> ownDisplayName() const;
    // The contacts not stopped, sorted by shown name (stable).
    std::vector<Contact> activeContacts() const;
    // One of them, found without sorting the others.
    std::optional<Contact> activeContact(const QUuid& id) const;
    bool contactPrecedes(const Contact& first, const Contact& second) const;
    // The contact's profile name, else its cached identity's, else its stored name, else its id.

    static inline const QString unknownAuthorText = QStringLiteral("Auteur inconnu");

    // ----- Groups -------------------------------------------------------------------------------

    // Fetches, opens, sorts and publishes the account's groups, cleans up after the lost ones and
    // reconciles the private titles. Throws the client's or the fetch's error only.
    QCoro::Task<void> refreshGroups(parlume::CancellationToken token = {});

    // ----- Friends ------------------------------------------------------------------------------

    QCoro::Task<QUrl> createInvitationLink(QString name);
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

    // ----- Mutes --------------------------------------------------------------------------------

    const MuteMap& conversationMutes() const { return conversationMutes_; }
    bool changingMute() const { return muteChangesRunning_ > 0; }
    const std::optional<QString>& muteScope() const { return muteScope_; }
    // "conversation-mutes.v1.", the relay's alias, ".", this device's id in upper case.
    static QString conversationMutesKey(const parlume::RelayConfiguration& configuration);
    // Absent when not muted at `at`; 0 for a mute without end; else its end in Unix seconds.
    std::optional<std::int64_t> mutedUntil(const std::optional<QUuid>& conversation, const QDateTime& at) const;
    // Sends one change (no seconds: unmute). A change made while another is on its way is sent
    // after it. Throws the client's error; nothing local changes then.
    QCoro::Task<void> setMute(std::optional<std::int64_t> seconds, std::optional<QUuid> conversation);
    void storeMutes(MuteMap mutes, const QString& key);

    // ----- Loops --------------------------------------------------------------------------------

    // Keeps the friend status, the contact book and the groups current; ends when cancelled.
    QCoro::Task<void> watchDirectory(parlume::CancellationToken token = {});
    // Keeps the mutes of `configuration` current; ends when cancelled, when the account changes,
    // or on a relay without mutes (404).
    QCoro::Task<void> watchMutes(std::optional<parlume::RelayConfiguration> configuration,
                                 parlume::CancellationToken token = {});

    // ===== Profiles, group commands, enrolment and shared appearance =============================
    // ----- Profiles and presence -----------------------------------------------------------------
    // The profile and presence task: the own, contact and group-member profiles kept current in
    // refresh cycles, batched while the relay offers it, and this device's client report.

    using ProfileTarget = parlume::FriendsClient::ProfileTarget;
    using ProfileAnswer = std::map<ProfileTarget, parlume::FriendsClient::ProfileDelta>;
    using ProfileRevisions = std::map<ProfileTarget, QString>;
    // A group member as a cycle asks for it: (member, group).
    using MemberTarget = std::pair<QUuid, QUuid>;
    using ClientReportSource = std::function<std::optional<parlume::ProfileClient>()>;

    // True while the application is active; becoming active signals "profiles" once.
    bool clientReportingActive() const { return clientReportingActive_; }
    void setClientReportingActive(bool active);
    // Where the task takes its client report; this device's own report when none is set.
    void setClientReportSource(ClientReportSource source) { clientReportSource_ = std::move(source); }

    // Runs until cancelled or until the account's relay configuration changes; never throws.
    QCoro::Task<void> watchProfiles(parlume::CancellationToken token = {});
    // Seconds until the next cycle, possibly infinite. `reportDue` none = long past.
    double cycleInterval(std::optional<parlume::ContinuousClock::Instant> reportDue, bool hasClientReport,
                         bool requestFailed) const;
    // Waits `interval` seconds or until "profiles" moves past `after`; meanwhile refreshes, one by
    // one, the contacts whose camera or microphone marks are about to run out. Never throws.
    QCoro::Task<void> waitForNextCycle(std::map<RelayEvents::Topic, std::int64_t> after,
                                       parlume::RelayConfiguration configuration, double interval,
                                       parlume::CancellationToken token = {});
    // Applies one batched answer to the own, contact and member profiles and the offline history.
    QCoro::Task<void> applyProfileDeltas(ProfileAnswer answer, std::vector<QUuid> contacts,
                                         std::vector<MemberTarget> members, parlume::RelayConfiguration configuration,
                                         parlume::CancellationToken token = {});
    // The revisions an answer gives for the next batched request.
    static ProfileRevisions knownRevisions(const ProfileAnswer& answer);
    // The people a cycle asks for: the contacts not stopped, in the settings' order; the members
    // of the accepted groups, once per group, without this device and the stopped.
    std::vector<QUuid> profileContacts() const;
    std::vector<MemberTarget> profileMembers(const parlume::RelayConfiguration& configuration) const;
    // Every target of a cycle with the revision last seen for it, or the empty text.
    ProfileRevisions profileRequests(const std::vector<QUuid>& contacts, const std::vector<MemberTarget>& members,
                                     const ProfileRevisions& known, bool includeOwn) const;

    // ----- Enrolment ---------------------------------------------------------------------------

    // Registers the account's pseudonym in the relay's directory. On an installation without
    // settings it also makes the account: the device credentials for the wanted relay (the
    // invitation's, else `relay`, else the enrolment relay) are kept in the secret store item
    // "directory-enrollment" until a registration succeeds, so that every attempt sends the same
    // ones; then the settings are made and saved. With settings, an invitation or relay of another
    // relay is MessagingError invitationRelayMismatch before anything is touched; without identity
    // or during a device link, invalidConfiguration. Relay refusals are passed on (409:
    // pseudoUnavailable); CancelledError when cancelled or the device key changed meanwhile.
    QCoro::Task<void> enroll(QString pseudo, std::optional<parlume::FriendInvitationLink> invitation = std::nullopt,
                             std::optional<QString> relay = std::nullopt,
                             std::optional<QString> displayName = std::nullopt,
                             std::optional<QByteArray> avatar = std::nullopt, parlume::CancellationToken token = {});

    // ----- Group commands ------------------------------------------------------------------------
    // Each throws the group client's error unchanged; MessagingError invalidGroup without settings,
    // identity, or (where a group is named) an accepted group of that id.

    // Creates the group with this account first and the contacts after it (1 to 7 of them), marks
    // its creation and refreshes the groups. Invalid content fails before anything is sent.
    QCoro::Task<QUuid> createGroup(QUuid id, QString title, std::vector<Contact> members);
    // Runs `operation` with a client of the account and this device's identity, then refreshes
    // the groups.
    QCoro::Task<void>
    withGroupClient(std::function<QCoro::Task<void>(parlume::GroupClient, parlume::DeviceIdentity)> operation);
    // Adds the contact to the group, for the given time or for good. A contact already a temporary
    // member is left as it is, without a request.
    QCoro::Task<void> changeMembership(Contact contact, QUuid group,
                                       std::optional<parlume::GroupTemporaryMembership> membership);
    // The account's own title of the group (none removes it), kept sealed on the relay; the local
    // custom title follows only a newer revision. CancelledError when the account changed meanwhile.
    QCoro::Task<void> setGroupTitle(std::optional<QString> title, QUuid group);
    // Hides the conversation up to its latest sequence (the group's snapshot, else the inbox
    // cursor) and cuts its archived thread there. MessagingError invalidConfiguration without
    // settings or when the account changed meanwhile.
    QCoro::Task<void> removeConversation(QUuid conversation);
    // Forgets a group on this device: listed no more, its thread revoked and removed, its images
    // forgotten. Never fails.
    QCoro::Task<void> removeGroup(QUuid group);

    // ----- Shared appearance ---------------------------------------------------------------------
    // The wallpaper, its transparency and the bubble colours that the members of a conversation
    // share: this device's changes sent after a pause of 280 ms on the continuous clock, the
    // others' applied to the conversation on screen unless a change of this device waits.

    static inline const QString appearanceErrorText =
        QStringLiteral("Impossible de synchroniser l’apparence. Réessaie.");
    // The last failed send of each conversation.
    const std::map<QUuid, QString>& appearanceErrors() const { return appearanceErrors_; }
    // Where custom wallpapers are kept: "Wallpapers" in the application's data folder unless set.
    void setWallpaperFolder(QString folder) { wallpaperFolder_ = std::move(folder); }
    QString wallpaperFolder() const;
    // The client of an accepted group, else of a contact not stopped; MessagingError
    // invalidConfiguration otherwise.
    parlume::ConversationAppearanceClient appearanceClient(const QUuid& conversation) const;
    // Called after the record's appearance changed: sends it once the changes pause.
    void syncAppearance(const QUuid& conversation);
    // Whether a change of the conversation's appearance waits or is being sent.
    bool syncingAppearance(const QUuid& conversation) const;
    // Applies what the other members share, on every "directory" signal; ends when cancelled.
    QCoro::Task<void> watchAppearances(QUuid conversation, parlume::CancellationToken token = {});
    // A received appearance into the record, clamped; a received picture must pass the JPEG
    // checks (MessagingError invalidFile), and then nothing changes.
    void applySharedAppearance(const parlume::SharedAppearance& appearance, const QUuid& conversation,
                               const QUuid& revision, const QString& key);

    // ===== End of profiles, group commands, enrolment and shared appearance ======================

    // ===== End of contacts and groups ===========================================================

    // ----- Conversation models -----------------------------------------------------------------

    // The one model of a contact's conversation: the cached one while the relay configuration it
    // was built with (address, device, token, the contact's id and key) still holds, else a new one
    // that replaces it. None without settings or identity, or when the contact's key is invalid
    // (the registry is then left as it was).
    std::shared_ptr<ConversationModel> model(const parlume::ConversationSettings::Contact& contact);
    // Yields the open offline history only while this directory exists and its settings still have
    // the relay configuration of `settings`: a model built for older credentials gets none.
    std::function<std::shared_ptr<OfflineHistory>()> historyProvider(const parlume::ConversationSettings& settings);
    // Forgets every model (access refused, sign-out); holders keep theirs, without history.
    void clearModels() { models_.clear(); }
    const std::map<QUuid, std::shared_ptr<ConversationModel>>& models() const { return models_; }
    // Makes the model of an active contact ahead of use, unless one is held already, and lets it
    // drop what expired. Ends quietly without settings, contact or model. The model is registered
    // before anything suspends, so a second call for the same peer does nothing.
    QCoro::Task<void> preloadModel(QUuid peer);
    // Settles every send a former run left in the offline history's outbox, conversation opened or
    // not: each active contact's model with a record follows the relay until its stored copy was
    // found or it was posted again (ConversationModel::settleOutbox). Ends when all are settled or
    // `token` fires; never fails.
    QCoro::Task<void> settleOutboxes(parlume::CancellationToken token);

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
    // Contacts and groups.
    void respondingToFriendRequestsChanged();
    void contactProfilesChanged();
    void groupProfilesChanged();
    void conversationMutesChanged();
    void changingMuteChanged();
    void privateMeetingNotesChanged();
    // Shared appearance.
    void appearanceErrorsChanged();

private:
    struct Erasure;

    QCoro::Task<void> loadAccountNow();
    QCoro::Task<std::shared_ptr<OfflineHistoryStore>> openHistoryNow(bool createKey);
    // Returns whether every removal from the secret store succeeded.
    QCoro::Task<bool> closeHistoryNow(bool erase, std::optional<parlume::RelayConfiguration> account,
                                      std::optional<parlume::DeviceIdentity> identity);
    QCoro::Task<void> startLinkedAccountNow();
    QCoro::Task<void> waitForErasures();
    void startErasure(std::shared_ptr<OfflineHistoryStore> history);
    void clearAccountCaches();
    QCoro::Task<void> cleanUpExpiredGroups(std::set<QUuid> groups, std::shared_ptr<OfflineHistoryStore> history);

    void setConnectionError(std::optional<QString> text);
    void setSetupConnectionError(std::optional<QString> text);
    void setSetupCredentialRejected(bool rejected);
    void setOfflineDirectory(std::optional<OfflineHistoryStore::Directory> directory);
    void setCachedIdentities(ProfileIdentities identities);
    // Publishes the derived properties when they changed.
    void derivedMayHaveChanged();
    QDateTime now() const;

    // Contacts and groups.
    // Whether the settings still carry this relay configuration (all six fields).
    bool sameAccount(const parlume::RelayConfiguration& configuration) const;
    void changePresentation(const std::optional<QUuid>& conversation,
                            const std::function<void(ChatPresentation&)>& change);
    void storePresentations();
    std::optional<QString> groupMemberName(const QUuid& id) const;
    const parlume::DeviceProfile* profileOf(const QUuid& id) const;
    void setResponding(const QUuid& invitation, bool responding);
    QCoro::Task<void> reconcileTitles(std::vector<parlume::GroupDirectoryEntry> entries,
                                      parlume::RelayConfiguration start, parlume::GroupClient client,
                                      parlume::CancellationToken token);
    QCoro::Task<void> sendMute(std::optional<std::int64_t> seconds, QString chat);
    // The invitation links this account created and nobody has completed yet, kept per device.
    QString invitationLinksKey() const;
    // Records the claimant of each completed link of this account as a pending contact, with the
    // key the relay checked against the link's secret, so that the inviter gets the contact too.
    void adoptClaimedLinks(parlume::ConversationSettings& settings, const parlume::FriendStatus& status);

    Environment environment_;
    // The histories in the user's data folder, when the environment names no provider.
    std::unique_ptr<OfflineHistoryProvider> ownHistories_;
    parlume::SettingsStore& settingsStore_;
    parlume::ContinuousClock& clock_;
    AccountKeychain keychain_;
    parlume::SerialExecutor operations_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    RelayEvents* relayEvents_ = nullptr;
    std::optional<parlume::ConversationSettings> settings_;
    std::optional<parlume::DeviceIdentity> identity_;
    std::optional<QString> connectionError_;
    std::optional<QString> setupConnectionError_;
    bool setupCredentialRejected_ = false;
    std::optional<parlume::FriendStatus> friendStatus_;
    std::set<QUuid> respondingToFriendRequests_;
    std::optional<parlume::DeviceProfile> ownProfile_;
    std::map<QUuid, parlume::DeviceProfile> contactProfiles_;
    std::map<QUuid, parlume::DeviceProfile> groupProfiles_;
    bool groupsLoaded_ = false;
    std::vector<VerifiedGroup> groups_;
    std::optional<OfflineHistoryStore::Directory> offlineDirectory_;
    ProfileIdentities cachedIdentities_;
    std::int64_t identitiesRevision_ = 0;
    std::shared_ptr<OfflineHistoryStore> offlineHistory_;
    // Erasures of this run still running, and the key names of every archive this run erased.
    std::vector<std::shared_ptr<Erasure>> erasures_;
    std::set<QString> erasedKeyNames_;
    std::shared_ptr<parlume::CancellationSource> groupAccessTask_;
    ChatPresentations chatPresentations_;
    std::optional<LinkedAccount> linkedAccount_;

    // ----- Account operations that reach the relay ----------------------------------------------
    // MessagingError invalidConfiguration.
    [[noreturn]] static void invalidConfiguration();
    // The frame of every change of the own profile: the request made with a client of the
    // account's relay, its answer published (and cached with `cache`) while the account is the
    // same. MessagingError invalidConfiguration without settings.
    QCoro::Task<void>
    changeOwnProfile(std::function<QCoro::Task<parlume::DeviceProfile>(parlume::FriendsClient)> request, bool cache);
    QCoro::Task<void> saveSettingsNow(parlume::ConversationSettings settings);
    // Applies `change` to the current settings and saves them, in one turn of the secret-store
    // operations, when they still carry `account`; returns whether anything was saved.
    QCoro::Task<bool> saveSettingsFor(parlume::RelayConfiguration account,
                                      std::function<void(parlume::ConversationSettings&)> change);
    QCoro::Task<void> retireAccountNow(parlume::ConversationSettings captured);
    // Drops what depended on the account's access: the conversation models and the groups.
    void dropAccountAccess();
    void setContactProfiles(std::map<QUuid, parlume::DeviceProfile> profiles);
    QCoro::Task<void> commitDeviceLink(LinkedAccount read);
    QCoro::Task<void> fallBackToEnrollment(LinkedAccount read);

    // Contacts and groups.
    std::map<QUuid, std::vector<PrivateMeetingNote>> privateMeetingNotes_;
    // The removal of each private meeting note, by note id.
    std::map<QUuid, std::shared_ptr<parlume::CancellationSource>> meetingNoteExpiry_;
    void expireMeetingNote(const QUuid& conversation, const QUuid& note);
    static QCoro::Task<void> removeMeetingNoteLater(QPointer<ConversationDirectory> directory,
                                                    parlume::ContinuousClock& clock,
                                                    parlume::ContinuousClock::Duration lifetime, QUuid conversation,
                                                    QUuid note, parlume::CancellationToken token);
    std::map<QString, std::int64_t> groupTitleRevisions_;
    // Groups the relay lists as accepted that did not open here: not shown, but not lost either.
    std::set<QUuid> unopenedGroups_;
    MuteMap conversationMutes_;
    std::optional<QString> muteScope_;
    int muteRevision_ = 0;
    int muteChangesRunning_ = 0;
    parlume::SerialExecutor muteChanges_;
    // ===== Profiles, group commands, enrolment and shared appearance (private) ===================
    // Shared appearance, by presentation key but the errors (by conversation).
    std::map<QString, QUuid> appearanceRevisions_;
    std::map<QString, std::int64_t> appearanceGenerations_;
    std::map<QString, std::shared_ptr<parlume::CancellationSource>> appearanceWrites_;
    std::map<QUuid, QString> appearanceErrors_;
    QString wallpaperFolder_;
    static QCoro::Task<void> writeAppearance(QPointer<ConversationDirectory> directory, QString key, QUuid conversation,
                                             parlume::DeviceIdentity identity,
                                             std::shared_ptr<parlume::CancellationSource> writer);
    void setAppearanceError(const QUuid& conversation, std::optional<QString> text);
    // The received values into the record, with the wallpaper already worked out (and stored).
    void applyReceivedAppearance(const parlume::SharedAppearance& appearance, const std::optional<QString>& wallpaper,
                                 const QUuid& conversation, const QUuid& revision, const QString& key);
    // Cancels the writers and forgets the revisions, generations and errors.
    void resetAppearanceSync();

    // Profiles and presence.
    bool clientReportingActive_ = false;
    ClientReportSource clientReportSource_;
    // One pass over the contacts and members with a request each; none when the run must end,
    // else whether a request failed for a passing reason.
    QCoro::Task<std::optional<bool>> refreshProfilesSingly(std::vector<QUuid> contacts,
                                                           std::vector<MemberTarget> members,
                                                           parlume::RelayConfiguration configuration,
                                                           parlume::FriendsClient client,
                                                           parlume::CancellationToken token);
    // ===== End of profiles, group commands, enrolment and shared appearance (private) ============

    // The conversation models, by contact.
    std::map<QUuid, std::shared_ptr<ConversationModel>> models_;

    int loads_ = 0;
    bool lastNeedsOnboarding_ = true;
    std::optional<QString> lastOwnPseudo_;
};

} // namespace zelvo
