#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>

#include "ZelvoChat/Notifications/MessageNotificationNavigation.h"
#include "ZelvoChat/Platform/NotificationCenter.h"

namespace zelvo {

// The list alone for a notification posted in quiet hours ("quietHours" holding the Boolean
// true); banner, list and sound for any other.
PresentationOptions presentationOptions(const NotificationRequest& notification);

// Where the clicks that are not about messages go: the call-back requests. Either may be empty
// while no call-back model exists; the click is then dropped.
struct CallbackRoutes {
    // The default action on a cancelled call-back: the peer to call back.
    std::function<void(const QUuid& peer)> cancelledCallback;
    // Any action but dismissal on a call-back request: the request's id.
    std::function<void(const QUuid& request)> callbackRequest;
};

// One answer of the user to a notification: a call-back click goes to the call-back routes; the
// default action on a message notification publishes a request to open its conversation (named by
// "messageConversation", else by the thread); everything else, and any text that is not a UUID,
// does nothing. Never fails.
void routeNotificationResponse(const NotificationResponse& response, const CallbackRoutes& routes = {},
                               MessageNotificationNavigation& navigation = MessageNotificationNavigation::shared());

// The application's one listener to the desktop's notification centre: it routes every answer the
// centre reports, and gives the centre the presentation rule above for what is posted while the
// application is in front. It decides nothing itself. Main thread only; one instance for the whole
// run.
class ForegroundNotifications : public QObject {
    Q_OBJECT

public:
    explicit ForegroundNotifications(MessageNotificationNavigation& navigation, QObject* parent = nullptr);

    static ForegroundNotifications& shared();

    // Listens to `center` from now on, in place of the centre listened to before; the same centre
    // again changes nothing.
    void attach(NotificationCenter* center);
    NotificationCenter* center() const { return center_; }

    void setCallbackRoutes(CallbackRoutes routes) { routes_ = std::move(routes); }
    // How the application's window comes forward when the user acts on a notification (anything
    // but its dismissal), given the activation token the desktop sent with the action (empty when
    // it sent none). Without it the window stays where it is.
    using WindowActivation = std::function<void(const QByteArray& activationToken)>;
    void setWindowActivation(WindowActivation activation) { activation_ = std::move(activation); }

private:
    MessageNotificationNavigation& navigation_;
    QPointer<NotificationCenter> center_;
    QMetaObject::Connection connection_;
    CallbackRoutes routes_;
    WindowActivation activation_;
};

// Makes the shared listener follow `center` and returns the centre's authorization. Never fails.
QCoro::Task<NotificationAuthorization> prepareNotificationCenter(NotificationCenter& center);

// Makes the shared listener follow `center`; asks the user for permission when it was never
// asked, otherwise opens the desktop's notification settings when `openingSettings`. Never fails.
QCoro::Task<void> requestNotificationPermission(NotificationCenter& center, bool openingSettings);

} // namespace zelvo
