// Every system notification as the desktop's notification service receives it (the recording
// server on a private session bus): what the one delivery posts in quiet hours, with previews
// hidden, with a picture and for a call-back request; and a click the service sends back, which
// opens the conversation through the workspace root or reaches the call-back requests.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDBusError>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "ZelvoChat/Notifications/NotificationDelivery.h"
#include "ZelvoChat/Platform/linux/FreedesktopNotificationCenter.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/EncodedImage.h"
#include "support/QtPrinters.h"
#include "support/RecordingNotificationServer.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::NotificationRequest;
namespace keys = zelvo::notificationKeys;

namespace {

// Builds a single-colour JPEG of the given pixel size, so that a row can compare the size put in
// with the size found in the "image-data" hint.
QByteArray photo(int width, int height)
{
    return encodedImage(width, height, "jpeg", QColor(200, 40, 40));
}

} // namespace

TEST(NotificationPosting, WhatTheServiceReceives)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run through run-on-session-bus.sh";
    RecordingNotificationServer server;
    ASSERT_TRUE(server.start());
    QStringList played;
    // The application counts as never active, and a sound that is asked for only leaves the
    // notification's identifier in `played`, which the loop clears and counts for each row.
    zelvo::FreedesktopNotificationCenter center(
        {.applicationActive = [] { return false; },
         .playSound = [&played](const NotificationRequest& posted) { played << posted.identifier; }});
    // The call-back row names only its category; the label "Voir la demande" expected for it is
    // nowhere in the request, so the category is registered before anything is posted.
    zelvo::CallbackRequestsModel::registerCategory(center);
    QTemporaryDir folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
    // `delivery` reads this variable through a reference each time it asks for the date, so
    // changing its time in the loop moves the delivery's clock. The UTC time zone keeps the hours
    // independent of the machine's own zone.
    QDateTime date(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);
    const zelvo::NotificationDelivery delivery{
        .center = &center, .settings = &settings, .currentDate = [&] { return date; }, .timeZone = QTimeZone::utc()};

    const QString conversation = QStringLiteral("A11CE000-3C1D-4B8A-A6F2-1D2E3F405161");
    const QString request = QStringLiteral("CA11BAC0-0000-4000-8000-000000000001");
    // The "<" in the title and the "&" in the body are there for escaping: the service must
    // receive the title as written, because a summary is plain text, but the body with "&amp;",
    // because a body may hold markup.
    const auto message = [&](const QString& id) {
        NotificationRequest content;
        content.identifier = id;
        content.threadIdentifier = conversation;
        content.title = QStringLiteral("Alice <3");
        content.body = QStringLiteral("On se voit à 18 h & après ?");
        content.userInfo = {{keys::messageConversation, conversation}, {keys::showsMessagePreview, true}};
        return content;
    };
    NotificationRequest callback;
    callback.identifier = request;
    callback.title = QStringLiteral("Alice");
    callback.body = QStringLiteral("Alice aimerait que tu la rappelles");
    callback.category = keys::callbackCategory;
    callback.userInfo = {{keys::callbackID, request}};

    const QStringList plainActions{QStringLiteral("default"), QStringLiteral("Ouvrir")};
    // `quiet`, `previews` and `avatar` are what a row sets up besides its content; the fields from
    // `summary` on are what the service must then have received.
    struct Row {
        const char* name;
        NotificationRequest content;
        bool quiet;
        bool previews;
        std::optional<QByteArray> avatar;
        QString summary;
        QString body;
        QStringList actions;
        // The levels of the desktop notification specification: 0 is low and 1 is normal.
        uchar urgency;
        // Says whether the application's own sound is left out. It does not stand for the
        // "suppress-sound" hint, which is expected in every row.
        bool suppressSound;
        // The picture's size in the "image-data" hint; none without one.
        std::optional<QSize> image;
    };
    // Quiet hours lower the urgency to 0 and drop the sound but keep the text. Hidden previews
    // replace title and body and withhold the picture given. A large picture is reduced in
    // proportion, 1280x960 to 320x240, a quarter of each side, while 100x50 keeps its size. The
    // call-back request keeps its name, text and picture although previews are off in its row.
    const std::vector<Row> table{
        {"quiet hours", message(QStringLiteral("00000000-0000-4000-8000-000000000001")), true, true, std::nullopt,
         QStringLiteral("Alice <3"), QStringLiteral("On se voit à 18 h &amp; après ?"), plainActions, 0, true,
         std::nullopt},
        {"previews hidden", message(QStringLiteral("00000000-0000-4000-8000-000000000002")), false, false,
         photo(64, 64), QStringLiteral("ZelvoChat"), QStringLiteral("Nouveau message"), plainActions, 1, false,
         std::nullopt},
        {"with a picture", message(QStringLiteral("00000000-0000-4000-8000-000000000003")), false, true,
         photo(1280, 960), QStringLiteral("Alice <3"), QStringLiteral("On se voit à 18 h &amp; après ?"), plainActions,
         1, false, QSize(320, 240)},
        {"a call-back request", callback, false, false, photo(100, 50), QStringLiteral("Alice"),
         QStringLiteral("Alice aimerait que tu la rappelles"),
         plainActions + QStringList{QStringLiteral("CALLBACK_OPEN"), QStringLiteral("Voir la demande")}, 1, false,
         QSize(100, 50)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // The test writes no quiet-hours setting, so the rows rely on the defaults: 02:30 lies
        // within the quiet hours and 12:00 outside them.
        date.setTime(row.quiet ? QTime(2, 30) : QTime(12, 0));
        // The settings are shared by all rows, so each row writes its own choice and does not
        // inherit that of the row before.
        settings.setValue(keys::showMessagePreview, row.previews);
        // The server's list grows over the whole test. Comparing with the count before the
        // delivery shows that it posted exactly once, and that the last entry is this row's.
        const qsizetype before = server.notifies.size();
        played.clear();
        EXPECT_TRUE(runTask(zelvo::deliverNotification(delivery, row.content, {.avatar = row.avatar})));
        ASSERT_EQ(server.notifies.size(), before + 1);
        const auto& posted = server.notifies.last();
        EXPECT_EQ(posted.appName, QStringLiteral("ZelvoChat"));
        EXPECT_EQ(posted.summary, row.summary);
        EXPECT_EQ(posted.body, row.body);
        EXPECT_EQ(posted.actions, row.actions);
        EXPECT_EQ(posted.hints.value(QStringLiteral("desktop-entry")).toString(),
                  QStringLiteral("fr.parlume.ZelvoChat"));
        EXPECT_EQ(posted.hints.value(QStringLiteral("urgency")).value<uchar>(), row.urgency);
        // The server stays silent; the application plays the chosen sound when one is due.
        EXPECT_TRUE(posted.hints.contains(QStringLiteral("suppress-sound")));
        EXPECT_FALSE(posted.hints.contains(QStringLiteral("sound-name")));
        EXPECT_EQ(played.size(), row.suppressSound ? 0 : 1);
        // Presence must match in both directions: a picture sent in the row with previews hidden
        // fails just as a missing one does. Stopping here also keeps the size check below from
        // reading an absent hint.
        ASSERT_EQ(posted.hints.contains(QStringLiteral("image-data")), row.image.has_value());
        if (row.image) {
            // The hint is a D-Bus structure inside a variant, so it has to be unpacked into the
            // image type before its width and height can be read.
            const auto image = qdbus_cast<zelvo::NotificationImage>(posted.hints.value(QStringLiteral("image-data")));
            EXPECT_EQ(QSize(image.width, image.height), *row.image);
        }
    }
    // What the centre keeps for the click carries the delivery's user info.
    const auto shown = runTask(center.delivered());
    // The four rows have four different identifiers, so none replaces another, and the indices
    // below follow the order of the table.
    ASSERT_EQ(shown.size(), 4);
    // Entry 0 is the quiet-hours row; the delivery added this mark, since `message` does not set
    // it.
    EXPECT_EQ(shown[0].userInfo.value(keys::quietHours), QVariant(true));
    // Entry 1 is the row with previews hidden. `message` had set this key, so its absence shows
    // that the delivery took it out.
    EXPECT_FALSE(shown[1].userInfo.contains(keys::showsMessagePreview));
    // No file with this prefix may be left in the temporary directory once the pictures have been
    // delivered.
    EXPECT_TRUE(QDir::temp().entryList({QStringLiteral("zelvochat-notice-*")}).isEmpty());
}

