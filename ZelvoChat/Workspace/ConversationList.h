#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/RestartableTask.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Reports/MacDiagnosticReport.h"
#include "ZelvoChat/Calls/CallWindow.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Notifications/MessageNotificationNavigation.h"
#include "ZelvoChat/Platform/ConversationWindowFocus.h"
#include "ZelvoChat/Workspace/WorkspaceActivity.h"
#include "ZelvoChat/Workspace/WorkspaceCallWindows.h"
#include "ZelvoChat/Workspace/WorkspaceCovers.h"
#include "ZelvoChat/Workspace/WorkspaceCrashReports.h"
#include "ZelvoChat/Workspace/WorkspaceMessageNotice.h"
#include "ZelvoChat/Workspace/WorkspaceNavigation.h"
#include "ZelvoChat/Workspace/WorkspaceNotificationPermission.h"
#include "ZelvoChat/Workspace/WorkspacePanels.h"
#include "ZelvoChat/Workspace/WorkspaceReading.h"
#include "ZelvoChat/Workspace/WorkspaceRootContext.h"
#include "ZelvoChat/Workspace/WorkspaceServices.h"
#include "ZelvoChat/Workspace/WorkspaceSheets.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class ApplicationEvents;
class ConversationDirectory;
class InboxNotifications;
class NotificationCenter;
class WorkspaceContent;

