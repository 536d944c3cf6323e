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
// slice in a part made over it (its header says what the slice does), and the directory hands out
// the context and the parts: callers reach the part they use (`directory.names().profileName(c)`).
// Its signals repeat those of the context and the parts.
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

    // ----- The account's state, as the views read it --------------------------------------------

    bool configured() const { return context_.settings().has_value(); }
    bool loading() const { return storedAccount_.loading(); }
    bool setupCredentialRejected() const { return context_.setupCredentialRejected(); }
    bool needsOnboarding() const { return context_.needsOnboarding(); }
    QString connectionErrorText() const { return context_.connectionError().value_or(QString()); }
    QString setupConnectionErrorText() const { return context_.setupConnectionError().value_or(QString()); }
    QString ownPseudoText() const { return context_.ownPseudo().value_or(QString()); }

    // ----- The parts: callers reach the part of the job they do -------------------------------

    // The account's settings, identity, connection errors, friend status, groups, own profile and
    // the services the parts share.
    DirectoryContext& context() { return context_; }
    const DirectoryContext& context() const { return context_; }
    // Loading, saving and changing the stored account.
    StoredAccount& storedAccount() { return storedAccount_; }
    AccountSignOut& signOut() { return signOut_; }
    AccountAccess& access() { return access_; }
    DeviceLinking& linking() { return linking_; }
    const DeviceLinking& linking() const { return linking_; }
    AccountEnrollment& enrollment() { return enrollment_; }
    AccountHistory& history() { return history_; }
    const AccountHistory& history() const { return history_; }
    // Fetching and verifying the account's groups.
    DirectoryGroups& groupSync() { return groups_; }
    GroupCommands& groupCommands() { return groupCommands_; }
    FriendRequests& friendRequests() { return friends_; }
    const FriendRequests& friendRequests() const { return friends_; }
    ContactProfiles& profiles() { return profiles_; }
    const ContactProfiles& profiles() const { return profiles_; }
    ProfileTask& profileTask() { return profileTask_; }
    const ProfileTask& profileTask() const { return profileTask_; }
    const ParticipantNames& names() const { return names_; }
    ConversationPresentations& presentations() { return presentations_; }
    const ConversationPresentations& presentations() const { return presentations_; }
    SharedAppearances& appearances() { return appearances_; }
    const SharedAppearances& appearances() const { return appearances_; }
    ConversationMutes& mutes() { return mutes_; }
    const ConversationMutes& mutes() const { return mutes_; }
    PrivateMeetingNotes& meetingNotes() { return meetingNotes_; }
    const PrivateMeetingNotes& meetingNotes() const { return meetingNotes_; }
    ConversationModels& conversationModels() { return models_; }
    const ConversationModels& conversationModels() const { return models_; }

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
