#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Calls/MicrophoneEffectsPanelModel.h"
#include "ZelvoChat/DeviceLink/DeviceLinkView.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Friends/FriendsManagementModel.h"
#include "ZelvoChat/Friends/FriendsSheetModel.h"
#include "ZelvoChat/Onboarding/ApplicationPermissionsView.h"
#include "ZelvoChat/Onboarding/OnboardingView.h"
#include "ZelvoChat/Onboarding/RecoveryKeyView.h"
#include "ZelvoChat/SecurityViews/ConversationSecuritySheet.h"
#include "ZelvoChat/SecurityViews/IdentityVerificationView.h"
#include "ZelvoChat/WebVault/WebVaultApprovalView.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/LocalUrlInterceptor.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"

#include <map>
#include <memory>
#include <vector>

class QQuickWindow;
class QTranslator;

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class ConversationDirectory;
class AppearanceEnv;
class DesktopColorScheme;
class DesktopReduceMotion;
class SystemZoneWatch;
class FirstFrameGate;
class SystemSettings;
class NotificationCenter;
class VideoCallModel;
class SoftwareUpdates;

// The application object: owns the QML engine and the two windows, and carries the menu commands.
// Qt's own texts (key names, standard buttons and dialogs) are French like the rest of the
// interface, whatever the system's language.
// The commands that reach the workspace go through the two flags below, which the workspace root
// binds to; the update check is only announced, for the update facade to answer.
class ParlumeApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application object is created once by the entry point")
    Q_PROPERTY(bool showPreferences READ showPreferences WRITE setShowPreferences NOTIFY showPreferencesChanged)
    Q_PROPERTY(bool showBugReport READ showBugReport WRITE setShowBugReport NOTIFY showBugReportChanged)
    // Whether the workspace window knows what it shows first (see FirstFrameGate): it is shown
    // from then on, never before.
    Q_PROPERTY(bool startDecided READ startDecided NOTIFY startDecidedChanged)
    // The workspace's root; null when the application runs without an account directory.
    Q_PROPERTY(zelvo::ConversationList* workspaceRoot READ workspaceRoot CONSTANT)
    // Both windows are dark: "appearance.theme", the desktop's preference for "system".
    Q_PROPERTY(bool darkAppearance READ darkAppearance NOTIFY darkAppearanceChanged)
    // The desktop asks for less motion: animations change their state without moving.
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    // The newcomer's road: the onboarding, the friends sheet and the direct pane; null without an
    // account directory.
    Q_PROPERTY(zelvo::OnboardingView* onboarding READ onboarding CONSTANT)
    // The recovery key sheet of the account.
    Q_PROPERTY(zelvo::RecoveryKeyView* recoveryKey READ recoveryKey CONSTANT)
    Q_PROPERTY(zelvo::DeviceLinkView* deviceLink READ deviceLink CONSTANT)
    Q_PROPERTY(zelvo::ConversationSecuritySheet* conversationSecurity READ conversationSecurity CONSTANT)
    Q_PROPERTY(zelvo::IdentityVerificationView* identityVerification READ identityVerification CONSTANT)
    // The checklist of the permissions sheet; « Terminer » closes the sheet.
    Q_PROPERTY(zelvo::ApplicationPermissionsView* permissions READ permissions CONSTANT)
    Q_PROPERTY(zelvo::FriendsSheetModel* friends READ friends CONSTANT)
    // The friends and blocked accounts, for the friends category of the preferences.
    Q_PROPERTY(zelvo::FriendsManagementModel* friendsManagement READ friendsManagement CONSTANT)
    Q_PROPERTY(zelvo::DirectPaneModel* directPane READ directPane CONSTANT)
    // The microphone-effects window's panel over the call model; null without one.
    Q_PROPERTY(zelvo::MicrophoneEffectsPanelModel* microphoneEffects READ microphoneEffects CONSTANT)
    // What the workspace window shows; there also without an account directory.
    Q_PROPERTY(zelvo::WorkspaceModel* workspace READ workspace CONSTANT)
    // The menu commands whose view has landed; the menus leave out the others (see hasView).
    Q_PROPERTY(bool offersUpdateCheck READ offersUpdateCheck CONSTANT)
    // The update facade "Mettre à jour…" calls; null where none was made.
    Q_PROPERTY(zelvo::SoftwareUpdates* updates READ updates CONSTANT)
    Q_PROPERTY(bool offersMicrophoneEffects READ offersMicrophoneEffects CONSTANT)
    Q_PROPERTY(bool offersBugReport READ offersBugReport CONSTANT)

