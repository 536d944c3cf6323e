#include "ZelvoChat/Workspace/NavigationRailModel.h"

#include <QQmlEngine>

#include <algorithm>

#include "ZelvoChat/Banners/CallbackRequestsPanelModel.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Friends/FriendRequestsSectionModel.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"
#include "ZelvoChat/Workspace/WorkspaceArrangement.h"
#include "ZelvoChat/Workspace/WorkspaceContent.h"

namespace zelvo {

NavigationRailModel::NavigationRailModel(ConversationList& root, InboxNotifications* inbox,
                                         SidebarConversationListModel& sidebar, QObject* parent)
    : QObject(parent), root_(root), inbox_(inbox), sidebar_(sidebar),
      friendRequests_(std::make_unique<FriendRequestsSectionModel>(
          root.context().directory,
          FriendRequestsSectionModel::Options{.compact = true, .prominent = true, .showsEmpty = false})),
      callbackRequests_(new CallbackRequestsPanelModel(
          CallbackRequestsModel::shared(), root.context().directory, &root.context().video,
          {.reply = {.currentDate = [&root] { return root.context().currentDate(); },
                     .startCall = [content = root.content()](const parlume::ConversationSettings::Contact& contact,
                                                             bool camera) { content->startCall(contact, camera); }},
           .select =
               [this](const QUuid& account) {
                   // The popover closes, and the preferences, before the conversation opens.
                   setShowsCallbackRequests(false);
                   root_.covers().setShowPreferences(false);
                   root_.setSelection(account);
               }},
          this))
{
    // The popover holds the section through this object's property; it never owns it.
    QQmlEngine::setObjectOwnership(friendRequests_.get(), QQmlEngine::CppOwnership);
    connect(&root_, &ConversationList::showPreferencesChanged, this, &NavigationRailModel::changed);
    connect(&root_.context().directory, &ConversationDirectory::friendStatusChanged, this,
            &NavigationRailModel::changed);
    // The assistant is offered to the account as it is now.
    connect(&root_.context().directory, &ConversationDirectory::settingsChanged, this, &NavigationRailModel::changed);
    if (inbox_) connect(inbox_, &InboxNotifications::countsChanged, this, &NavigationRailModel::changed);
    connect(&CallbackRequestsModel::shared(), &CallbackRequestsModel::requestsChanged, this,
            &NavigationRailModel::changed);
}

QString requestRailValue(int count, std::optional<int> sentCount)
{
    count = std::max(count, 0);
    if (sentCount) return QStringLiteral("%1 reçues, %2 envoyées").arg(count).arg(std::max(*sentCount, 0));
    if (count == 1) return QStringLiteral("1 demande active");
    return QStringLiteral("%1 demandes actives").arg(count);
}

QString requestRailBadge(int count)
{
    if (count > 99) return QStringLiteral("99+");
    return QString::number(std::max(count, 0));
}

int NavigationRailModel::callbackRequestCount() const
{
    return int(CallbackRequestsModel::shared().activeIncoming().size());
}

int NavigationRailModel::callbackSentCount() const
{
    return int(CallbackRequestsModel::shared().activeOutgoing().size());
}

NavigationRailModel::~NavigationRailModel() = default;

bool NavigationRailModel::conversationsSelected() const
{
    return !root_.covers().showPreferences();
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
    return int(root_.context().directory.friendRequests().incomingFriendRequests().size());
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
    // Each opening starts with « À rappeler » expanded.
    if (shown) callbackRequests_->reset();
    Q_EMIT changed();
}

void NavigationRailModel::pressConversations()
{
    if (root_.covers().showPreferences()) {
        root_.covers().setShowPreferences(false);
        return;
    }
    root_.setSelection(std::nullopt);
    sidebar_.setShowsArchives(false);
}

void NavigationRailModel::openSettings()
{
    root_.covers().setShowPreferences(true);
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
    root_.sheets().setSheet(ConversationList::Sheet::of(ConversationList::Sheet::Kind::friends));
}

} // namespace zelvo

#include "moc_NavigationRailModel.cpp"
