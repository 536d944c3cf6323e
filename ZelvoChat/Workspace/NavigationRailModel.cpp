#include "ZelvoChat/Workspace/NavigationRailModel.h"

#include <QQmlEngine>

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Friends/FriendRequestsSectionModel.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"
#include "ZelvoChat/Workspace/WorkspaceArrangement.h"
#include "ZelvoChat/Workspace/WorkspaceContent.h"

namespace zelvo {

NavigationRailModel::NavigationRailModel(ConversationList& root, InboxNotifications* inbox,
                                         SidebarConversationListModel& sidebar, QObject* parent)
    : QObject(parent), root_(root), inbox_(inbox), sidebar_(sidebar),
      friendRequests_(std::make_unique<FriendRequestsSectionModel>(
          root.directory(),
          FriendRequestsSectionModel::Options{.compact = true, .prominent = true, .showsEmpty = false}))
{
    // The popover holds the section through this object's property; it never owns it.
    QQmlEngine::setObjectOwnership(friendRequests_.get(), QQmlEngine::CppOwnership);
    connect(&root_, &ConversationList::showPreferencesChanged, this, &NavigationRailModel::changed);
    connect(&root_.directory(), &ConversationDirectory::friendStatusChanged, this, &NavigationRailModel::changed);
    // The assistant is offered to the account as it is now.
    connect(&root_.directory(), &ConversationDirectory::settingsChanged, this, &NavigationRailModel::changed);
    if (inbox_) connect(inbox_, &InboxNotifications::countsChanged, this, &NavigationRailModel::changed);
}

NavigationRailModel::~NavigationRailModel() = default;

bool NavigationRailModel::conversationsSelected() const
{
    return !root_.showPreferences();
}

QString NavigationRailModel::unreadBadge() const
{
    return inbox_ ? unreadBadgeText(inbox_->totalUnread()) : QString();
}

QString NavigationRailModel::unreadLabel() const
{
    return unreadBadgeLabel(inbox_ ? inbox_->totalUnread() : 0);
}

int NavigationRailModel::friendRequestCount() const
{
    return int(root_.directory().incomingFriendRequests().size());
}

void NavigationRailModel::setShowsFriendRequests(bool shown)
{
    if (shown == showsFriendRequests_) return;
    showsFriendRequests_ = shown;
    Q_EMIT changed();
}

void NavigationRailModel::setShowsCallbackRequests(bool shown)
{
    if (shown == showsCallbackRequests_) return;
    showsCallbackRequests_ = shown;
    Q_EMIT changed();
}

void NavigationRailModel::pressConversations()
{
    if (root_.showPreferences()) {
        root_.setShowPreferences(false);
        return;
    }
    root_.setSelection(std::nullopt);
    sidebar_.setShowsArchives(false);
}

void NavigationRailModel::openSettings()
{
    root_.setShowPreferences(true);
}

bool NavigationRailModel::offersAssistant() const
{
    return root_.content() && root_.content()->offersAssistant();
}

void NavigationRailModel::openAssistant()
{
    if (root_.content()) root_.content()->openAssistant();
}

void NavigationRailModel::addFriend()
{
    setShowsFriendRequests(false);
    root_.setSheet(ConversationList::Sheet::of(ConversationList::Sheet::Kind::friends));
}

} // namespace zelvo

#include "moc_NavigationRailModel.cpp"