// The root of the workspace window: it holds every decision of the window and QML only lays it
// out. It keeps the window's state and stored settings, runs the account-level tasks for the
// current account, opens conversations from notifications, deep links and call-backs, offers the
// notification permission and crash reports, shows one sheet at a time and the in-app notice,
// removes conversations and keeps the call windows in step with the call model.
//
// Main thread only. The tasks run from start() until the object goes; each is keyed on the
// account's relay configuration (none without an account), so configuring the account, signing out
// or a change of address, device or token restarts them, while other changes restart nothing.
class ConversationList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace root is made by the application object")
    Q_PROPERTY(bool configured READ configured NOTIFY configuredChanged)
    Q_PROPERTY(QString sheetName READ sheetName NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetText READ sheetText NOTIFY sheetChanged)
    Q_PROPERTY(QString contactError READ contactErrorText NOTIFY contactErrorChanged)
    Q_PROPERTY(bool errorAlertPresented READ errorAlertPresented NOTIFY contactErrorChanged)
    Q_PROPERTY(QString invitationLink READ invitationLink WRITE setInvitationLink NOTIFY invitationLinkChanged)
    // The onboarding has a friend invitation waiting for the account it sets up.
    Q_PROPERTY(bool hasStoredInvitation READ hasStoredInvitation NOTIFY invitationLinkChanged)
    Q_PROPERTY(bool showsPermissionBanner READ showsPermissionBanner NOTIFY permissionBannerChanged)
    Q_PROPERTY(QString permissionButtonText READ permissionButtonText NOTIFY permissionBannerChanged)
    Q_PROPERTY(QString emptyConversationQuote READ emptyConversationQuote CONSTANT)
    Q_PROPERTY(int wizzShake READ wizzShake NOTIFY wizzShakeChanged)
    Q_PROPERTY(QString selectedConversation READ selectedConversationText NOTIFY selectionChanged)
    // The root's content: onboarding or workspace, the detail column, panels and menus.
    Q_PROPERTY(zelvo::WorkspaceContent* content READ content CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Workspace/WorkspaceContent.h")

public:
    // ----- Records ------------------------------------------------------------------------------

    // The one modal sheet on screen (see WorkspaceSheet).
    using Sheet = WorkspaceSheet;
    // The side panel beside the conversation.
    using ChatPanel = WorkspaceChatPanel;
    // The in-app notice of a message that arrived while the application is in front.
    using MessageNotice = WorkspaceMessage;

    using Configuration = std::optional<parlume::RelayConfiguration>;

    // Task identities: a task restarts when its identity changes, field by field.
    struct NotificationNavigationScope {
        std::optional<MessageNotificationNavigation::Request> request;
        Configuration configuration;
        bool ready = false;
        bool operator==(const NotificationNavigationScope&) const = default;
    };
    struct RelayEventScope {
        Configuration configuration;
        bool foreground = true;
        bool operator==(const RelayEventScope&) const = default;
    };
    // The call the inbox shows as running: a started call of this device, with its conversation.
    using InboxCallActivity = WorkspaceCallActivity;
    struct ExternalMediaScope {
        Configuration configuration;
        bool enabled = true;
        bool operator==(const ExternalMediaScope&) const = default;
    };

    // ----- Seams --------------------------------------------------------------------------------

    // The bodies of the account-level tasks that belong to other parts of the application. Each
    // runs until its token fires; an empty one ends at once. The workspace fills the ones whose
    // owners exist (event stream, contacts and groups, mutes, pending device link, outboxes) from
    // the directory when they are left empty.
    using TaskBody = std::function<QCoro::Task<void>(Configuration, parlume::CancellationToken)>;
    struct AccountTasks {
        TaskBody watchExternalMedia; // camera and microphone use by others (none: stopped)
        std::function<QCoro::Task<void>(parlume::CancellationToken)> resumePendingDeviceLink;
        TaskBody syncAccountSounds;      // the account's sound settings
        TaskBody followRelayEvents;      // the relay's event stream
        TaskBody watchContactsAndGroups; // only with an account
        TaskBody runInbox;               // the inbox synchronisation, only with an account
        TaskBody watchConversationMutes;
        TaskBody handOverCacheAccount; // the image cache, prefetcher and transcripts
        TaskBody watchProfilesAndPresence;
        TaskBody watchCalls;
        TaskBody watchCallbackRequests; // none without an account
        // The sends a former run left unsettled, conversation opened or not; only with an account.
        TaskBody settleOutboxes;

        // The inbox synchronisation of the window's model, as the `runInbox` task body.
        static TaskBody inboxTask(InboxNotifications& inbox, ConversationDirectory& directory);
        // The call model's watch of the account's calls, as the `watchCalls` task body.
        static TaskBody callWatchTask(VideoCallModel& video, ConversationDirectory& directory);
    };

    // What the workspace asks of the inbox model; empty parts do nothing.
    struct InboxHooks {
        // Set while the inbox runs: how a received wizz brings its conversation forward.
        std::function<void(std::function<void(QUuid)>)> setOpenWizz;
        std::function<void(std::optional<QUuid> visible, bool foreground)> setVisibleConversation;
        std::function<void(QUuid conversation, std::int64_t through)> forgetConversation;
        std::function<void(QUuid notice)> dismissNotice;
        // Clears the inbox state and every delivered and pending notification (sign-out).
        std::function<void()> reset;

        // The hooks of the window's inbox model.
        static InboxHooks of(InboxNotifications& inbox);
    };

    // The steps of opening a conversation from a notification that other parts own. The three
    // catch-up stages default to the directory's own.
    struct NavigationServices {
        // The conversation of a message, none when the relay no longer knows it; throws when the
        // relay cannot be asked.
        std::function<QCoro::Task<std::optional<QUuid>>(QUuid message, parlume::RelayConfiguration,
                                                        parlume::CancellationToken)>
            conversationOfMessage;
        std::function<QCoro::Task<void>(parlume::CancellationToken)> restoreOfflineDirectory;
        std::function<QCoro::Task<void>(parlume::CancellationToken)> refreshAccount;
        std::function<QCoro::Task<void>(parlume::CancellationToken)> refreshGroups;
    };

    struct Environment {
        ConversationDirectory* directory = nullptr;
        VideoCallModel* video = nullptr;
        NotificationCenter* notifications = nullptr;
        // The application's store when none is given.
        parlume::SettingsStore* settings = nullptr;
        // The machine's continuous clock when none is given.
        parlume::ContinuousClock* clock = nullptr;
        // The shared ones when none are given.
        MessageNotificationNavigation* navigation = nullptr;
        ApplicationEvents* events = nullptr;
        // The current date (UTC); the system's when none is given.
        std::function<QDateTime()> currentDate;
        // MacDiagnosticReport::reportsDirectory() when empty.
        QString reportsDirectory;
        // Removes a conversation from the directory; throws on failure. Without it removal fails.
        std::function<QCoro::Task<void>(QUuid)> removeConversation;
        // The sequence through which a conversation was removed, when its record holds one.
        std::function<std::optional<std::int64_t>(QUuid)> removedThrough;
        AccountTasks tasks;
        InboxHooks inbox;
        NavigationServices navigationServices;
        // Whether the application is the active one now; the GUI application's state when empty.
        std::function<bool()> applicationActive;
        // A uniform index into the quotes; the system's random source when empty.
        std::function<int(int count)> randomIndex;
        // What the root's content needs of other models.
        WorkspaceServices workspace;
        // Stops the radio of the empty placeholder.
        std::function<void()> stopRadio;
    };

    static const std::array<QString, 24> emptyConversationQuotes;
    static inline const QString unavailableConversationText =
        QStringLiteral("Cette conversation n’est plus disponible.");
    static inline const QString outdatedNotificationText =
        QStringLiteral("Cette notification ne permet plus d’ouvrir la conversation.");
    static inline const QString lookupFailedText =
        QStringLiteral("Impossible de retrouver la conversation. Vérifie ta connexion et réessaie.");
    static inline const QString removalFailedText = QStringLiteral("La conversation n’a pas pu être supprimée.");
    static inline const QString unknownVerificationLinkText =
        QStringLiteral("Ce lien ne correspond à aucun contact de ton compte.");

    explicit ConversationList(Environment environment, QObject* parent = nullptr);
    ~ConversationList() override;

    // The root is shown: starts every task and reports the application's activity.
    void start();

    // ----- State --------------------------------------------------------------------------------

    bool configured() const;
    Configuration configuration() const;
    // The models the root drives, the settings store, the clock and the current date.
    const WorkspaceRootContext& context() const { return context_; }
    QString sheetName() const { return sheet_ ? Sheet::rawValue(sheet_->kind) : QString(); }
    QString sheetText() const { return sheet_ ? sheet_->text : QString(); }
    const std::optional<QUuid>& selection() const { return selection_; }
    void setSelection(std::optional<QUuid> selection);
    QString selectedConversationText() const;
    const std::optional<QString>& contactError() const { return contactError_; }
    QString contactErrorText() const { return contactError_.value_or(QString()); }
    void setContactError(std::optional<QString> text);
    bool errorAlertPresented() const { return contactError_.has_value(); }
    Q_INVOKABLE void dismissError() { setContactError(std::nullopt); }
    QString invitationLink() const { return invitationLink_; }
    void setInvitationLink(const QString& link);
    QString emptyConversationQuote() const { return emptyConversationQuote_; }
    int wizzShake() const { return wizzShake_; }
    ConversationWindowFocus& workspaceFocus() { return workspaceFocus_; }

    // ----- Parts --------------------------------------------------------------------------------

    // The one modal sheet.
    WorkspaceSheets& sheets() { return sheets_; }
    // The side panel beside the conversation.
    WorkspacePanels& panels() { return panels_; }
    // The preferences, the bug-report form and the expanded video over the conversation.
    WorkspaceCovers& covers() { return covers_; }
    // The conversation in view, told to the inbox and marked read.
    WorkspaceReading& reading() { return reading_; }
    // The application becoming active or ceasing to be.
    WorkspaceActivity& activity() { return activity_; }
    // Conversations opened from a notification, the in-app notice, a call-back, a wizz or a deep
    // link, a created conversation selected, the archived mark and a conversation's removal.
    WorkspaceNavigation& navigation() { return navigator_; }
    // The in-app notice of a message that arrived while the application is in front.
    WorkspaceMessageNotice& notice() { return notice_; }
    WorkspaceNotificationPermission& permission() { return permission_; }
    WorkspaceCrashReports& crashReports() { return crashReports_; }
    // The call window, the call error and the calls recorded in their conversations.
    WorkspaceCallWindows& callWindows() { return callWindows_; }

    // The invitation the onboarding or the profile sheet is given is waiting.
    bool hasStoredInvitation() const { return navigator_.storedInvitation().has_value(); }
    bool showsPermissionBanner() const { return permission_.showedPermissionSetup() && offersNotifications_; }
    QString permissionButtonText() const { return permission_.permissionButtonText(); }

    // ----- Sign-out -----------------------------------------------------------------------------

    // Ends the calls, replaces the account by a pending linked one, then resets the inbox and the
    // root's state, closes the call window and stops the radio. A failure of the directory is
    // thrown and leaves every state of the root as it was.
    QCoro::Task<void> signOut();

    WorkspaceContent* content() const { return content_.get(); }

Q_SIGNALS:
    void configuredChanged();
    void sheetChanged();
    void selectionChanged();
    void contactErrorChanged();
    void invitationLinkChanged();
    void permissionBannerChanged();
    void wizzShakeChanged();
    void showPreferencesChanged();
    void showBugReportChanged();
    void messageNoticeChanged();
    void chatPanelChanged();

private:
    struct Tasks;
    // The parts work on the root's state.
    friend class WorkspaceNavigation;
    friend class WorkspaceNotificationPermission;
    friend class WorkspaceCrashReports;
    friend class WorkspaceCallWindows;
    friend class WorkspaceActivity;
    friend class WorkspaceMessageNotice;
    friend class WorkspacePanels;
    friend class WorkspaceSheets;
    friend class WorkspaceReading;
    friend class WorkspaceCovers;

    void settingsChanged();
    void accountMayHaveChanged();
    void openWaitingLinks() { navigator_.openWaitingLinks(); }
    void videoChanged(const VideoCallModel::State& previous) { callWindows_.videoChanged(previous); }
    void callActivityMayHaveChanged() { callWindows_.callActivityMayHaveChanged(); }
    void updatePermissionIntroduction() { permission_.updatePermissionIntroduction(); }
    QDateTime now() const { return context_.currentDate(); }

    QCoro::Task<void> followNotificationNavigation(NotificationNavigationScope scope, parlume::CancellationToken token)
    {
        return navigator_.followNotificationNavigation(std::move(scope.request), std::move(scope.configuration),
                                                       scope.ready, std::move(token));
    }
    QCoro::Task<void> watchNotificationSettings(bool active, parlume::CancellationToken token)
    {
        return permission_.watchNotificationSettings(active, std::move(token));
    }
    QCoro::Task<void> checkForCrashReport(parlume::CancellationToken token)
    {
        return crashReports_.checkForCrashReport(std::move(token));
    }
    QCoro::Task<void> offerPermissionIntroduction(bool due, parlume::CancellationToken token)
    {
        return permission_.offerPermissionIntroduction(due, std::move(token));
    }
    QCoro::Task<void> synchroniseInbox(Configuration configuration, parlume::CancellationToken token);

    Environment environment_;
    WorkspaceRootContext context_;
    MessageNotificationNavigation& navigation_;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;

    std::optional<Sheet> sheet_;
    std::optional<QUuid> chatToRemove_;
    bool removalInProgress_ = false;
    std::optional<QString> contactError_;
    QString invitationLink_;
    bool offersNotifications_ = false;
    bool opensNotificationSettings_ = false;
    bool appIsActive_ = false;
    std::optional<QUuid> selection_;
    bool showPreferences_ = false;
    bool showBugReport_ = false;
    bool videoExpanded_ = false;
    std::optional<parlume::MacDiagnosticReport::Found> pendingCrash_;
    std::optional<parlume::MacDiagnosticReport> detectedCrash_;
    QString emptyConversationQuote_;
    std::unique_ptr<CallWindow> callWindow_;
    bool activeClassicVideo_ = false;
    std::optional<ChatPanel> chatPanel_;
    ConversationWindowFocus workspaceFocus_;
    int wizzShake_ = 0;
    bool reduceWizzMotion_ = false;
    std::optional<MessageNotice> messageNotice_;
    std::optional<InboxCallActivity> lastCallActivity_;
    bool started_ = false;
    // Links given while the account loads.
    QStringList waitingLinks_;

    WorkspaceNavigation navigator_{*this};
    WorkspaceNotificationPermission permission_{*this};
    WorkspaceCrashReports crashReports_{*this};
    WorkspaceCallWindows callWindows_{*this};
    WorkspaceActivity activity_{*this};
    WorkspaceMessageNotice notice_{*this};
    WorkspacePanels panels_{*this};
    WorkspaceSheets sheets_{*this};
    WorkspaceReading reading_{*this};
    WorkspaceCovers covers_{*this};
    std::unique_ptr<Tasks> tasks_;
    std::unique_ptr<WorkspaceContent> content_;
};

} // namespace zelvo
