/*
 * Posts a test notification and reports the outcome as one sentence. sendNow() asks the center for
 * its authorization, requests it if still undetermined, then delivers the alert; finish()
 * publishes the result and clears testing_, which lets the next test start. The waits are guarded
 * by the token of lifetime_, which the destructor cancels, so the coroutine does not go on to use
 * a destroyed object.
 */
#include "ZelvoChat/Preferences/NotificationTestAlert.h"

#include <QUuid>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Platform/NotificationCenter.h"

namespace zelvo {

NotificationTestAlert::NotificationTestAlert(std::function<NotificationDelivery()> delivery, QObject* parent)
    : QObject(parent), delivery_(std::move(delivery))
{}

NotificationTestAlert::~NotificationTestAlert()
{
    lifetime_.cancel();
}

void NotificationTestAlert::finish(QString result)
{
    testing_ = false;
    result_ = std::move(result);
    Q_EMIT changed();
}

QCoro::Task<void> NotificationTestAlert::sendNow()
{
    if (testing_) co_return;
    testing_ = true;
    result_.clear();
    Q_EMIT changed();
    const NotificationDelivery delivery = delivery_ ? delivery_() : NotificationDelivery{};
    NotificationCenter* center = delivery.center;
    if (!center) {
        finish(notAllowedText);
        co_return;
    }
    auto asked = center->authorization();
    NotificationAuthorization status = co_await parlume::guarded(lifetime_.token(), std::move(asked));
    if (status == NotificationAuthorization::notDetermined) {
        auto requested = center->requestAuthorization();
        status = co_await parlume::guarded(lifetime_.token(), std::move(requested));
    }
    // The status is the answer to the request if one was made, so a refusal given just now also
    // leads to the settings.
    if (status != NotificationAuthorization::authorized) {
        center->openSettings();
        finish(notAllowedText);
        co_return;
    }
    NotificationRequest content;
    // A new UUID for each test, so two tests do not share an identifier.
    content.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    content.title = notificationKeys::productName;
    content.body = QStringLiteral("Notification de test");
    auto posting = deliverNotification(delivery, std::move(content));
    const bool posted = co_await parlume::guarded(lifetime_.token(), std::move(posting));
    finish(posted ? sentText : refusedText);
}

} // namespace zelvo

#include "moc_NotificationTestAlert.cpp"
