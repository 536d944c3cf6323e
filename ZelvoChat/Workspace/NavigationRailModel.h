#pragma once

// The navigation rail: the conversations entry with the unread badge, the friend requests and
// call-back requests with their popovers, and the settings entry. It keeps only the two popovers'
// open state; the rest follows the inbox, the directory and the root.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zelvo {

class ConversationList;
class FriendRequestsSectionModel;
class InboxNotifications;
class SidebarConversationListModel;

class NavigationRailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(bool conversationsSelected READ conversationsSelected NOTIFY changed)
    // Empty: no badge.
    Q_PROPERTY(QString unreadBadge READ unreadBadge NOTIFY changed)
    Q_PROPERTY(QString unreadLabel READ unreadLabel NOTIFY changed)
    Q_PROPERTY(int friendRequestCount READ friendRequestCount NOTIFY changed)
    Q_PROPERTY(int callbackRequestCount READ callbackRequestCount NOTIFY changed)
    // The entry "Assistant IA" shows: the account can ask the assistant.
    Q_PROPERTY(bool offersAssistant READ offersAssistant NOTIFY changed)
    Q_PROPERTY(bool showsFriendRequests READ showsFriendRequests WRITE setShowsFriendRequests NOTIFY changed)
    Q_PROPERTY(bool showsCallbackRequests READ showsCallbackRequests WRITE setShowsCallbackRequests NOTIFY changed)
    // The friend-request popover's requests: a highlighted card of one-line rows, nothing at all
    // while none waits.
    Q_PROPERTY(zelvo::FriendRequestsSectionModel* friendRequests READ friendRequests CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Friends/FriendRequestsSectionModel.h")

public:
    // Without `inbox` the badge stays away.
    NavigationRailModel(ConversationList& root, InboxNotifications* inbox, SidebarConversationListModel& sidebar,
                        QObject* parent = nullptr);
    ~NavigationRailModel() override;

    bool conversationsSelected() const;
    QString unreadBadge() const;
    QString unreadLabel() const;
    int friendRequestCount() const;
    int callbackRequestCount() const { return 0; }
    bool showsFriendRequests() const { return showsFriendRequests_; }
    void setShowsFriendRequests(bool shown);
    bool showsCallbackRequests() const { return showsCallbackRequests_; }
    void setShowsCallbackRequests(bool shown);
    FriendRequestsSectionModel* friendRequests() const { return friendRequests_.get(); }

    // The conversations entry: out of the preferences back to what was shown, else back to the
    // list with nothing open.
    Q_INVOKABLE void pressConversations();
    // The settings entry.
    Q_INVOKABLE void openSettings();
    bool offersAssistant() const;
    // The entry "Assistant IA": its sheet opens.
    Q_INVOKABLE void openAssistant();
    // "Ajouter un ami" under the search field and in the friend-request popover: the popover
    // closes first, then the friends window opens.
    Q_INVOKABLE void addFriend();
    // The popover's close button.
    Q_INVOKABLE void closeFriendRequests() { setShowsFriendRequests(false); }

Q_SIGNALS:
    void changed();

private:
    ConversationList& root_;
    InboxNotifications* inbox_;
    SidebarConversationListModel& sidebar_;
    std::unique_ptr<FriendRequestsSectionModel> friendRequests_;
    bool showsFriendRequests_ = false;
    bool showsCallbackRequests_ = false;
};

} // namespace zelvo
