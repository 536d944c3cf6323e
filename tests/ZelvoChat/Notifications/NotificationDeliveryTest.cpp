// The one delivery of system notifications: the preview settings as stored, the quiet hours, the
// hidden texts, the sender's picture read safely, and a refusal that is logged but never thrown.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Notifications/NotificationDelivery.h"
#include "support/EncodedImage.h"
#include "support/MemoryNotificationCenter.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::ForegroundPreview;
using zelvo::NotificationRequest;
namespace keys = zelvo::notificationKeys;

namespace {

// The smallest GIF: one white pixel (Qt reads GIF but does not write it).
const QByteArray onePixelGif = QByteArray::fromHex("474946383961010001008000"
                                                   "00ffffff000000"
                                                   "21f90401000000002c00000000010001000002024401003b");

class NotificationDeliveryTest : public ::testing::Test {
protected:
    zelvo::NotificationDelivery delivery()
    {
        return {.center = &center,
                .settings = &settings,
                .currentDate = [this] { return date; },
                .timeZone = QTimeZone::utc()};
    }
    NotificationRequest message(bool showsPreview = true)
    {
        NotificationRequest request;
        request.identifier = QStringLiteral("00000000-0000-4000-8000-000000000001");
        request.threadIdentifier = QStringLiteral("A11CE000-3C1D-4B8A-A6F2-1D2E3F405161");
        request.title = QStringLiteral("Alice");
        request.body = QStringLiteral("On se voit demain ?");
        request.userInfo.insert(keys::messageConversation, request.threadIdentifier);
        if (showsPreview) request.userInfo.insert(keys::showsMessagePreview, true);
        return request;
    }

    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    MemoryNotificationCenter center;
    // Noon: outside the default quiet hours (midnight to six).
    QDateTime date{QDate(2026, 3, 14), QTime(12, 0), Qt::UTC};
};

} // namespace

TEST_F(NotificationDeliveryTest, PreviewSettingsReadAsStored)
{
    struct Row {
        const char* name;
        std::optional<Json> showMessagePreview;
        std::optional<Json> foregroundPreview;
        bool shows;
        ForegroundPreview foreground;
    };
    const std::vector<Row> table{
        {"nothing stored", {}, {}, true, ForegroundPreview::message},
        {"previews off, no choice", false, {}, false, ForegroundPreview::identity},
        {"previews as a text", Json("false"), {}, true, ForegroundPreview::message},
        {"previews as a number", Json(0), {}, true, ForegroundPreview::message},
        {"hidden", {}, Json("hidden"), true, ForegroundPreview::hidden},
        {"identity", {}, Json("identity"), true, ForegroundPreview::identity},
        {"message while previews are off", false, Json("message"), false, ForegroundPreview::message},
        {"another letter case counts as none", false, Json("Hidden"), false, ForegroundPreview::identity},
        {"an unknown choice counts as none", {}, Json("tout"), true, ForegroundPreview::message},
        {"a choice that is not a text", {}, Json(2), true, ForegroundPreview::message},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        settings.remove(keys::showMessagePreview);
        settings.remove(keys::foregroundPreview);
        if (row.showMessagePreview) settings.setValue(keys::showMessagePreview, *row.showMessagePreview);
        if (row.foregroundPreview) settings.setValue(keys::foregroundPreview, *row.foregroundPreview);
        EXPECT_EQ(zelvo::showsMessagePreview(settings), row.shows);
        EXPECT_EQ(zelvo::currentForegroundPreview(settings), row.foreground);
    }
}