public:
    static inline const QString workspaceWindow = QStringLiteral("workspace");
    static inline const QString microphoneEffectsWindow = QStringLiteral("call-microphone-effects");
    static inline const QString imageViewerWindow = QStringLiteral("image-viewer");

    // Installs Qt's French translations, then loads both windows; the workspace shows at once, the microphone effects wait for their
    // command. Throws std::runtime_error when a window cannot be created.
    explicit ParlumeApp(QObject* parent = nullptr);
    ~ParlumeApp() override;

    // The long-lived objects the workspace works with; the application keeps none of them.
    struct Services {
        ConversationDirectory* directory = nullptr;
        VideoCallModel* video = nullptr;
        // None where the desktop offers no notification centre.
        NotificationCenter* notifications = nullptr;
        // The desktop's settings panes the permissions checklist opens; none offers no pane.
        SystemSettings* systemSettings = nullptr;
        // The application's store when none is given.
        parlume::SettingsStore* settings = nullptr;
        // The machine's continuous clock and the system's date when none are given.
        parlume::ContinuousClock* clock = nullptr;
        std::function<QDateTime()> currentDate;
        // The relay the onboarding offers to a device without an account.
        QString defaultRelay = OnboardingView::loopbackRelay;
        // The account-level tasks, inbox hooks, workspace services and removal the workspace root
        // runs with (see ConversationList::Environment).
        ConversationList::AccountTasks tasks;
        ConversationList::InboxHooks inbox;
        WorkspaceServices workspace;
        std::function<QCoro::Task<void>(QUuid)> removeConversation;
        std::function<std::optional<std::int64_t>(QUuid)> removedThrough;
        // Whether the application is the active one now; the GUI application's state when empty.
        std::function<bool()> applicationActive;
        // Opens a web address of a message in the browser; the desktop's when empty.
        std::function<void(const QUrl&)> openUrl;
        // The microphone of the composers' voice recorders; the desktop's when none.
        AudioCapture* audio = nullptr;
        // The update facade; none offers no update check.
        SoftwareUpdates* updates = nullptr;
        // The web-vault approval's parts: the secret store and the password prompt (the directory
        // and the date are the ones above).
        WebVaultApprovalView::Environment webVault;
        // Where the account pane finds the web vault's origin: the launch arguments (the process's
        // when none), and whether this desktop can keep vault keys and ask for the owner's password
        // (its entitlement when empty), without which the relay is not asked.
        std::optional<QStringList> webVaultArguments;
        std::function<bool()> webVaultEntitled;
    };
    // As above, with the workspace root over `services`, started once its window exists.
    explicit ParlumeApp(Services services, QObject* parent = nullptr);

    ConversationList* workspaceRoot() const { return workspaceRoot_.get(); }
    OnboardingView* onboarding() const { return onboarding_.get(); }
    RecoveryKeyView* recoveryKey() const { return recoveryKey_.get(); }
    DeviceLinkView* deviceLink() const { return deviceLink_.get(); }
    ConversationSecuritySheet* conversationSecurity() const { return conversationSecurity_.get(); }
    MicrophoneEffectsPanelModel* microphoneEffects() const { return microphoneEffects_; }
    IdentityVerificationView* identityVerification() const { return identityVerification_.get(); }
    WebVaultApprovalView* webVault() const { return webVault_.get(); }
    ApplicationPermissionsView* permissions() const { return permissions_.get(); }
    FriendsSheetModel* friends() const { return friends_.get(); }
    FriendsManagementModel* friendsManagement() const { return friendsManagement_.get(); }
    DirectPaneModel* directPane() const { return directPane_.get(); }
    WorkspaceModel* workspace() const { return workspace_.get(); }
    bool darkAppearance() const { return darkAppearance_; }
    bool reduceMotion() const;
    AppearanceEnv* appearance() const { return appearance_; }
    // Links handed to the application (its command line, another launch): each goes to the
    // workspace, whose window comes forward. Each as written.
    void openLinks(const QStringList& links);

    bool showPreferences() const { return showPreferences_; }
    void setShowPreferences(bool shown);
    bool showBugReport() const { return showBugReport_; }
    void setShowBugReport(bool shown);
    bool startDecided() const;

    // The window declared under this identifier, or nullptr for an unknown one.
    QQuickWindow* window(const QString& identifier) const;
    QQmlApplicationEngine& engine() { return engine_; }

    // Shows the window or brings it forward; a closed window opens again, never a second one.
    Q_INVOKABLE void openWindow(const QString& identifier);

    // The menu commands that lead to a view of their own, each once that view exists: until then
    // the command is not offered, rather than opening nothing or an empty window.
    enum class Command {
        updateCheck,
        microphoneEffects,
        bugReport,
    };
    static bool hasView(Command command);
    bool offersUpdateCheck() const { return updates_ != nullptr; }
    SoftwareUpdates* updates() const { return updates_; }
    bool offersMicrophoneEffects() const { return hasView(Command::microphoneEffects); }
    bool offersBugReport() const { return hasView(Command::bugReport); }

    // "Mettre à jour…"
    Q_INVOKABLE void checkForUpdates();
    // "Signaler un problème…": the workspace opens first, then shows the bug-report sheet.
    Q_INVOKABLE void openBugReport();
    // "Réglages…": the flag comes first so the workspace opens with the preferences shown.
    Q_INVOKABLE void openPreferences();
    // "Effets du micro…"
    Q_INVOKABLE void openMicrophoneEffects();

    // Where a window of this frame size goes to sit in the top trailing corner of the area.
    static QPoint topTrailingPosition(const QRect& area, const QSize& frameSize, Qt::LayoutDirection direction);