// Bob's running application on the loopback relay, its notifications on the desktop's service:
// clicking Alice's message notification opens her conversation in the workspace root; choosing
// "Voir la demande" on a call-back request reaches the call-back requests; a dismissal does
// nothing.
TEST(NotificationPosting, ClicksSentBackByTheServiceReachTheApplication)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run through run-on-session-bus.sh";
    RecordingNotificationServer server;
    ASSERT_TRUE(server.start());
    const TestDevice a = alice();
    const TestDevice b = bob();
    TestRelay relay;
    ManualClock clock;
    enrolAsFriends(relay, relay.address(), a, b);
    // Declared before the profile, which is given its address, so that it outlives the profile
    // even when a failed assertion leaves the test early.
    zelvo::FreedesktopNotificationCenter center({.applicationActive = [] { return false; }});
    auto bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                                 QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC),
                                                 std::function<bool()>{}, &center);
    // Turned off so that the hour taken from the relay's clock has no influence on the
    // notifications.
    bobs->store.setValue(NotificationQuietHours::enabledKey, false);
    // Alice may only send once Bob's side is listening: the event connection is up, the unread
    // state is loaded and something is waiting for relay events.
    ASSERT_TRUE(processEventsUntil([&] {
        return bobs->directory().context().relayEvents().connected() &&
               bobs->inbox().unreadState().state().has_value() &&
               bobs->directory().context().relayEvents().waiterCount() > 0;
    }));
    // Behind other windows: messages are announced by the desktop.
    bobs->window().hide();
    // The loss of focus comes through the event loop; it has to have arrived before the message
    // does, or the conversation side could still take the window for the one in use.
    ASSERT_TRUE(processEventsUntil([&] { return !bobs->root().workspaceFocus().isFocused(); }));

    MessageEnvelope::TextOptions options;
    const auto envelope =
        MessageEnvelope::fromTextContent(QStringLiteral("Tu es là ?"), a.id, a.identity, b.id, b.key(), options);
    // Sent with Alice's own configuration, so the message reaches Bob through the relay and his
    // running application, not by a direct call to his delivery.
    runTask(RelayClient(a.configurationWith(b, relay.address()), clock).send(envelope));
    ASSERT_TRUE(processEventsUntil([&] { return !server.shown.isEmpty(); })) << "no notification reached the service";
    // A copy, because the entry in `shown` need not survive the dismissal below, which still needs
    // its id.
    const auto posted = server.shown.first();
    EXPECT_EQ(posted.summary, QStringLiteral("Alice"));
    EXPECT_EQ(posted.body, QStringLiteral("Tu es là ?"));

    server.dismiss(posted.id);
    // Gives a selection wrongly caused by the dismissal the time to happen before its absence is
    // checked.
    drainEvents();
    EXPECT_EQ(bobs->root().selection(), std::nullopt);

    // Posted again and clicked: the conversation opens.
    runTask(RelayClient(a.configurationWith(b, relay.address()), clock)
                .send(MessageEnvelope::fromTextContent(QStringLiteral("Allô ?"), a.id, a.identity, b.id, b.key(),
                                                       options)));
    // This wait counts on the dismissal having emptied `shown`; an entry left over would end it at
    // once and be clicked in place of the new message.
    ASSERT_TRUE(processEventsUntil([&] { return !server.shown.isEmpty(); }));
    // "default" is the action key that a desktop sends back for a click on the notification
    // itself, not on one of its buttons.
    server.invokeAction(server.shown.firstKey(), QStringLiteral("default"));
    ASSERT_TRUE(processEventsUntil([&] { return bobs->root().selection() == a.id; }))
        << "the click did not open Alice's conversation";

    // A call-back request: its action reaches the call-back requests.
    NotificationRequest callback;
    const QUuid request = QUuid::createUuid();
    // The identifier travels as upper-case text without braces. The final comparison is between
    // QUuid values, so the letters' case plays no part in it.
    callback.identifier = request.toString(QUuid::WithoutBraces).toUpper();
    callback.title = QStringLiteral("Alice");
    callback.body = QStringLiteral("Alice aimerait que tu la rappelles");
    callback.category = keys::callbackCategory;
    callback.userInfo = {{keys::callbackID, callback.identifier}};
    // Goes through the application's own delivery, so that the click comes back to the handlers
    // the running profile has set up.
    EXPECT_TRUE(runTask(bobs->inbox().decisions().deliverNotification(callback, std::nullopt)));
    // Taken from the last post, not from `shown`, where the message clicked before may still have
    // an entry.
    const uint shown = server.notifies.last().id;
    server.invokeAction(shown, QStringLiteral("CALLBACK_OPEN"));
    ASSERT_TRUE(processEventsUntil([&] { return zelvo::CallbackRequestsModel::shared().pendingNotification(); }));
    EXPECT_EQ(zelvo::CallbackRequestsModel::shared().pendingNotification(), request);

    // The profile goes first, while the centre, clock and relay it was given still exist; the
    // events it leaves behind are then run before those are destroyed too.
    bobs.reset();
    drainEvents(20);
}

