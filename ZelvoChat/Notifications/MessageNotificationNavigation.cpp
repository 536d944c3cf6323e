#include "ZelvoChat/Notifications/MessageNotificationNavigation.h"

namespace zelvo {

MessageNotificationNavigation& MessageNotificationNavigation::shared()
{
    static auto* instance = new MessageNotificationNavigation;
    return *instance;
}

void MessageNotificationNavigation::setRequest(std::optional<Request> request)
{
    request_ = std::move(request);
    Q_EMIT requestChanged();
}

} // namespace zelvo

#include "moc_MessageNotificationNavigation.cpp"
