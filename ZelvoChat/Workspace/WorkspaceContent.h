#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "ZelvoChat/Account/ChatPresentation.h"
#include "ZelvoChat/Calls/ConversationCallButtons.h"
#include "ZelvoChat/ChatPresentation/ConversationMenuEntry.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"
#include "ZelvoChat/Platform/ChatAppearance.h"
#include "ZelvoChat/Preferences/PreferencesModel.h"
#include "ZelvoChat/Security/ConversationSecurity.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/WorkspaceOnboarding.h"
#include "ZelvoChat/Workspace/WorkspaceRowMenu.h"
#include "ZelvoChat/Workspace/WorkspaceServices.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class ConversationSecurityWatch;

class ConversationDirectory;
class ConversationModel;

// The content of the workspace root: whether the onboarding or the workspace shows, what the
// workspace layout gets, the detail column (the pane of the selected conversation, the empty
// placeholder and the side panel over the pane), the direct conversation settings, the row menus
// and the preferences pane. Every decision is made here; the views' own models hand the results
// to QML as typed values.
//
// Owned by the root and living on the main thread. It keeps one state of its own, the contacts
// whose call this device is asking to join; everything else is read from the root and the
// directory each time it is asked.
class WorkspaceContent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace content belongs to the workspace root")
    Q_PROPERTY(bool showsPane READ showsPane NOTIFY columnChanged)
    Q_PROPERTY(bool paneCovered READ paneCovered NOTIFY columnChanged)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY columnChanged)
    Q_PROPERTY(bool showsSecondaryPanel READ showsSecondaryPanel NOTIFY columnChanged)
    Q_PROPERTY(bool radioAvailable READ radioAvailable NOTIFY columnChanged)
    // The side panel shows a contact's profile.
    Q_PROPERTY(bool showsContactProfile READ showsContactProfile NOTIFY columnChanged)
    Q_PROPERTY(bool offersAssistant READ offersAssistant NOTIFY contentChanged)
    Q_PROPERTY(int focusReleases READ focusReleases NOTIFY focusReleasesChanged)
    Q_PROPERTY(zelvo::WorkspaceRowMenu* rowMenu READ rowMenu CONSTANT)
    Q_PROPERTY(zelvo::WorkspaceOnboarding* onboarding READ onboarding CONSTANT)