Q_SIGNALS:
    void showPreferencesChanged();
    void showBugReportChanged();
    void updateCheckRequested();
    void darkAppearanceChanged();
    void reduceMotionChanged();
    void startDecidedChanged();

private:
    void placeAtTopTrailingCorner(QQuickWindow* window);
    void installQtTranslations();
    void updateAppearance();

    // Before the engine: installed before the first window is built, removed after the last goes.
    std::vector<std::unique_ptr<QTranslator>> qtTranslations_;
    SoftwareUpdates* updates_ = nullptr;
    // Outlives the engine: the views hold it until they go.
    std::unique_ptr<ConversationList> workspaceRoot_;
    std::unique_ptr<OnboardingView> onboarding_;
    std::unique_ptr<RecoveryKeyView> recoveryKey_;
    std::unique_ptr<DeviceLinkView> deviceLink_;
    std::unique_ptr<IdentityVerificationView> identityVerification_;
    std::unique_ptr<WebVaultApprovalView> webVault_;
    std::unique_ptr<ConversationSecuritySheet> conversationSecurity_;
    std::unique_ptr<ApplicationPermissionsView> permissions_;
    std::unique_ptr<FriendsSheetModel> friends_;
    std::unique_ptr<FriendsManagementModel> friendsManagement_;
    std::unique_ptr<DirectPaneModel> directPane_;
    std::unique_ptr<WorkspaceModel> workspace_;
    // The call room's, borrowed for the effects window; none without a workspace.
    MicrophoneEffectsPanelModel* microphoneEffects_ = nullptr;
    // None without a workspace: nothing to wait for.
    std::unique_ptr<FirstFrameGate> firstFrame_;
    // The workspace window was asked for before it knew what to show: it comes forward then.
    bool opensWhenDecided_ = false;
    // Before the engine, which holds it until it goes.
    LocalUrlInterceptor urlInterceptor_;
    QQmlApplicationEngine engine_;
    std::map<QString, QPointer<QQuickWindow>> windows_;
    bool microphoneEffectsPlaced_ = false;
    parlume::SettingsStore* settings_ = nullptr;
    DesktopColorScheme* colorScheme_ = nullptr;
    DesktopReduceMotion* motion_ = nullptr;
    SystemZoneWatch* zoneWatch_ = nullptr;
    AppearanceEnv* appearance_ = nullptr;
    bool darkAppearance_ = false;
    bool showPreferences_ = false;
    bool showBugReport_ = false;
};

} // namespace zelvo