TEST_F(NotificationDeliveryTest, WhatIsPostedFollowsQuietHoursPreviewsAndThePicture)
{
    const QByteArray photo = encodedImage(1200, 800, "jpeg");
    struct Row {
        const char* name;
        bool quiet;
        bool previewsOn;
        // The content claims to show a sender and a text.
        QVariant showsPreview;
        std::optional<QByteArray> avatar;
        QString title;
        QString body;
        bool sound;
        bool passive;
        bool picture;
        bool keepsPreviewKey;
    };
    const QString alice = QStringLiteral("Alice");
    const QString text = QStringLiteral("On se voit demain ?");
    const std::vector<Row> table{
        {"plain", false, true, true, std::nullopt, alice, text, true, false, false, true},
        {"quiet hours", true, true, true, std::nullopt, alice, text, false, true, false, true},
        {"previews hidden", false, false, true, photo, keys::productName, keys::newMessageText, true, false, false,
         false},
        {"previews hidden in quiet hours", true, false, true, photo, keys::productName, keys::newMessageText, false,
         true, false, false},
        {"with a picture", false, true, true, photo, alice, text, true, false, true, true},
        {"no preview claim, previews off", false, false, QVariant(), photo, alice, text, true, false, true, false},
        {"a claim that is not a Boolean", false, false, QStringLiteral("true"), std::nullopt, alice, text, true, false,
         false, true},
        {"a picture that does not decode", false, true, true, QByteArray("not a picture"), alice, text, true, false,
         false, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        date.setTime(row.quiet ? QTime(3, 0) : QTime(12, 0));
        settings.setValue(keys::showMessagePreview, row.previewsOn);
        NotificationRequest content = message(false);
        if (row.showsPreview.isValid()) content.userInfo.insert(keys::showsMessagePreview, row.showsPreview);
        center.posted.clear();

        EXPECT_TRUE(runTask(zelvo::deliverNotification(delivery(), content, {.avatar = row.avatar})));

        ASSERT_EQ(center.posted.size(), 1);
        const NotificationRequest& posted = center.posted[0];
        EXPECT_EQ(posted.identifier, content.identifier);
        EXPECT_EQ(posted.title, row.title);
        EXPECT_EQ(posted.body, row.body);
        EXPECT_EQ(posted.sound, row.sound);
        EXPECT_EQ(posted.interruption == NotificationRequest::Interruption::passive, row.passive);
        EXPECT_EQ(posted.userInfo.value(keys::quietHours), row.quiet ? QVariant(true) : QVariant());
        EXPECT_EQ(posted.userInfo.contains(keys::showsMessagePreview), row.keepsPreviewKey);
        EXPECT_EQ(posted.userInfo.value(keys::messageConversation), content.threadIdentifier);
        EXPECT_EQ(!posted.image.isEmpty(), row.picture);
    }
}

TEST_F(NotificationDeliveryTest, ThePictureIsReadSafelyAndKeptSmall)
{
    struct Row {
        const char* name;
        QByteArray bytes;
        // The long side expected; none when the picture is refused.
        std::optional<int> side;
    };
    QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"400\"/>");
    const std::vector<Row> table{
        {"large JPEG", encodedImage(1600, 900, "jpeg"), 320},
        {"tall PNG", encodedImage(300, 900, "png"), 320},
        {"small BMP stays small", encodedImage(64, 48, "bmp"), 64},
        {"GIF", onePixelGif, 1},
        {"a format outside the list", encodedImage(100, 100, "ppm"), std::nullopt},
        {"SVG text", svg, std::nullopt},
        // It would decode, into 67 MB of pixels.
        {"a PNG of 4100 × 4100 pixels", encodedImage(QImage(4100, 4100, QImage::Format_Mono), "png"), std::nullopt},
        {"truncated JPEG", encodedImage(800, 800, "jpeg").left(40), std::nullopt},
        {"nothing", QByteArray(), std::nullopt},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const auto jpeg = zelvo::notificationPicture(row.bytes);
        ASSERT_EQ(jpeg.has_value(), row.side.has_value());
        if (!jpeg) continue;
        EXPECT_LE(jpeg->size(), 131'072);
        QBuffer buffer;
        buffer.setData(*jpeg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.format(), "jpeg");
        const QSize size = reader.size();
        EXPECT_EQ(std::max(size.width(), size.height()), *row.side);
    }
    // No file is written for a delivery.
    const QStringList before = QDir::temp().entryList({QStringLiteral("zelvochat-notice-*")});
    runTask(zelvo::deliverNotification(delivery(), message(), {.avatar = table[0].bytes}));
    EXPECT_EQ(QDir::temp().entryList({QStringLiteral("zelvochat-notice-*")}), before);
}

TEST_F(NotificationDeliveryTest, ARefusalIsLoggedAndReportedNeverThrown)
{
    center.accepting = false;
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            logged.append(QStringLiteral("%1 %2 %3").arg(int(type)).arg(QString::fromUtf8(context.category), text));
        });
    const bool posted = runTask(zelvo::deliverNotification(delivery(), message()));
    qInstallMessageHandler(previous);
    EXPECT_FALSE(posted);
    EXPECT_EQ(center.posted.size(), 1);
    EXPECT_EQ(logged, QStringList{QStringLiteral("%1 fr.parlume.development.notifications "
                                                 "Notification delivery failed: "
                                                 "org.freedesktop.DBus.Error.AccessDenied 9")
                                      .arg(int(QtCriticalMsg))});

    // Without a centre nothing is posted, and nothing fails either.
    EXPECT_FALSE(runTask(zelvo::deliverNotification({.settings = &settings}, message())));
}
