#pragma once

// The workspace window: the permission banner, the onboarding or the workspace (with the plain
// direct pane over the layout's detail column while nothing covers it), the sign-out inset, the
// in-app notice, the open sheet, the bug-report sheet and the "Conversation" alert. It reads the root's decisions and hands the window one
// property per thing it shows; without an account directory the window shows none of them.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Reports/LocalAssistantClient.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class ConversationList;
class BugReportForm;
class LocalAssistantView;
class DesktopWorkspaceModel;
class DirectPaneModel;
class ForegroundMessageBannerModel;
class CallbackBannerModel;
class RadioPlayback;
class WorkspaceContent;

class WorkspaceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application object")
    Q_PROPERTY(bool showsPermissionBanner READ showsPermissionBanner NOTIFY changed)
    Q_PROPERTY(QString permissionButtonText READ permissionButtonText NOTIFY changed)
    Q_PROPERTY(bool showsOnboarding READ showsOnboarding NOTIFY changed)
    // The onboarding has a friend invitation waiting for the account it sets up.
    Q_PROPERTY(bool showsStoredInvitation READ showsStoredInvitation NOTIFY changed)
    Q_PROPERTY(bool showsWorkspace READ showsWorkspace NOTIFY changed)
    Q_PROPERTY(bool showsDirectPane READ showsDirectPane NOTIFY changed)
    // A device whose account needs attention can still sign out under the onboarding.
    Q_PROPERTY(bool showsSignOutInset READ showsSignOutInset NOTIFY changed)
    // The sheet "friends" is the friends window; the root opens no sheet without a view of its own.
    Q_PROPERTY(bool showsFriendsSheet READ showsFriendsSheet NOTIFY changed)
    // The sheet "conversationReport": the problem report with the composer's recent timings.
    Q_PROPERTY(bool showsConversationReport READ showsConversationReport NOTIFY changed)
    Q_PROPERTY(bool showsRecoveryKeySheet READ showsRecoveryKeySheet NOTIFY changed)
    // The own profile sheet, from the sidebar's card.
    Q_PROPERTY(bool showsProfileSheet READ showsProfileSheet NOTIFY changed)
    // The sheet "assistant" and its question, made afresh at each opening; null while it is closed.
    Q_PROPERTY(zelvo::LocalAssistantView* assistant READ assistant NOTIFY assistantChanged)
    Q_MOC_INCLUDE("ZelvoChat/Reports/LocalAssistantView.h")
    // The sheet "permissions": the checklist of the system permissions, once per installation.
    Q_PROPERTY(bool showsPermissionsSheet READ showsPermissionsSheet NOTIFY changed)
    // The device-linking sheet, its role and the link text it was opened with.
    Q_PROPERTY(bool showsDeviceLinkSheet READ showsDeviceLinkSheet NOTIFY changed)
    Q_PROPERTY(bool deviceLinkCreating READ deviceLinkCreating NOTIFY changed)
    Q_PROPERTY(QString deviceLinkText READ deviceLinkText NOTIFY changed)
    Q_PROPERTY(QString sheetTimings READ sheetTimings NOTIFY changed)
    Q_PROPERTY(bool showsErrorAlert READ showsErrorAlert NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The in-app notice of a message that arrived while the application is in front.
    Q_PROPERTY(bool showsMessageNotice READ showsMessageNotice NOTIFY changed)
    Q_PROPERTY(QString messageNoticeTitle READ messageNoticeTitle NOTIFY changed)
    Q_PROPERTY(QString messageNoticeText READ messageNoticeText NOTIFY changed)
    // The problem report form while it is presented (from the menu, after a crash, from a
    // conversation), made afresh at each presentation; null while it is closed.
    Q_PROPERTY(zelvo::BugReportForm* bugReport READ bugReport NOTIFY bugReportChanged)
    Q_MOC_INCLUDE("ZelvoChat/Reports/BugReportForm.h")
    // What the window shows, then the application's name: the open sheet, the preferences or the
    // selected conversation; the application's name alone when it shows none of them.
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY changed)
    Q_PROPERTY(zelvo::DesktopWorkspaceModel* layout READ layout CONSTANT)
    // This workspace's own radio, for the card of its empty detail area; null without an account
    // directory.
    Q_PROPERTY(zelvo::RadioPlayback* radio READ radio CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Radio/RadioPlayback.h")
    // The notice's card.
    Q_PROPERTY(zelvo::ForegroundMessageBannerModel* messageBanner READ messageBanner CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Banners/ForegroundMessageBannerModel.h")
    // The call-back strip over the workspace's columns; null without an account directory.
    Q_PROPERTY(zelvo::CallbackBannerModel* callbackBanner MEMBER callbackBanner_ CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Banners/CallbackBannerModel.h")
    // The sign-out button's model; null without an account directory.
    Q_PROPERTY(zelvo::WorkspaceContent* content READ content CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Workspace/DesktopWorkspaceModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Workspace/WorkspaceContent.h")

public:
    static inline const QString productName = QStringLiteral("ZelvoChat");
    static inline const QString titleSeparator = QStringLiteral(" — ");
    static inline const QString friendsTitle = QStringLiteral("Amis");
    static inline const QString reportTitle = QStringLiteral("Signaler un problème");
    static inline const QString preferencesTitle = QStringLiteral("Réglages");

    struct Shown {
        bool showsPermissionBanner = false;
        QString permissionButtonText;
        bool showsOnboarding = false;
        bool showsStoredInvitation = false;
        bool showsWorkspace = false;
        bool showsDirectPane = false;
        bool showsSignOutInset = false;
        bool showsFriendsSheet = false;
        bool showsConversationReport = false;
        bool showsRecoveryKeySheet = false;
        bool showsProfileSheet = false;
        bool showsPermissionsSheet = false;
        bool showsDeviceLinkSheet = false;
        bool deviceLinkCreating = false;
        QString sheetText;
        bool showsErrorAlert = false;
        QString errorText;
        bool showsMessageNotice = false;
        QString messageNoticeTitle;
        QString messageNoticeText;
        QString windowTitle = productName;

        bool operator==(const Shown&) const = default;
    };

    using AssistantClients = std::function<std::optional<parlume::LocalAssistantClient>()>;

    // `root` and `directPane` are none when the application runs without an account directory;
    // `assistant` gives the client each opening of the assistant's sheet asks with.
    WorkspaceModel(ConversationList* root, DirectPaneModel* directPane, parlume::SettingsStore& store,
                   AssistantClients assistant = {}, QObject* parent = nullptr);
    ~WorkspaceModel() override;

    const Shown& shown() const { return shown_; }
    bool showsPermissionBanner() const { return shown_.showsPermissionBanner; }
    QString permissionButtonText() const { return shown_.permissionButtonText; }
    bool showsOnboarding() const { return shown_.showsOnboarding; }
    bool showsStoredInvitation() const { return shown_.showsStoredInvitation; }
    bool showsWorkspace() const { return shown_.showsWorkspace; }
    bool showsDirectPane() const { return shown_.showsDirectPane; }
    bool showsSignOutInset() const { return shown_.showsSignOutInset; }
    bool showsFriendsSheet() const { return shown_.showsFriendsSheet; }
    bool showsConversationReport() const { return shown_.showsConversationReport; }
    bool showsRecoveryKeySheet() const { return shown_.showsRecoveryKeySheet; }
    bool showsProfileSheet() const { return shown_.showsProfileSheet; }
    bool showsPermissionsSheet() const { return shown_.showsPermissionsSheet; }
    bool showsDeviceLinkSheet() const { return shown_.showsDeviceLinkSheet; }
    bool deviceLinkCreating() const { return shown_.deviceLinkCreating; }
    QString deviceLinkText() const { return shown_.showsDeviceLinkSheet ? shown_.sheetText : QString(); }
    QString sheetTimings() const { return shown_.showsConversationReport ? shown_.sheetText : QString(); }
    bool showsErrorAlert() const { return shown_.showsErrorAlert; }
    QString errorText() const { return shown_.errorText; }
    bool showsMessageNotice() const { return shown_.showsMessageNotice; }
    QString messageNoticeTitle() const { return shown_.messageNoticeTitle; }
    QString messageNoticeText() const { return shown_.messageNoticeText; }
    LocalAssistantView* assistant() const { return assistant_.get(); }
    BugReportForm* bugReport() const { return bugReport_; }
    // The problem report form `form` closed, by « Fermer » or « Terminer »; nothing when another
    // presentation has taken its place.
    Q_INVOKABLE void closeBugReportForm(zelvo::BugReportForm* form);
    QString windowTitle() const { return shown_.windowTitle; }
    DesktopWorkspaceModel* layout() const { return layout_; }
    RadioPlayback* radio() const { return radio_; }
    ForegroundMessageBannerModel* messageBanner() const { return banner_; }
    WorkspaceContent* content() const;

    // The banner's button.
    Q_INVOKABLE void enableNotifications();
    Q_INVOKABLE void closeSheet();
    Q_INVOKABLE void dismissError();
    // The notice's banner: a click opens its conversation, the close button dismisses it.
    Q_INVOKABLE void openMessageNotice();
    Q_INVOKABLE void dismissMessageNotice();
    // The bug-report sheet closed.
    Q_INVOKABLE void closeBugReport();

Q_SIGNALS:
    void changed();
    void assistantChanged();
    void bugReportChanged();

private:
    void refresh();
    // A new question sheet when the assistant's sheet opens, none once it closes.
    void followAssistantSheet();
    // Presents the form while the menu's report or a conversation's is asked for.
    void followBugReport();
    void showBanner();
    // What the window's title names, empty for nothing in particular.
    QString shownTitle(const Shown& shown) const;

    ConversationList* root_;
    DirectPaneModel* directPane_;
    DesktopWorkspaceModel* layout_;
    RadioPlayback* radio_ = nullptr;
    // The avatars' leave marks run on this window's clock and date while it lasts.
    parlume::CancellationSource leaveTick_;
    AssistantClients assistantClients_;
    std::unique_ptr<LocalAssistantView> assistant_;
    enum class ReportPresentation {
        none,
        menu,
        conversation
    };
    ReportPresentation bugReportPresentation_ = ReportPresentation::none;
    BugReportForm* bugReport_ = nullptr;
    ForegroundMessageBannerModel* banner_;
    CallbackBannerModel* callbackBanner_ = nullptr;
    Shown shown_;
};

} // namespace zelvo
