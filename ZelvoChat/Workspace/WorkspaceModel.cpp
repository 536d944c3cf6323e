#include "ZelvoChat/Workspace/WorkspaceModel.h"

#include <QPointer>
#include <QQmlEngine>

#include "ParlumeCore/Async/Guarded.h"

#include "ZelvoChat/Banners/CallbackBannerModel.h"
#include "ZelvoChat/Banners/ForegroundMessageBannerModel.h"
#include "ZelvoChat/Bubble/AppearanceEnv.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxProfileCardModel.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "ZelvoChat/Profiles/AvatarLeaveTick.h"
#include "ZelvoChat/Radio/RadioPlayback.h"
#include "ZelvoChat/Reports/BugReportForm.h"
#include "ZelvoChat/Reports/LocalAssistantView.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceContent.h"

namespace zelvo {

namespace {

// The workspace's radio: quiet for a conversation, a call or a sign-out, and not back alone.
RadioPlayback* workspaceRadio(ConversationList& root, parlume::SettingsStore& store, QObject* parent)
{
    auto* radio = new RadioPlayback(store, root.context().clock, {}, parent);
    QObject::connect(&root, &ConversationList::selectionChanged, radio, [&root, radio] {
        if (root.selection()) radio->stop();
    });
    QObject::connect(&root.context().video, &VideoCallModel::stateChanged, radio, [&root, radio] {
        const bool calling = root.context().video.context().activeCallID().has_value();
        if (calling) radio->stop();
        radio->setAvailable(!calling);
    });
    QObject::connect(&root, &ConversationList::configuredChanged, radio, [&root, radio] {
        if (!root.configured()) radio->stop();
    });
    return radio;
}

// The own profile card's avatar shows the call running on this device; its fill follows the
// reduce-transparency wish of the surroundings the bubbles are drawn in.
void followOwnCard(ConversationList& root, InboxProfileCardModel& card, AppearanceEnv* appearance)
{
    card.setCallCamera([video = &root.context().video] { return video->context().localCallIsVideo(); });
    QObject::connect(&root.context().video, &VideoCallModel::changed, &card, [card = &card] { card->callChanged(); });
    if (!appearance) return;
    card.setReduceTransparency(appearance->reduceTransparency());
    QObject::connect(appearance, &AppearanceEnv::changed, &card,
                     [card = &card, appearance] { card->setReduceTransparency(appearance->reduceTransparency()); });
}

} // namespace

WorkspaceModel::WorkspaceModel(ConversationList* root, DirectPaneModel* directPane, parlume::SettingsStore& store,
                               AssistantClients assistant, QObject* parent)
    : QObject(parent), root_(root), directPane_(directPane), layout_(new DesktopWorkspaceModel(root, store, this)),
      banner_(new ForegroundMessageBannerModel(root ? root->context().clock : parlume::ContinuousClock::system(), this))
{
    if (!root_) return;
    radio_ = workspaceRadio(*root_, store, this);
    callbackBanner_ = new CallbackBannerModel(
        CallbackRequestsModel::shared(), root_->context().directory, &root_->context().video,
        {.currentDate = [root = root_] { return root->context().currentDate(); },
         .startCall = [content = root_->content()](const parlume::ConversationSettings::Contact& contact,
                                                   bool camera) { content->startCall(contact, camera); }},
        this);
    parlume::detach(AvatarLeaveTick::shared().run(
        root_->context().clock, [root = root_] { return root->context().currentDate(); }, leaveTick_.token()));
    assistantClients_ = std::move(assistant);
    connect(root_, &ConversationList::sheetChanged, this, &WorkspaceModel::followAssistantSheet);
    // The group screens draw their bubbles in the same surroundings as the direct pane.
    if (directPane_) layout_->setAppearance(directPane_->content()->appearance());
    if (layout_->profileCard())
        followOwnCard(*root_, *layout_->profileCard(), directPane_ ? directPane_->content()->appearance() : nullptr);
    // ... and record from the same microphone.
    if (directPane_) layout_->setAudio(&directPane_->recorder()->capture());
    for (const auto signal : {&ConversationList::permissionBannerChanged, &ConversationList::sheetChanged,
                              &ConversationList::invitationLinkChanged, &ConversationList::contactErrorChanged,
                              &ConversationList::showPreferencesChanged, &ConversationList::messageNoticeChanged,
                              &ConversationList::showBugReportChanged})
        connect(root_, signal, this, &WorkspaceModel::refresh);
    for (const auto signal : {&WorkspaceContent::contentChanged, &WorkspaceContent::columnChanged})
        connect(root_->content(), signal, this, &WorkspaceModel::refresh);
    if (directPane_) connect(directPane_, &DirectPaneModel::conversationChanged, this, &WorkspaceModel::refresh);
    QObject::connect(&root_->context().directory, &ConversationDirectory::groupsChanged, this,
                     &WorkspaceModel::refresh);
    connect(root_, &ConversationList::selectionChanged, this, &WorkspaceModel::refresh);
    refresh();
}

WorkspaceModel::~WorkspaceModel()
{
    leaveTick_.cancel();
}

void WorkspaceModel::followAssistantSheet()
{
    const auto& sheet = root_->sheets().sheet();
    const bool open = sheet && sheet->kind == ConversationList::Sheet::Kind::assistant;
    if (open == bool(assistant_)) return;
    // Each opening starts empty; a closing cancels the question on its way.
    std::optional<parlume::LocalAssistantClient> client;
    if (open && assistantClients_) client = assistantClients_();
    assistant_ = client ? std::make_unique<LocalAssistantView>(std::move(*client)) : nullptr;
    if (assistant_) QQmlEngine::setObjectOwnership(assistant_.get(), QQmlEngine::CppOwnership);
    Q_EMIT assistantChanged();
}

WorkspaceContent* WorkspaceModel::content() const
{
    return root_ ? root_->content() : nullptr;
}

void WorkspaceModel::enableNotifications()
{
    if (root_) root_->permission().enableNotifications();
}

void WorkspaceModel::followBugReport()
{
    const auto& sheet = root_->sheets().sheet();
    const ReportPresentation wanted = root_->covers().showBugReport() ? ReportPresentation::menu
                                      : sheet && sheet->kind == ConversationList::Sheet::Kind::conversationReport
                                          ? ReportPresentation::conversation
                                          : ReportPresentation::none;
    if (wanted == bugReportPresentation_) return;
    bugReportPresentation_ = wanted;
    BugReportForm* old = std::exchange(bugReport_, nullptr);
    // Each presentation starts a new draft: the menu's with the crash found, a conversation's with
    // its composer's timings.
    if (wanted != ReportPresentation::none) {
        BugReportForm::Inputs inputs{.directory = &root_->context().directory,
                                     .video = &root_->context().video,
                                     .clock = &root_->context().clock};
        if (wanted == ReportPresentation::menu)
            inputs.detectedCrash = root_->crashReports().detectedCrash();
        else
            inputs.conversationPerformance = root_->sheetText();
        bugReport_ = new BugReportForm(std::move(inputs), this);
        QQmlEngine::setObjectOwnership(bugReport_, QQmlEngine::CppOwnership);
    }
    Q_EMIT bugReportChanged();
    // The view lets go of the old form first; a send under way ends on it unseen.
    if (old) old->deleteLater();
}

void WorkspaceModel::closeBugReportForm(BugReportForm* form)
{
    if (!root_ || !form || form != bugReport_) return;
    // Told by the sheet as it closes: the sheet goes once its own handler has returned.
    QMetaObject::invokeMethod(
        this,
        [this, closed = QPointer<BugReportForm>(form)] {
            if (!closed || closed != bugReport_) return;
            if (bugReportPresentation_ == ReportPresentation::conversation)
                root_->sheets().closeSheet();
            else if (bugReportPresentation_ == ReportPresentation::menu)
                root_->crashReports().bugReportDismissed();
        },
        Qt::QueuedConnection);
}

void WorkspaceModel::closeSheet()
{
    if (root_) root_->sheets().closeSheet();
}

void WorkspaceModel::dismissError()
{
    if (root_) root_->dismissError();
}

void WorkspaceModel::openMessageNotice()
{
    if (root_) root_->notice().openShownNotice();
}

void WorkspaceModel::dismissMessageNotice()
{
    if (root_) root_->notice().dismissShownNotice();
}

void WorkspaceModel::closeBugReport()
{
    if (root_) root_->crashReports().bugReportDismissed();
}

void WorkspaceModel::showBanner()
{
    // One card per notice: the root keys it by the notice's id and supplies the two actions.
    std::optional<ForegroundMessageBannerModel::Notice> notice;
    if (const auto shown = root_->notice().messageNoticeBanner())
        notice = ForegroundMessageBannerModel::Notice{shown->id, root_->notice().messageNoticeTitle(),
                                                      root_->notice().messageNoticeText(),
                                                      root_->notice().messageNoticeAvatar()};
    const QPointer<ConversationList> root(root_);
    banner_->show(
        std::move(notice),
        [root] {
            if (root) root->notice().openShownNotice();
        },
        [root] {
            if (root) root->notice().dismissShownNotice();
        });
}

QString WorkspaceModel::shownTitle(const Shown& shown) const
{
    if (shown.showsFriendsSheet) return friendsTitle;
    if (shown.showsConversationReport) return reportTitle;
    if (root_->covers().showPreferences()) return preferencesTitle;
    if (shown.showsOnboarding) return {};
    const std::optional<QUuid> selection = root_->selection();
    if (!selection) return {};
    if (directPane_ && directPane_->isOpen() && directPane_->peer() == selection) return directPane_->title().trimmed();
    for (const VerifiedGroup& group : root_->context().directory.context().groups())
        if (group.id() == *selection) return group.details.group.title.trimmed();
    return {};
}

void WorkspaceModel::refresh()
{
    const WorkspaceContent& content = *root_->content();
    Shown shown;
    shown.showsPermissionBanner = root_->showsPermissionBanner();
    shown.permissionButtonText = root_->permissionButtonText();
    shown.showsOnboarding = content.onboarding()->showsOnboarding();
    shown.showsStoredInvitation = root_->hasStoredInvitation();
    shown.showsWorkspace = !shown.showsOnboarding;
    // The pane keeps the direct conversation it had while a group is selected, and shows it only
    // once that conversation is the selection again.
    shown.showsDirectPane = directPane_ && directPane_->isOpen() && directPane_->peer() == root_->selection() &&
                            !root_->covers().showPreferences() && content.showsPane() && !content.paneCovered();
    // A side panel or the preferences over the pane disable it; it keeps its state beneath.
    if (directPane_) directPane_->setEnabled(!root_->covers().showPreferences() && !content.paneCovered());
    shown.showsSignOutInset = shown.showsOnboarding && content.onboarding()->showsSignOutInset();
    const auto& sheet = root_->sheets().sheet();
    shown.showsFriendsSheet = sheet && sheet->kind == ConversationList::Sheet::Kind::friends;
    shown.showsConversationReport = sheet && sheet->kind == ConversationList::Sheet::Kind::conversationReport;
    shown.showsRecoveryKeySheet = sheet && sheet->kind == ConversationList::Sheet::Kind::recoveryKey;
    shown.showsProfileSheet = sheet && sheet->kind == ConversationList::Sheet::Kind::profile;
    shown.showsPermissionsSheet = sheet && sheet->kind == ConversationList::Sheet::Kind::permissions;
    shown.showsDeviceLinkSheet = sheet && sheet->kind == ConversationList::Sheet::Kind::linkDevice;
    shown.deviceLinkCreating = shown.showsDeviceLinkSheet && sheet->existingDevice;
    shown.sheetText = root_->sheetText();
    shown.showsErrorAlert = root_->errorAlertPresented();
    shown.errorText = root_->contactErrorText();
    shown.showsMessageNotice = root_->notice().showsMessageNotice();
    shown.messageNoticeTitle = root_->notice().messageNoticeTitle();
    shown.messageNoticeText = root_->notice().messageNoticeText();
    const QString named = shownTitle(shown);
    shown.windowTitle = named.isEmpty() ? productName : named + titleSeparator + productName;
    showBanner();
    followBugReport();
    if (shown == shown_) return;
    shown_ = std::move(shown);
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_WorkspaceModel.cpp"
