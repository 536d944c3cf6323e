/*
 * Builds the models behind the desktop workspace from the ConversationList root and keeps them in
 * step with it. The constructor makes the lasting models and connects the root, its content, the
 * call and the directory to refresh(). Each refresh() first arranges the columns, then asks the
 * content what the selection and the side panel show, and hands the answers to the direct pane,
 * the group screen, the duration setting and the contact settings. The last three are replaced
 * when what they stand for changes, and changed() goes out when the gathered Shown differs from
 * the last one. Without a root, the direct pane, the preferences and the columns are still made,
 * and the rest of the constructor is skipped.
 */
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"

#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Voice/VoiceTranscriber.h"

#include "ZelvoChat/Banners/ZarazeriVacationsModel.h"
#include "ZelvoChat/Bubble/AppearanceEnv.h"
#include "ZelvoChat/CallSharedNotes/CallNotesHostModel.h"
#include "ZelvoChat/Calls/CallCommunicationBarModel.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/CallWindowHost.h"
#include "ZelvoChat/Calls/GroupCallInvitationModel.h"
#include "ZelvoChat/Calls/OtherDeviceCallRowModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/ChatAppearance/ConversationAppearanceWatch.h"
#include "ZelvoChat/ChatPresentation/ConversationNotificationSettingsModel.h"
#include "ZelvoChat/ChatPresentation/ConversationOrganizationSettingsModel.h"
#include "ZelvoChat/Composer/DirectConversationDurationSetting.h"
#include "ZelvoChat/DirectScreen/ContactProfileViewModel.h"
#include "ZelvoChat/DirectScreen/ConversationContactSettingsModel.h"
#include "ZelvoChat/DirectScreen/ConversationViewModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"
#include "ZelvoChat/GroupViews/GroupManagementModel.h"
#include "ZelvoChat/GroupViews/GroupSettingsPanelModel.h"
#include "ZelvoChat/Inbox/InboxProfileCardModel.h"
#include "ZelvoChat/Inbox/SoundPreview.h"
#include "ZelvoChat/Preferences/PreferencesModel.h"
#include "ZelvoChat/Profiles/ContactPresenceLine.h"
#include "ZelvoChat/Profiles/ContactSharing.h"
#include "ZelvoChat/Profiles/OwnProfileViewModel.h"
#include "ZelvoChat/Profiles/ProfileAbsenceCalendar.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/GroupCallStarter.h"
#include "ZelvoChat/Workspace/GroupPanelsModel.h"
#include "ZelvoChat/Workspace/NavigationRailModel.h"
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"
#include "ZelvoChat/Workspace/WorkspaceContent.h"
#include <QClipboard>
#include <QGuiApplication>

#include <QPointer>