public:
    using Contact = parlume::ConversationSettings::Contact;
    using ActiveCall = parlume::FriendStatus::ActiveCall;

    static inline const QString unavailableConversationTitle = QStringLiteral("Conversation indisponible");
    static inline const QString unavailableConversationSymbol = QStringLiteral("bubble.left");
    static inline const QString joinRequestFailedText =
        QStringLiteral("Impossible d’envoyer la demande. L’appel a peut-être pris fin.");
    static inline const QString ownNameFallback = QStringLiteral("Toi");
    // A person in a friend's call whom the user does not know and the relay does not name.
    static inline const QString unnamedParticipantText = QStringLiteral("quelqu’un");
    static inline const QString contactProfileTitle = QStringLiteral("Profil du contact");
    static inline const QString panelBackText = QStringLiteral("Retour");

    // ----- Detail host ------------------------------------------------------------------------

    // One participant of a conversation's security presentation.
    struct SecurityMember {
        QUuid id;
        QString name;
        QString key;
        bool operator==(const SecurityMember&) const = default;
    };

    // What the detail column shows for one selected conversation, with every input of its pane.
    struct Detail {
        enum class Kind {
            group,
            direct,
            unavailable,
        };
        Kind kind = Kind::unavailable;
        QUuid chat;
        // The group pane.
        std::optional<VerifiedGroup> group;
        // The direct pane.
        std::optional<Contact> contact;
        std::shared_ptr<ConversationModel> model;
        bool stopped = false;
        std::optional<parlume::DeviceProfile> profile;
        ChatPresentation presentation;
        // The pane's title, its contact name and the header's title alike; the placeholder's text
        // for an unavailable conversation.
        QString title;
        // The placeholder's symbol.
        QString symbol;
        QString ownName;
        std::optional<ActiveCall> activeCall;
        std::optional<QString> participants;
        bool joinRequested = false;
        bool canRequestJoin = false;
        // The avatar badge and the wizz, call-back and call buttons: none for a stopped contact.
        bool showsConversationActions = false;
        ConversationCallButtons callButtons;
        std::optional<std::int64_t> carPlayUntil;
        std::vector<SecurityMember> members;
        // What the user decided about the contact's key, as the header's band shows it.
        ConversationSecurity::Level securityLevel = ConversationSecurity::Level::review;
    };

    // ----- Side panel ---------------------------------------------------------------------------

    struct Panel {
        enum class Kind {
            // No panel, or a settings panel with nothing to show.
            none,
            newChat,
            appearance,
            contactProfile,
            // A contact-profile panel whose contact is gone: only the back button.
            contactProfileGone,
            groupSettings,
            directSettings,
        };
        Kind kind = Kind::none;
        QUuid id;
        std::optional<VerifiedGroup> group;
        std::optional<Contact> contact;
        // The back button's text: the profile's title for a contact that is gone.
        QString backTitle = panelBackText;
    };

    // The two conversation actions handed to the settings of a conversation: archive switches its
    // archived mark, deleteHistory removes it from the list (and can fail).
    struct ConversationSettingsActions {
        std::function<void()> archive;
        std::function<QCoro::Task<void>()> deleteHistory;
    };

    // ----- Direct conversation settings -----------------------------------------------------

    struct DirectSettings {
        QUuid id;
        bool active = false;
        std::optional<parlume::DeviceProfile> profile;
        QString name;
        // "@" and the pseudonym, when the profile has one.
        std::optional<QString> handleLine;
        // "Conversation": the lifetime of ephemeral messages, over this model.
        std::shared_ptr<ConversationModel> durationModel;
        // "Confidentialité et sécurité".
        bool showsKeyVerification = false;
        bool showsSharingDetails = false;
        SecurityMember member;
        ConversationSettingsActions actions;
    };

    // ----- Row menu -----------------------------------------------------------------------------

    using MenuEntry = ConversationMenuEntry;

    // ----- Preferences pane ---------------------------------------------------------------------

    // The pane's own model holds the keys.
    using Preferences = PreferencesModel::Preferences;

    WorkspaceContent(ConversationList& root, WorkspaceServices services, QObject* parent = nullptr);
    ~WorkspaceContent() override;

    // ----- Root content -------------------------------------------------------------------------

    // The onboarding while the account needs it, and the sign-out inset under it.
    WorkspaceOnboarding* onboarding() const { return onboarding_; }

    // ----- Workspace layout ---------------------------------------------------------------------

    Q_INVOKABLE void openPreferences();
    // The preferences' way back to the workspace.
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void addFriend();
    Q_INVOKABLE void openProfile();
    bool offersAssistant() const { return services_.assistantClient && services_.assistantClient(); }
    // What the workspace was given: the advisory catalogue every security level of the workspace
    // rates systems against, the update facade the preferences call.
    const WorkspaceServices& services() const { return services_; }
    Q_INVOKABLE void openAssistant();
    Q_INVOKABLE void newChat();
    // The call banner's way back to the conversation: the workspace window comes forward.
    Q_INVOKABLE void returnToChat();
    std::optional<QUuid> activeCallChat() const;
    // A group row has options only once the group is accepted.
    bool offersGroupOptions(const QUuid& group) const;

    // ----- Detail column ------------------------------------------------------------------------

    bool showsPane() const;
    // A side panel hides the pane without removing it: invisible, disabled, out of accessibility.
    bool paneCovered() const;
    bool showsPlaceholder() const;
    bool showsSecondaryPanel() const;
    bool radioAvailable() const;
    int focusReleases() const { return focusReleases_; }

    // ----- Detail host --------------------------------------------------------------------------

    Detail conversationDetail(const QUuid& chat) const;
    std::optional<QString> callParticipantsText(const std::optional<ActiveCall>& call) const;
    const std::set<QUuid>& requestingCallJoin() const { return requestingCallJoin_; }
    // Asks once to join the contact's running call; a failure shows in the workspace alert.
    void requestCallJoin(const QUuid& chat);
    void startCall(const Contact& contact, bool camera);
    // The same for the contact of a direct conversation; nothing for one that is not a contact.
    void startCall(const QUuid& chat, bool camera);

    // ----- Side panel ---------------------------------------------------------------------------

    Panel panelContent() const;
    // Appearance and contact profile go back to the settings of their conversation.
    Q_INVOKABLE void panelBack();
    // The rows of the direct settings.
    void openAppearance(const QUuid& chat);
    void openContactProfile(const QUuid& chat);
    bool showsContactProfile() const { return panelContent().kind == Panel::Kind::contactProfile; }

    DirectSettings directSettings(const Contact& contact) const;
    ConversationSettingsActions settingsActions(const QUuid& chat) const;

    // ----- Row menu -----------------------------------------------------------------------------

    // The menu of a conversation's row and what its entries do.
    WorkspaceRowMenu* rowMenu() const { return rowMenu_; }

    // ----- Preferences --------------------------------------------------------------------------

    Preferences preferences() const { return Preferences::read(store()); }
    // Stores one of the pane's switches; any other key is refused (false) and nothing is stored.
    bool setStoredSwitch(const QString& key, bool value) { return PreferencesModel::storeSwitch(store(), key, value); }

    // ----- For the views, by the conversation's id in text ----------------------------------------

    Q_INVOKABLE void requestCallJoinFor(const QString& chat);
    Q_INVOKABLE void openSettingsFor(const QString& chat);

Q_SIGNALS:
    void contentChanged();
    void columnChanged();
    void detailChanged();
    void focusReleasesChanged();

private:
    friend class WorkspaceRowMenu;
    friend class WorkspaceOnboarding;

    void selectionChanged();
    parlume::SettingsStore& store() const;
    // The contact's profile while the contact is active (a stopped one shows none).
    std::optional<parlume::DeviceProfile> activeProfile(const QUuid& id) const;
    // The conversation's custom title, else the contact's profile name.
    QString shownTitle(const parlume::ConversationSettings::Contact& contact) const;
    std::optional<VerifiedGroup> acceptedGroupWith(const QUuid& id) const;
    bool groupClientBuilds() const;
    void reportFailure(std::exception_ptr failure);
    // Runs an action of a view; its failure lands in the workspace alert.
    QCoro::Task<void> runReported(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> sendJoinRequest(parlume::RelayConfiguration configuration, QUuid chat);

    ConversationList& root_;
    ConversationDirectory& directory_;
    WorkspaceServices services_;
    std::set<QUuid> requestingCallJoin_;
    int focusReleases_ = 0;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;
    // What moves the header's security level.
    std::unique_ptr<ConversationSecurityWatch> securityWatch_;
    WorkspaceRowMenu* rowMenu_ = nullptr;
    WorkspaceOnboarding* onboarding_ = nullptr;
};

} // namespace zelvo
