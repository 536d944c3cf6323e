#pragma once

// The workspace layout: the preferences in place of the detail column, or the detail column with
// the pane of the selected conversation (direct, group or unavailable), the empty placeholder and
// the side panel over the pane. It reads the root's decisions and hands the layout one property
// per thing it shows; without an account directory it shows nothing.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include "ZelvoChat/Groups/VerifiedGroup.h"
#include "ZelvoChat/Transcript/WallpaperLayer.h"
#include "ZelvoChat/Workspace/WorkspaceColumns.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class ConversationList;
class ConversationModel;
class DirectConversationDurationSetting;
class ConversationContactSettingsModel;
class ConversationViewModel;
class AppearanceEnv;
class AudioCapture;
class GroupConversationViewModel;
class GroupPanelsModel;
class NavigationRailModel;
class PreferencesModel;
class SidebarConversationListModel;
class VideoCallViewModel;
class GroupCallInvitationModel;
class CallWindowHost;
class WorkspaceContent;
class ZarazeriVacationsModel;
class CallCommunicationBarModel;
class CallNotesHostModel;
class OtherDeviceCallRowModel;
class InboxProfileCardModel;

class DesktopWorkspaceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace window's model")
    Q_PROPERTY(bool showsPreferences READ showsPreferences NOTIFY changed)
    Q_PROPERTY(bool showsDetailColumn READ showsDetailColumn NOTIFY changed)
    // The pane stays under an open panel, invisible and out of reach, so it keeps its state.
    Q_PROPERTY(bool showsPane READ showsPane NOTIFY changed)
    Q_PROPERTY(bool paneCovered READ paneCovered NOTIFY changed)
    // Which pane the selected conversation gets.
    Q_PROPERTY(bool showsConversation READ showsConversation NOTIFY changed)
    Q_PROPERTY(bool showsGroupConversation READ showsGroupConversation NOTIFY changed)
    // The screen of the selected group, made afresh for each group; null for any other selection.
    Q_PROPERTY(
        zelvo::GroupConversationViewModel* groupConversation READ groupConversation NOTIFY groupConversationChanged)
    Q_MOC_INCLUDE("ZelvoChat/GroupScreen/GroupConversationViewModel.h")
    Q_PROPERTY(bool showsUnavailableConversation READ showsUnavailableConversation NOTIFY changed)
    Q_PROPERTY(QString unavailableTitle READ unavailableTitle NOTIFY changed)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY changed)
    Q_PROPERTY(QString emptyConversationQuote READ emptyConversationQuote CONSTANT)
    Q_PROPERTY(bool showsSidePanel READ showsSidePanel NOTIFY changed)
    Q_PROPERTY(QString panelBackTitle READ panelBackTitle NOTIFY changed)
    Q_PROPERTY(bool showsDirectSettings READ showsDirectSettings NOTIFY changed)
    Q_PROPERTY(QString directSettingsName READ directSettingsName NOTIFY changed)
    // The direct settings' lifetime entry, over the shown contact's conversation; null otherwise.
    Q_PROPERTY(
        zelvo::DirectConversationDurationSetting* durationSetting READ durationSetting NOTIFY durationSettingChanged)
    Q_MOC_INCLUDE("ZelvoChat/Composer/DirectConversationDurationSetting.h")
    // The direct settings' rows that block, delete or unblock the shown contact; null otherwise.
    Q_PROPERTY(
        zelvo::ConversationContactSettingsModel* contactSettings READ contactSettings NOTIFY contactSettingsChanged)
    Q_MOC_INCLUDE("ZelvoChat/DirectScreen/ConversationContactSettingsModel.h")
    // Behind the detail column while it shows the selected conversation and no call.
    Q_PROPERTY(zelvo::WallpaperLayer wallpaper READ wallpaper NOTIFY changed)
    Q_PROPERTY(zelvo::ConversationViewModel* conversation READ conversation CONSTANT)
    Q_PROPERTY(zelvo::PreferencesModel* preferences READ preferences CONSTANT)
    // The width the layout reports and the columns it shows.
    Q_PROPERTY(zelvo::WorkspaceColumns* columns READ columns CONSTANT)
    // Null without an account directory.
    Q_PROPERTY(zelvo::SidebarConversationListModel* sidebar READ sidebar CONSTANT)
    Q_PROPERTY(zelvo::NavigationRailModel* rail READ rail CONSTANT)
    // The contacts on leave, beside the wordmark; null without an account directory.
    Q_PROPERTY(zelvo::ZarazeriVacationsModel* vacations READ vacations CONSTANT)
    // The call banner, the other device's call row and the own profile card; null without an
    // account directory.
    Q_PROPERTY(zelvo::CallCommunicationBarModel* callBar MEMBER callBar_ CONSTANT)
    // The call shell: in the « Appel » window (`callWindow`) while it holds the call, else over the workspace.
    Q_PROPERTY(zelvo::VideoCallViewModel* call READ call CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Calls/VideoCallViewModel.h")
    // The invitation to a group call that rings here; null without an account directory.
    Q_PROPERTY(zelvo::GroupCallInvitationModel* groupInvitation MEMBER groupInvitation_ CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Calls/GroupCallInvitationModel.h")
    Q_PROPERTY(zelvo::CallWindowHost* callWindow MEMBER callWindow_ CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Calls/CallWindowHost.h")
    Q_PROPERTY(zelvo::OtherDeviceCallRowModel* otherDeviceCall MEMBER otherDeviceCall_ CONSTANT)
    Q_PROPERTY(zelvo::InboxProfileCardModel* profileCard READ profileCard CONSTANT)
    // The main column as host of the call's shared notes; null without an account directory.
    Q_PROPERTY(zelvo::CallNotesHostModel* notesHost READ notesHost CONSTANT)
    // Raised for each wizz the window could not shake itself: the content shakes instead.
    Q_PROPERTY(int wizzShake READ wizzShake NOTIFY wizzShakeChanged)
    // The root's content, for the rows' menus; null without an account directory.
    Q_PROPERTY(zelvo::WorkspaceContent* content READ content CONSTANT)
    // The new chat panel and the group settings of the side panel; null without an account directory.
    Q_PROPERTY(zelvo::GroupPanelsModel* groupPanels READ groupPanels CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Workspace/GroupPanelsModel.h")
    Q_MOC_INCLUDE("ZelvoChat/DirectScreen/ConversationViewModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Workspace/NavigationRailModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Workspace/SidebarConversationListModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Preferences/PreferencesModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Workspace/WorkspaceContent.h")
    Q_MOC_INCLUDE("ZelvoChat/Banners/ZarazeriVacationsModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Calls/CallCommunicationBarModel.h")
    Q_MOC_INCLUDE("ZelvoChat/CallSharedNotes/CallNotesHostModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Calls/OtherDeviceCallRowModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Inbox/InboxProfileCardModel.h")

public:
    // Everything the layout shows besides its two models.
    struct Shown {
        bool showsPreferences = false;
        bool showsDetailColumn = false;
        bool showsPane = false;
        bool paneCovered = false;
        bool showsConversation = false;
        bool showsGroupConversation = false;
        bool showsUnavailableConversation = false;
        QString unavailableTitle;
        bool showsPlaceholder = false;
        bool showsSidePanel = false;
        QString panelBackTitle;
        bool showsDirectSettings = false;
        QString directSettingsName;
        WallpaperLayer wallpaper;

        bool operator==(const Shown&) const = default;
    };

    // `root` is none when the application runs without an account directory.
    DesktopWorkspaceModel(ConversationList* root, parlume::SettingsStore& store, QObject* parent = nullptr);
    ~DesktopWorkspaceModel() override;

    const Shown& shown() const { return shown_; }
    bool showsPreferences() const { return shown_.showsPreferences; }
    bool showsDetailColumn() const { return shown_.showsDetailColumn; }
    bool showsPane() const { return shown_.showsPane; }
    bool paneCovered() const { return shown_.paneCovered; }
    bool showsConversation() const { return shown_.showsConversation; }
    bool showsGroupConversation() const { return shown_.showsGroupConversation; }
    bool showsUnavailableConversation() const { return shown_.showsUnavailableConversation; }
    QString unavailableTitle() const { return shown_.unavailableTitle; }
    bool showsPlaceholder() const { return shown_.showsPlaceholder; }
    QString emptyConversationQuote() const;
    bool showsSidePanel() const { return shown_.showsSidePanel; }
    QString panelBackTitle() const { return shown_.panelBackTitle; }
    bool showsDirectSettings() const { return shown_.showsDirectSettings; }
    QString directSettingsName() const { return shown_.directSettingsName; }
    DirectConversationDurationSetting* durationSetting() const { return durationSetting_; }
    ConversationContactSettingsModel* contactSettings() const { return contactSettings_; }
    WallpaperLayer wallpaper() const { return shown_.wallpaper; }
    ConversationViewModel* conversation() const { return conversation_; }
    GroupConversationViewModel* groupConversation() const { return groupConversation_; }
    // The bubbles' surroundings the group screens draw with (the application's); none: their own.
    void setAppearance(AppearanceEnv* appearance) { appearance_ = appearance; }
    // The microphone the group screens record from; none: the desktop's.
    void setAudio(AudioCapture* audio) { audio_ = audio; }
    PreferencesModel* preferences() const { return preferences_; }

    // The side panel's back button.
    Q_INVOKABLE void panelBack();

    WorkspaceColumns* columns() const { return columns_; }
    SidebarConversationListModel* sidebar() const { return sidebar_; }
    NavigationRailModel* rail() const { return rail_; }
    WorkspaceContent* content() const;
    ZarazeriVacationsModel* vacations() const { return vacations_; }
    VideoCallViewModel* call() const { return call_; }
    InboxProfileCardModel* profileCard() const { return profileCard_; }
    GroupPanelsModel* groupPanels() const { return groupPanels_; }
    CallNotesHostModel* notesHost() const { return notesHost_; }
    int wizzShake() const;
    // The back action of a compact window: the selection goes, the list comes back.
    Q_INVOKABLE void back();

Q_SIGNALS:
    void changed();
    void wizzShakeChanged();
    void groupConversationChanged();
    void durationSettingChanged();
    void contactSettingsChanged();

private:
    void refresh();
    // Keeps the screen of the shown group, a fresh one for another group, none for no group.
    void showGroup(const std::optional<VerifiedGroup>& group);
    // Keeps the lifetime entry of the shown direct settings' conversation, none without one.
    void showDurationSetting(std::shared_ptr<ConversationModel> model);
    // Keeps the relationship rows of the shown direct settings' contact, none without one.
    void showContactSettings(const std::optional<QUuid>& contact);
    void arrange();

    ConversationList* root_;
    ConversationViewModel* conversation_;
    PreferencesModel* preferences_;
    SidebarConversationListModel* sidebar_ = nullptr;
    NavigationRailModel* rail_ = nullptr;
    ZarazeriVacationsModel* vacations_ = nullptr;
    CallCommunicationBarModel* callBar_ = nullptr;
    VideoCallViewModel* call_ = nullptr;
    GroupCallInvitationModel* groupInvitation_ = nullptr;
    CallWindowHost* callWindow_ = nullptr;
    OtherDeviceCallRowModel* otherDeviceCall_ = nullptr;
    InboxProfileCardModel* profileCard_ = nullptr;
    GroupPanelsModel* groupPanels_ = nullptr;
    GroupConversationViewModel* groupConversation_ = nullptr;
    AppearanceEnv* appearance_ = nullptr;
    AudioCapture* audio_ = nullptr;
    CallNotesHostModel* notesHost_ = nullptr;
    DirectConversationDurationSetting* durationSetting_ = nullptr;
    std::shared_ptr<ConversationModel> durationModel_;
    ConversationContactSettingsModel* contactSettings_ = nullptr;
    WorkspaceColumns* columns_;
    Shown shown_;
};

} // namespace zelvo
