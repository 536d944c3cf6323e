/*
 * Checks over a real session bus that each badge change arrives as one update a dock can decode,
 * and that the current count is sent again once a launcher service appears. A recorder on a second
 * connection collects the signals, badgeOf reduces each to a comparable Badge, and the event loop
 * runs until the expected number has arrived.
 */
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>

#include "ZelvoChat/Platform/linux/UnityLauncherBadge.h"

#include "support/BusSignalRecorder.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;

namespace {

struct Badge {
    QString application;
    qint64 count = 0;
    bool visible = false;

    bool operator==(const Badge&) const = default;
    friend void PrintTo(const Badge& badge, std::ostream* out)
    {
        *out << badge.application.toStdString() << " count " << badge.count << (badge.visible ? " shown" : " hidden");
    }
};

Badge badgeOf(const QDBusMessage& update)
{
    const auto arguments = update.arguments();
    // The nested a{sv} map arrives still marshalled, so it needs qdbus_cast rather than a plain
    // toMap(). value() gives an invalid QVariant for a missing argument, so a short message yields
    // an empty Badge and a failed comparison instead of an out-of-range access.
    const auto properties = qdbus_cast<QVariantMap>(arguments.value(1));
    return {arguments.value(0).toString(), properties.value(QStringLiteral("count")).toLongLong(),
            properties.value(QStringLiteral("count-visible")).toBool()};
}

// A dock on the private session bus of run-on-session-bus.sh listens to the launcher entry.
TEST(UnityLauncherBadge, ADockSeesTheCountAndGetsItAgainWhenALauncherStarts)
{
    auto dock = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("dock"));
    ASSERT_TRUE(dock.isConnected()) << "no session bus: run through run-on-session-bus.sh";
    BusSignalRecorder updates(dock, zelvo::UnityLauncherBadge::interface, QStringLiteral("Update"));
    const QString application = QStringLiteral("application://fr.parlume.ZelvoChat.desktop");

    zelvo::UnityLauncherBadge badge;
    badge.setCount(3);
    badge.setCount(0);
    // Both updates are awaited before indexing; 3 must come first and shown, 0 second and hidden.
    ASSERT_TRUE(processEventsUntil([&] { return updates.received.size() == 2; }));
    EXPECT_EQ(badgeOf(updates.received[0]), (Badge{application, 3, true}));
    EXPECT_EQ(badgeOf(updates.received[1]), (Badge{application, 0, false}));
    EXPECT_EQ(updates.received[0].signature(), QStringLiteral("sa{sv}"));

    // A launcher starts after the count was sent: the bus kept nothing, so it is sent again.
    badge.setCount(12);
    // Waiting for the third update before the name is registered makes received[3] the repeat and
    // not the first sending of 12.
    ASSERT_TRUE(processEventsUntil([&] { return updates.received.size() == 3; }));
    ASSERT_TRUE(dock.registerService(QStringLiteral("com.canonical.Unity")));
    ASSERT_TRUE(processEventsUntil([&] { return updates.received.size() == 4; }));
    EXPECT_EQ(badgeOf(updates.received[3]), (Badge{application, 12, true}));
    dock.unregisterService(QStringLiteral("com.canonical.Unity"));
    QDBusConnection::disconnectFromBus(QStringLiteral("dock"));
}

} // namespace
