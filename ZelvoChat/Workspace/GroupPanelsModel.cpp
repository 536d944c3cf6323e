/*
 * Turns the side panel's current content into the model that panel needs: new chat, group settings
 * or appearance. Both signals connected in the constructor lead to one method, which compares the
 * panel with what is held, retires the models that no longer match and builds the missing one.
 * Each model gets callbacks that lead back to the conversation list, so an action in a panel can
 * move the side panel and bring control here again.
 */
#include "ZelvoChat/Workspace/GroupPanelsModel.h"

#include "ZelvoChat/ChatAppearance/ConversationAppearanceModel.h"
#include "ZelvoChat/GroupViews/GroupMembersSecurity.h"
#include "ZelvoChat/Theme/Theme.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/WorkspaceContent.h"

namespace zelvo {

GroupPanelsModel::GroupPanelsModel(ConversationList& root, QObject* parent) : QObject(parent), root_(root)
{
    connect(&root_, &ConversationList::chatPanelChanged, this, &GroupPanelsModel::follow);
    connect(root_.content(), &WorkspaceContent::columnChanged, this, &GroupPanelsModel::follow);
    // Catches a panel that was already open before the connections existed.
    follow();
}

GroupPanelsModel::~GroupPanelsModel() = default;

void GroupPanelsModel::openSecurity(const QUuid& group)
{
    // The panel follows the opening at once.
    root_.panels().openSettings(group);
    // Null when the side panel did not end on a group's settings. If this group's settings were
    // already open, the same model is kept and only switched to its security part.
    if (groupSettings_) groupSettings_->management()->security()->setShowing(true);
}

// Safe to call repeatedly: with an unchanged panel nothing is rebuilt and no signal goes out.
void GroupPanelsModel::follow()
{
    using Kind = WorkspaceContent::Panel::Kind;
    const WorkspaceContent::Panel panel = root_.content()->panelContent();
    bool moved = false;

    if (panel.kind == Kind::newChat && !newChat_) {
        // The callbacks hold a guarded pointer because they may run after the list is gone; they
        // then do nothing.
        const QPointer<ConversationList> root = &root_;
        NewChatModel::Host host{
            .onCreate =
                [root](QUuid conversation) {
                    if (root) root->navigation().openCreatedConversation(conversation);
                },
            .closePanel =
                [root] {
                    if (root) root->panels().closePanel();
                },
            .dismiss = {},
        };
        newChat_ = new NewChatModel(root_.context().directory, std::move(host), this);
        moved = true;
    } else if (panel.kind != Kind::newChat && newChat_) {
        // The view may still hold it for this turn of the event loop.
        newChat_->deleteLater();
        // Cleared by hand because deletion comes later: until then the guarded pointer would still
        // give the old model, and a quick reopening would not make a new one.
        newChat_ = nullptr;
        moved = true;
    }

    // The id is compared, not just the kind: going from group A to group B replaces the model, A
    // to A keeps it, and A to a closed panel gives none.
    const std::optional<QUuid> group = panel.kind == Kind::groupSettings ? std::optional(panel.id) : std::nullopt;
    if (group != settingsGroup_) {
        // Deferred because a callback of this very model, such as closePanel, can lead back here
        // while the model is still running.
        if (groupSettings_) groupSettings_->deleteLater();
        groupSettings_ = nullptr;
        settingsGroup_ = group;
        if (group) {
            const QPointer<ConversationList> root = &root_;
            WorkspaceContent* content = root_.content();
            const auto actions = content->settingsActions(*group);
            const QUuid id = *group;
            GroupManagementModel::Host host{
                .closePanel =
                    [root] {
                        if (root) root->panels().closePanel();
                    },
                .dismiss = {},
                .openAppearance =
                    [root, id] {
                        if (root) root->content()->openAppearance(id);
                    },
                .archive = actions.archive,
                .deleteHistory = actions.deleteHistory,
                .changeDuration = {},
                .muteDurations = {},
                .mute =
                    [root, id](std::int64_t seconds) {
                        if (root) root->content()->rowMenu()->muteConversation(id, seconds);
                    },
                .unmute =
                    [root, id] {
                        if (root) root->content()->rowMenu()->unmuteConversation(id);
                    },
                .currentDate =
                    [root] { return root ? root->context().currentDate() : QDateTime::currentDateTimeUtc(); },
            };
            // Must be filled before the host is moved into the model below.
            for (const auto& duration : WorkspaceRowMenu::muteDurations)
                host.muteDurations.emplace_back(duration.text, duration.seconds);
            groupSettings_ = new GroupSettingsPanelModel(root_.context().directory, id, std::move(host),
                                                         content->services().advisoryCatalog, this);
        }
        moved = true;
    }
    const std::optional<QUuid> styled = panel.kind == Kind::appearance ? std::optional(panel.id) : std::nullopt;
    if (styled != appearanceChat_) {
        if (appearance_) appearance_->deleteLater();
        appearance_ = nullptr;
        appearanceChat_ = styled;
        if (styled) {
            const QPointer<ConversationList> root = &root_;
            appearance_ = new ConversationAppearanceModel(root_.context().directory, *styled,
                                                          {.palette =
                                                               [root] {
                                                                   return root ? ChatPalettePreferences::read(
                                                                                     root->context().settings)
                                                                               : ChatPalettePreferences{};
                                                               },
                                                           .dark = [] { return Theme::shared().dark(); }},
                                                          this);
        }
        moved = true;
    }
    // Sent once, after all three pointers are settled: going from settings to appearance gives one
    // signal, with the first already null and the second set.
    if (moved) Q_EMIT changed();
}

} // namespace zelvo

#include "moc_GroupPanelsModel.cpp"