// A post the desktop does not take: the delivery answers false and logs one line under
// "notifications" naming the error the bus gave, whether the server refused it or none runs; the
// centre itself logs nothing more.
TEST(NotificationPosting, ARefusalIsLoggedOnceWithTheDesktopsError)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run through run-on-session-bus.sh";
    RecordingNotificationServer server;
    ASSERT_TRUE(server.start());
    zelvo::FreedesktopNotificationCenter center({.applicationActive = [] { return false; }});
    QTemporaryDir folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
    // Without quiet hours the outcome does not depend on the hour at which the test runs; this
    // delivery is given no date of its own.
    settings.setValue(NotificationQuietHours::enabledKey, false);
    const zelvo::NotificationDelivery delivery{.center = &center, .settings = &settings};
    NotificationRequest content;
    content.identifier = QStringLiteral("00000000-0000-4000-8000-0000000000F1");
    content.title = QStringLiteral("Alice");
    content.body = QStringLiteral("Salut");

    // Static because qInstallMessageHandler takes a plain function pointer: the lambda cannot
    // capture anything, and a static is reachable without a capture.
    static QStringList logged;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            // The two strings are filled in by one call, so a percent sign in the category cannot
            // be taken for the place of the text.
            logged.append(QStringLiteral("%1 %2 %3").arg(int(type)).arg(QString::fromUtf8(context.category), text));
        });
    // For AccessDenied this gives "2 fr.parlume.development.notifications Notification delivery
    // failed: org.freedesktop.DBus.Error.AccessDenied 9": the message type, the category, then the
    // error's name and number.
    const auto line = [](QDBusError::ErrorType error) {
        return QStringLiteral("%1 fr.parlume.development.notifications Notification delivery failed: %2 %3")
            .arg(int(QtCriticalMsg))
            .arg(QDBusError::errorString(error))
            .arg(int(error));
    };

    server.refusal = QDBusError::errorString(QDBusError::AccessDenied);
    logged.clear();
    EXPECT_FALSE(runTask(zelvo::deliverNotification(delivery, content)));
    // Comparing the whole list, not searching it, is what proves that nothing else was logged, by
    // the centre or by Qt.
    EXPECT_EQ(logged, QStringList{line(QDBusError::AccessDenied)});

    bool gone = false;
    QObject::connect(&center, &zelvo::FreedesktopNotificationCenter::authorizationChanged, [&] { gone = true; });
    server.stop();
    // The signal shows that the centre has noticed the server's departure. Posting earlier could
    // test the moment of leaving instead of a desktop without a server.
    ASSERT_TRUE(processEventsUntil([&] { return gone; }));
    // Drops whatever the departure itself may have logged, so that only the delivery's line is
    // compared.
    logged.clear();
    EXPECT_FALSE(runTask(zelvo::deliverNotification(delivery, content)));
    // With no server left to refuse, the error is the bus's own answer for a name that nobody
    // owns.
    EXPECT_EQ(logged, QStringList{line(QDBusError::ServiceUnknown)});
    qInstallMessageHandler(previous);
}
