#include "ZelvoChat/Notifications/NotificationDelivery.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <array>

#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Platform/PeerPicture.h"

namespace zelvo {

namespace {

constexpr int pictureSide = 320;
constexpr qsizetype pictureBytes = 131'072;

bool isBooleanTrue(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

QString rawValue(ForegroundPreview preview)
{
    switch (preview) {
    case ForegroundPreview::hidden:
        return QStringLiteral("hidden");
    case ForegroundPreview::identity:
        return QStringLiteral("identity");
    case ForegroundPreview::message:
        return QStringLiteral("message");
    }
    return {};
}

std::optional<ForegroundPreview> foregroundPreviewFromRawValue(QStringView text)
{
    for (const auto preview : {ForegroundPreview::hidden, ForegroundPreview::identity, ForegroundPreview::message})
        if (text == rawValue(preview)) return preview;
    return std::nullopt;
}

bool showsMessagePreview(const parlume::SettingsStore& settings)
{
    return settings.value<bool>(notificationKeys::showMessagePreview, true);
}

ForegroundPreview currentForegroundPreview(const parlume::SettingsStore& settings)
{
    if (const auto chosen =
            foregroundPreviewFromRawValue(settings.value<QString>(notificationKeys::foregroundPreview, QString())))
        return *chosen;
    return showsMessagePreview(settings) ? ForegroundPreview::message : ForegroundPreview::identity;
}

bool notificationAllowsPreview(const NotificationRequest& content, const parlume::SettingsStore& settings)
{
    return !isBooleanTrue(content.userInfo.value(notificationKeys::showsMessagePreview)) ||
           showsMessagePreview(settings);
}

std::optional<QByteArray> notificationPicture(const QByteArray& encoded)
{
    if (encoded.isEmpty()) return std::nullopt;
    const auto image = decodePeerPicture(encoded, pictureSide);
    if (!image) return std::nullopt;
    // JPEG has no transparency: what was transparent becomes white rather than black.
    QImage opaque(image->size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, *image);
    }
    for (const int quality : {75, 50, 25}) {
        QByteArray jpeg;
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "jpeg");
        writer.setQuality(quality);
        if (!writer.write(opaque)) return std::nullopt;
        if (jpeg.size() <= pictureBytes) return jpeg;
    }
    return std::nullopt;
}

QCoro::Task<bool> deliverNotification(NotificationDelivery delivery, NotificationRequest content,
                                      DeliveryOptions options)
{
    Q_UNUSED(options.sender); // the desktop shows a picture, not a person
    const QPointer<NotificationCenter> center(delivery.center);
    if (!center || !delivery.settings) co_return false;
    const parlume::SettingsStore& settings = *delivery.settings;

    const QDateTime now = delivery.currentDate ? delivery.currentDate() : QDateTime::currentDateTimeUtc();
    if (parlume::NotificationQuietHours::isQuiet(now, delivery.timeZone.value_or(parlume::localZone()), settings)) {
        content.sound = false;
        content.interruption = NotificationRequest::Interruption::passive;
        content.userInfo.insert(notificationKeys::quietHours, true);
    }

    content.image.clear();
    if (notificationAllowsPreview(content, settings)) {
        if (options.avatar) {
            if (auto picture = notificationPicture(*options.avatar))
                content.image = std::move(*picture);
            else
                qCInfo(lcNotifications) << "A sender's picture could not be read; posted without it";
        }
    } else {
        content.title = notificationKeys::productName;
        content.body = notificationKeys::newMessageText;
        content.userInfo.remove(notificationKeys::showsMessagePreview);
    }

    NotificationPostResult result;
    try {
        result = co_await center->add(std::move(content));
    } catch (...) {
        // No centre is meant to throw (one going away mid-post may): the caller still never sees it.
        result = NotificationPostResult::refused(notificationKeys::productName, 1);
    }
    if (const auto& error = result.error)
        qCCritical(lcNotifications, "Notification delivery failed: %s %lld", qUtf8Printable(error->domain),
                   static_cast<long long>(error->code));
    co_return result.posted();
}

} // namespace zelvo