namespace zelvo {

namespace {

// The direct settings' rows of the contact, with its presence lines (the message shown, the next
// absence left to the calendar) and « Ce que je partage ».
ConversationContactSettingsModel* contactSettingsOf(ConversationList& root, QUuid contact,
                                                    const AppearanceEnv* appearance, QObject* parent)
{
    // Read once here and captured by value below, so the calendar and each profile made later by
    // this settings model share one answer. No appearance counts as motion allowed.
    const bool reduceMotion = appearance && appearance->reduceMotion();
    // The date goes in as a callback, so it is asked of the root when needed and does not stay at
    // the day this model was made. The plain root pointers here require the root to outlive these
    // models.
    auto* presence = new ContactPresenceLine(
        root.context().directory, contact, root.context().clock,
        [root = &root] { return root->context().currentDate(); }, parlume::localZone(),
        /*showsMessage=*/true, /*showsUpcomingAbsence=*/false);
    // The setting is looked up at each call, and a store without that key answers true.
    auto* sharing = new ContactSharing(root.context().directory, contact, [root = &root] {
        return root->context().settings.value(QStringLiteral("call.share-external-media-busy"), true);
    });
    auto* notifications = new ConversationNotificationSettingsModel(
        root.context().directory, contact, [root = &root] { return root->context().currentDate(); });
    const WorkspaceContent::ConversationSettingsActions actions = root.content()->settingsActions(contact);
    auto* organization = new ConversationOrganizationSettingsModel(
        root.context().directory, contact, {.archive = actions.archive, .deleteHistory = actions.deleteHistory});
    // Opening the appearance goes through a QPointer, so it does nothing once the root is gone.
    auto* settings =
        new ConversationContactSettingsModel(root.context().directory, contact,
                                             {.presence = presence,
                                              .sharing = sharing,
                                              .notifications = notifications,
                                              .organization = organization,
                                              .openAppearance =
                                                  [root = QPointer(&root), contact] {
                                                      if (root) root->content()->openAppearance(contact);
                                                  },
                                              .currentDate = [root = &root] { return root->context().currentDate(); }},
                                             parent);
    settings->setAbsences(
        new ProfileAbsenceCalendar(root.context().directory, contact,
                                   {.clock = &root.context().clock,
                                    .currentDate = [root = &root] { return root->context().currentDate(); },
                                    .calendar = parlume::localZone(),
                                    .reduceMotion = reduceMotion}));
    // A factory rather than a ready model, because the profile is built per opening. Its own
    // parent parameter hides the outer one, so each profile gets the parent its caller passes.
    settings->setProfileView([root = &root, contact, reduceMotion](QObject* parent) {
        return new ContactProfileViewModel(root->context().directory, contact,
                                           {.clock = &root->context().clock,
                                            .currentDate = [root] { return root->context().currentDate(); },
                                            .calendar = parlume::localZone(),
                                            .reduceMotion = reduceMotion},
                                           parent);
    });
    // The profile shows while its panel does, made afresh at each opening.
    WorkspaceContent* content = root.content();
    // Asked once by hand because the panel may be open already, and columnChanged tells of later
    // changes alone. With settings as the receiver, the connection ends when showContactSettings()
    // has it deleted.
    settings->showProfile(content->showsContactProfile());
    QObject::connect(content, &WorkspaceContent::columnChanged, settings,
                     [settings, content] { settings->showProfile(content->showsContactProfile()); });
    return settings;
}

// The contact whose profile the side panel shows; its rows make the profile.
std::optional<QUuid> profiledContact(const WorkspaceContent::Panel& panel)
{
    // Other panels give nothing here, and so does a profile panel without a contact. The direct
    // settings panel also gives nothing at this point: refresh() fills in its contact itself.
    if (panel.kind != WorkspaceContent::Panel::Kind::contactProfile || !panel.contact) return std::nullopt;
    return panel.contact->id;
}

// The own card, and the profile sheet it opens, which copies the username to the desktop's clipboard.
InboxProfileCardModel* profileCardOf(ConversationList& root, QObject* parent)
{
    WorkspaceContent* content = root.content();
    auto* card = new InboxProfileCardModel(
        root.context().directory, root.context().clock, [root = &root] { return root->context().currentDate(); },
        parlume::localZone(), [content] { content->openProfile(); }, parent);
    // The clipboard is fetched inside the callback, at the moment of copying, so a QGuiApplication
    // must be running then.
    auto* sheet = new OwnProfileViewModel(root.context().directory,
                                          [](const QString& text) { QGuiApplication::clipboard()->setText(text); });
    // Opened from the friends window, a saved profile leads back there.
    QObject::connect(sheet, &OwnProfileViewModel::saved, &root, [root = &root] {
        // The flag is read when saved arrives, so the sheet must still be set at that moment. With
        // no sheet the left side of the && fails and false is passed, without reading
        // returnToFriends.
        root->navigation().profileSaved(root->sheets().sheet() && root->sheets().sheet()->returnToFriends);
    });
    card->setOwnProfile(sheet);
    return card;
}

// The preferences over the workspace root: its account, call and clock, and its sheets.
PreferencesHost preferencesHost(ConversationList* root)
{
    // An empty host lets PreferencesModel be built without a root. Otherwise the host keeps
    // pointers into the root's context and callbacks on the root, so the root must outlive the
    // preferences.
    if (!root) return {};
    return PreferencesHost{
        .directory = &root->context().directory,
        .video = &root->context().video,
        .clock = &root->context().clock,
        .currentDate = [root] { return root->context().currentDate(); },
        .goBack = [root] { root->covers().setShowPreferences(false); },
        .openDeviceLink =
            [root] {
                // Written out field by field because this sheet carries existingDevice besides its
                // kind. The recovery key sheet below needs its kind alone and uses Sheet::of.
                root->sheets().setSheet(
                    ConversationList::Sheet{.kind = ConversationList::Sheet::Kind::linkDevice, .existingDevice = true});
            },
        .openRecoveryKey =
            [root] {
                root->sheets().setSheet(ConversationList::Sheet::of(ConversationList::Sheet::Kind::recoveryKey));
            },
        .account = root->content(),
        .reportProblem = [root] { root->covers().setShowBugReport(true); },
        .updates = root->content()->services().updates};
}

// The direct pane's buttons act through the workspace content; without one they do nothing.
ConversationViewModel::Actions conversationActions(WorkspaceContent* content)
{
    if (!content) return {};
    return {
        .openContactProfile = [content](const QUuid& chat) { content->openContactProfile(chat); },
        .requestCallJoin = [content](const QUuid& chat) { content->requestCallJoin(chat); },
        .startCall = [content](const QUuid& chat, bool camera) { content->startCall(chat, camera); },
    };
}

} // namespace

// The initialiser list runs with or without a root, so each part of it that reads the root checks
// it for null first. The clock is then null and the date an invalid QDateTime.
DesktopWorkspaceModel::DesktopWorkspaceModel(ConversationList* root, parlume::SettingsStore& store, QObject* parent)
    : QObject(parent), root_(root),
      conversation_(new ConversationViewModel(conversationActions(root ? root->content() : nullptr), this,
                                              root ? &root->context().clock : nullptr,
                                              [root] { return root ? root->context().currentDate() : QDateTime(); })),
      preferences_(new PreferencesModel(
          store,
          [&] {
              // This lambda is called on the spot, so capturing by reference is enough for it. The
              // microphone callback lives on in the host, so it captures this and reads audio_
              // when asked; a copy taken now would miss a recorder set later.
              PreferencesHost host = preferencesHost(root);
              // The voice recorder's microphone, handed over later.
              if (root) host.microphone = [this] { return audio_; };
              return host;
          }(),
          this)),
      columns_(new WorkspaceColumns(this))
{
    // Connected ahead of the root check, since columns_ exists either way and arrange() returns at
    // once without a root.
    connect(columns_, &WorkspaceColumns::widthChanged, this, &DesktopWorkspaceModel::arrange);
    if (!root_) return;
    // The sidebar comes before the navigation rail, which takes it by reference.
    sidebar_ = new SidebarConversationListModel(*root_, root_->context().inbox, this);
    rail_ = new NavigationRailModel(*root_, root_->context().inbox, *sidebar_, this);
    const auto today = [root = root_] { return root->context().currentDate(); };
    vacations_ = new ZarazeriVacationsModel(root_->context().directory, root_->context().clock, today,
                                            parlume::localZone(), this);
    // Must exist before the first refresh(): showGroup() copies this pointer into the group
    // screen's openSecurity callback, and a null copy would leave that callback without effect for
    // as long as the screen lives.
    groupPanels_ = new GroupPanelsModel(*root_, this);
    WorkspaceContent* content = root_->content();
    callBar_ = new CallCommunicationBarModel(
        root_->context().video, root_->context().directory, [content] { content->returnToChat(); }, this);
    otherDeviceCall_ = new OtherDeviceCallRowModel(root_->context().video, root_->context().directory, today, this);
    // Made before the next step, which passes this model's room windows to the call bar.
    call_ = new VideoCallViewModel(root_->context().video, &root_->context().settings, this, today);
    // Outside the classic mode the banner holds the room unseen and the call floats.
    callBar_->holdRoom(call_->room()->windows());
    // The root's copy of the classic choice, taken again at each call and change of the setting
    // before these connections run.
    const auto followClassic = [bar = callBar_, root = root_] {
        // The two choices are opposites: an active classic video gives false here, and its absence
        // allows the floating video.
        bar->setAllowsFloatingVideo(!root->callWindows().activeClassicVideo());
    };
    // Sets the starting value, as the two signals below report later changes alone.
    followClassic();
    // Qt runs the direct slots of a signal in the order they were connected. The root was there
    // before this model, and the order described above rests on that, so this connection must not
    // move ahead of the root's own.
    connect(&root_->context().video, &VideoCallModel::stateChanged, callBar_, followClassic);
    connect(&root_->context().settings, &parlume::SettingsStore::changed, callBar_, followClassic);
    groupInvitation_ = new GroupCallInvitationModel(root_->context().video, root_->context().directory,
                                                    &root_->context().settings, this);
    // Null when the root's call window is of another class, so users of callWindow_ have to allow
    // for that.
    callWindow_ = dynamic_cast<CallWindowHost*>(&root_->callWindows().callWindow());
    profileCard_ = profileCardOf(*root_, this);
    // refresh() switches this on and off without a null check, so it has to be made before the
    // first refresh.
    notesHost_ = new CallNotesHostModel(root_->context().video.notes(), 0, this);
    // What the other members share of the selected conversation's look is applied as it comes.
    auto* appearances = new ConversationAppearanceWatch(root_->context().directory.appearances(), this);
    connect(root_, &ConversationList::selectionChanged, appearances,
            [appearances, root = root_] { appearances->watch(root->selection()); });
    // The selection made before this model existed sent no signal that it could hear, so it is
    // watched by hand once.
    appearances->watch(root_->selection());
    // Passed on as it is: wizzShake() reads the root's value at each call and no copy is kept
    // here.
    connect(root_, &ConversationList::wizzShakeChanged, this, &DesktopWorkspaceModel::wizzShakeChanged);
    connect(root_, &ConversationList::showPreferencesChanged, this, &DesktopWorkspaceModel::refresh);
    connect(root_, &ConversationList::selectionChanged, this, &DesktopWorkspaceModel::refresh);
    // The call and the presentations decide the wallpaper as well as the arrangement.
    connect(&root_->context().video, &VideoCallModel::stateChanged, this, &DesktopWorkspaceModel::refresh);
    // This may concern a conversation other than the selected one. The comparison at the end of
    // refresh() then finds nothing new and changed() stays silent.
    connect(&root_->context().directory, &ConversationDirectory::chatPresentationsChanged, this,
            &DesktopWorkspaceModel::refresh);
    // The braced list deduces one type, so a signal added here must have the same signature as the
    // others.
    for (const auto signal :
         {&WorkspaceContent::contentChanged, &WorkspaceContent::columnChanged, &WorkspaceContent::detailChanged})
        connect(content, signal, this, &DesktopWorkspaceModel::refresh);
    // Comes last because it uses the models made above and fills shown_ for the first time.
    refresh();
}

// Models made with this object as parent are deleted by QObject's destructor, which runs after the
// members of this class, such as durationModel_, are destroyed.
DesktopWorkspaceModel::~DesktopWorkspaceModel() = default;

QString DesktopWorkspaceModel::emptyConversationQuote() const
{
    return root_ ? root_->emptyConversationQuote() : QString();
}

int DesktopWorkspaceModel::wizzShake() const
{
    return root_ ? root_->wizzShake() : 0;
}

void DesktopWorkspaceModel::panelBack()
{
    if (root_) root_->content()->panelBack();
}

WorkspaceContent* DesktopWorkspaceModel::content() const
{
    return root_ ? root_->content() : nullptr;
}

void DesktopWorkspaceModel::back()
{
    // Goes by the arrangement last stored in columns_. Outside the compact one the selection
    // stays; in it, clearing the selection leads back to refresh() through selectionChanged.
    if (root_ && columns_->arrangement().compact) root_->setSelection(std::nullopt);
}

void DesktopWorkspaceModel::arrange()
{
    if (!root_) return;
    // The arrangement is worked out afresh from these inputs alone, so whatever changes one of
    // them has to lead here, directly or through refresh().
    const WorkspaceArrangement arrangement = WorkspaceArrangement::of({
        .width = columns_->width(),
        .hasSelection = root_->selection().has_value(),
        .showsSecondaryPanel = root_->content()->showsSecondaryPanel(),
        .showsPreferences = root_->covers().showPreferences(),
        .call = root_->context().video.state(),
    });
    columns_->setArrangement(arrangement);
}

void DesktopWorkspaceModel::refresh()
{
    // Has to be first: the notes below and the wallpaper at the end read the arrangement. Run
    // later, a conversation just selected would be judged by the columns of the previous state.
    arrange();
    // The notes are shown over the main column for a call here that has its media room.
    notesHost_->setEnabled(columns_->arrangement().callOnThisDevice && root_->context().video.room().has_value());
    const WorkspaceContent& content = *root_->content();
    // Starts from the defaults at each pass, so nothing lingers: the title of an unavailable
    // conversation is gone as soon as another kind is selected.
    Shown shown;
    shown.showsPreferences = root_->covers().showPreferences();
    shown.showsDetailColumn = !shown.showsPreferences;
    shown.showsPane = content.showsPane();
    shown.paneCovered = content.paneCovered();
    shown.showsPlaceholder = content.showsPlaceholder();

    // The detail host's choice for the selection; nothing without one.
    ConversationViewModel::Shown direct;
    std::optional<VerifiedGroup> group;
    if (const auto& selection = root_->selection()) {
        // Not const, because its model is moved into the direct pane's data below.
        WorkspaceContent::Detail detail = content.conversationDetail(*selection);
        using Kind = WorkspaceContent::Detail::Kind;
        // All three flags compare the same kind, so at most one of them is true.
        shown.showsConversation = detail.kind == Kind::direct;
        shown.showsGroupConversation = detail.kind == Kind::group;
        shown.showsUnavailableConversation = detail.kind == Kind::unavailable;
        // Kept for this kind alone. The title of a direct conversation travels through
        // conversation_ instead, so renaming it does not by itself make Shown differ.
        if (detail.kind == Kind::unavailable) shown.unavailableTitle = detail.title;
        if (detail.kind == Kind::group) group = detail.group;
        if (detail.kind == Kind::direct) {
            // callCamera keeps three cases apart: no active call gives no value, a call without
            // camera gives false and a call with camera gives true.
            direct = {
                .chat = detail.chat,
                .title = detail.title,
                .ownName = detail.ownName,
                .stopped = detail.stopped,
                .participants = detail.participants,
                .joinRequested = detail.joinRequested,
                .canRequestJoin = detail.canRequestJoin,
                .showsConversationActions = detail.showsConversationActions,
                .callButtons = detail.callButtons,
                .profile = detail.profile,
                .callCamera = detail.activeCall ? std::optional(detail.activeCall->camera) : std::nullopt,
                .securityLevel = detail.securityLevel,
                .model = std::move(detail.model),
            };
        }
    }
    // Also run without a direct conversation: the empty value then takes the place of the one
    // shown before. In the same way showGroup() gets no group and drops its screen.
    conversation_->show(std::move(direct));
    showGroup(group);
    // A side panel or the preferences over the group screen disable it, as they do the direct pane.
    if (groupConversation_)
        groupConversation_->setConversationEnabled(!root_->covers().showPreferences() && !content.paneCovered());

    shown.showsSidePanel = content.showsSecondaryPanel();
    const WorkspaceContent::Panel panel = content.panelContent();
    shown.panelBackTitle = panel.backTitle;
    shown.showsDirectSettings = panel.kind == WorkspaceContent::Panel::Kind::directSettings;
    std::shared_ptr<ConversationModel> durationModel;
    // One contact settings model serves both the profile panel and the direct settings. Going from
    // one to the other for the same contact id therefore keeps the model.
    std::optional<QUuid> contact = profiledContact(panel);
    if (shown.showsDirectSettings && panel.contact) {
        WorkspaceContent::DirectSettings settings = content.directSettings(*panel.contact);
        shown.directSettingsName = settings.name;
        durationModel = std::move(settings.durationModel);
        contact = settings.id;
    }
    // Called at each pass, so a closed panel, which leaves both values empty, removes the two
    // models.
    showDurationSetting(std::move(durationModel));
    showContactSettings(contact);

    // Without a selection, or where the arrangement hides the conversation, the wallpaper stays at
    // its default. No appearance counts as light.
    if (const auto& selection = root_->selection(); selection && columns_->arrangement().showsConversation) {
        const ChatPresentation presentation = root_->context().directory.presentations().presentation(*selection);
        shown.wallpaper = WallpaperLayer::of(presentation.wallpaper, presentation.wallpaperTransparency,
                                             root_->context().directory.appearances().wallpaperFolder(),
                                             appearance_ && appearance_->dark());
    }

    // Compared last, once the other models are up to date, so a receiver of changed() finds them
    // all in step. The signals those models' replacement sends during the pass go out while shown_
    // still holds the previous state.
    if (shown == shown_) return;
    shown_ = std::move(shown);
    Q_EMIT changed();
}

void DesktopWorkspaceModel::showDurationSetting(std::shared_ptr<ConversationModel> model)
{
    // Compares which model it is, not what it contains. Two nulls are equal too, so a panel that
    // stays closed sends no signal.
    if (model == durationModel_) return;
    // Deleted later, so that receivers of the signal below can let go of the old setting while it
    // still exists.
    if (durationSetting_) durationSetting_->deleteLater();
    // Must come before the move on the next line, which leaves model null.
    durationSetting_ = model ? new DirectConversationDurationSetting(model, this) : nullptr;
    durationModel_ = std::move(model);
    Q_EMIT durationSettingChanged();
}

void DesktopWorkspaceModel::showContactSettings(const std::optional<QUuid>& contact)
{
    // The current model itself tells whose settings are shown. With A shown, A again returns here,
    // B replaces the model, and no contact removes it; none after none returns as well.
    if (contact == (contactSettings_ ? std::optional(contactSettings_->contact()) : std::nullopt)) return;
    if (contactSettings_) contactSettings_->deleteLater();
    contactSettings_ = contact ? contactSettingsOf(*root_, *contact, appearance_, this) : nullptr;
    Q_EMIT contactSettingsChanged();
}

void DesktopWorkspaceModel::showGroup(const std::optional<VerifiedGroup>& group)
{
    // The user's answer to the group's invitation makes a screen afresh, now asking the relay.
    if (group && groupConversation_ && groupConversation_->group() == group->id() &&
        groupConversation_->accepted() == group->accepted)
        return;
    // No group before and none now: nothing changes and no signal is sent.
    if (!group && !groupConversation_) return;
    // The old screen may be what led here: its declined callback clears the selection, and the
    // refresh that follows arrives with no group. Deleting it at once would destroy it in the
    // middle of its own call.
    if (groupConversation_) groupConversation_->deleteLater();
    groupConversation_ = nullptr;
    if (group) {
        groupConversation_ = new GroupConversationViewModel(
            *group,
            {.directory = &root_->context().directory,
             .clock = &root_->context().clock,
             .currentDate = [root = root_] { return root->context().currentDate(); },
             .appearance = appearance_,
             .focus = &root_->workspaceFocus(),
             .inbox = root_->context().inbox,
             .video = &root_->context().video,
             .playSound =
                 [](const QString& slot) {
                     // The sounds are looked up at each play, and a missing SoundSlots or an
                     // unknown slot name plays nothing.
                     SoundSlots* sounds = SoundPreview::shared().sounds();
                     const auto parsed = soundSlotFromRawValue(slot);
                     if (sounds && parsed) sounds->play(*parsed);
                 },
             .startGroupCall = groupCallStarter(*root_),
             // A voice draft sent without text carries its excerpt.
             .transcribeVoice =
                 [](DraftAttachment draft, QString text) {
                     return VoiceTranscriber::transcribeVoiceDraft(VoiceTranscriber::shared(), std::move(draft),
                                                                   std::move(text), false);
                 },
             .audio = audio_,
             .advisoryCatalog = content()->services().advisoryCatalog,
             // The group's settings panel, on its members' identities.
             .openSecurity =
                 [panels = QPointer(groupPanels_), id = group->id()] {
                     // Holds a copy of the id, because group refers to a value that ends with the
                     // refresh() that passed it.
                     if (panels) panels->openSecurity(id);
                 },
             .reportProblem =
                 [root = QPointer(root_)] {
                     if (root) root->sheets().reportConversationProblem();
                 },
             .declined =
                 [root = QPointer<ConversationList>(root_)](QUuid declined) {
                     // Checks the selection again, since the user may have moved on: if group A is
                     // declined while B is selected, B stays open.
                     if (root && root->selection() == declined) root->setSelection(std::nullopt);
                 }},
            this);
        // Started after groupConversation_ is set, so a refresh() that starting might bring about
        // finds this screen and does not make a second one.
        groupConversation_->start();
    }
    Q_EMIT groupConversationChanged();
}

} // namespace zelvo

#include "moc_DesktopWorkspaceModel.cpp"
