#pragma once

// The navigation rail: the conversations entry with the unread badge, the friend requests and
// call-back requests with their popovers, and the settings entry. It keeps only the two popovers'
// open state; the rest follows the inbox, the directory and the root.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace zelvo {

class CallbackRequestsPanelModel;
class ConversationList;
class FriendRequestsSectionModel;
class InboxNotifications;
class SidebarConversationListModel;

// A request button's accessibility value: "1 demande active", "3 demandes actives"; with a sent
// count, "2 reçues, 0 envoyées". Negative counts read as 0.
QString requestRailValue(int count, std::optional<int> sentCount = std::nullopt);
// The number on a request button's badge: the count up to 99, then "99+".
QString requestRailBadge(int count);

class NavigationRailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(bool conversationsSelected READ conversationsSelected NOTIFY changed)
    // Empty: no badge.
    Q_PROPERTY(QString unreadBadge READ unreadBadge NOTIFY changed)
    Q_PROPERTY(QString unreadLabel READ unreadLabel NOTIFY changed)
    Q_PROPERTY(int friendRequestCount READ friendRequestCount NOTIFY changed)
    Q_PROPERTY(QString friendRequestValue READ friendRequestValue NOTIFY changed)
    Q_PROPERTY(QString friendRequestBadge READ friendRequestBadge NOTIFY changed)
    // The standing call-back requests received and sent.
    Q_PROPERTY(int callbackRequestCount READ callbackRequestCount NOTIFY changed)
    Q_PROPERTY(int callbackSentCount READ callbackSentCount NOTIFY changed)
    Q_PROPERTY(QString callbackRequestValue READ callbackRequestValue NOTIFY changed)
    Q_PROPERTY(QString callbackRequestBadge READ callbackRequestBadge NOTIFY changed)
    // The entry "Assistant IA" shows: the account can ask the assistant.
    Q_PROPERTY(bool offersAssistant READ offersAssistant NOTIFY changed)
    Q_PROPERTY(bool showsFriendRequests READ showsFriendRequests WRITE setShowsFriendRequests NOTIFY changed)
    Q_PROPERTY(bool showsCallbackRequests READ showsCallbackRequests WRITE setShowsCallbackRequests NOTIFY changed)
    // The friend-request popover's requests: a highlighted card of one-line rows, nothing at all
    // while none waits.
    Q_PROPERTY(zelvo::FriendRequestsSectionModel* friendRequests READ friendRequests CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Friends/FriendRequestsSectionModel.h")
    // The call-back popover's requests, both ways.
    Q_PROPERTY(zelvo::CallbackRequestsPanelModel* callbackRequests READ callbackRequests CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Banners/CallbackRequestsPanelModel.h")

public:
    // Without `inbox` the badge stays away.
    NavigationRailModel(ConversationList& root, InboxNotifications* inbox, SidebarConversationListModel& sidebar,
                        QObject* parent = nullptr);
    ~NavigationRailModel() override;

    bool conversationsSelected() const;
    QString unreadBadge() const;
    QString unreadLabel() const;
    int friendRequestCount() const;
    QString friendRequestValue() const { return requestRailValue(friendRequestCount()); }
    QString friendRequestBadge() const { return requestRailBadge(friendRequestCount()); }
    int callbackRequestCount() const;
    int callbackSentCount() const;
    QString callbackRequestValue() const { return requestRailValue(callbackRequestCount(), callbackSentCount()); }
    QString callbackRequestBadge() const { return requestRailBadge(callbackRequestCount()); }
    bool showsFriendRequests() const { return showsFriendRequests_; }
    void setShowsFriendRequests(bool shown);
    bool showsCallbackRequests() const { return showsCallbackRequests_; }
    void setShowsCallbackRequests(bool shown);
    FriendRequestsSectionModel* friendRequests() const { return friendRequests_.get(); }
    CallbackRequestsPanelModel* callbackRequests() const { return callbackRequests_; }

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
    Q_INVOKABLE void closeCallbackRequests() { setShowsCallbackRequests(false); }

Q_SIGNALS:
    void changed();

private:
    ConversationList& root_;
    InboxNotifications* inbox_;
    SidebarConversationListModel& sidebar_;
    std::unique_ptr<FriendRequestsSectionModel> friendRequests_;
    CallbackRequestsPanelModel* callbackRequests_;
    bool showsFriendRequests_ = false;
    bool showsCallbackRequests_ = false;
};

} // namespace zelvo
