// The desktop's wish for less motion, read from the settings portal (a test service on the private
// session bus): the running application's flag and its message card follow it as it changes, and
// so does the colour scheme read there; without a portal, without the setting or with a value that
// is not a Boolean, motion is allowed.

#include <gtest/gtest.h>

#include <QDBusConnection>

#include "ZelvoChat/Banners/ForegroundMessageBannerModel.h"
#include "ZelvoChat/Platform/linux/DesktopReduceMotion.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"
#include "support/DesktopProfile.h"
#include "support/FakeSettingsPortal.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

const QString interfaceSpace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

} // namespace

TEST(ReduceMotion, TheDesktopsSettingReachesTheMessageCardAndTheTypingFigures)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run through run-on-session-bus.sh";
    FakeSettingsPortal portal;
    ASSERT_TRUE(portal.registered());
    portal.set(interfaceSpace, animationsKey, false, false);
    ManualClock clock;
    DesktopProfile profile(bob(), std::nullopt, clock, QDateTime::currentDateTimeUtc());
    const zelvo::ParlumeApp& app = profile.app();
    const zelvo::ForegroundMessageBannerModel* card = app.workspace()->messageBanner();
    const zelvo::SidebarConversationListModel* rows = app.workspace()->layout()->sidebar();
    const auto reduced = [&](bool on) {
        return app.reduceMotion() == on && card->reduceMotion() == on && rows->reduceMotion() == on;
    };

    // Animations turned off before the start.
    EXPECT_TRUE(processEventsUntil([&] { return reduced(true); }));

    // Turned on, then off again, while the application runs.
    portal.set(interfaceSpace, animationsKey, true);
    EXPECT_TRUE(processEventsUntil([&] { return reduced(false); }));
    portal.set(interfaceSpace, animationsKey, false);
    EXPECT_TRUE(processEventsUntil([&] { return reduced(true); }));

    // The colour scheme read from the same portal follows its changes too.
    EXPECT_FALSE(app.darkAppearance());
    portal.set(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant(1u));
    EXPECT_TRUE(processEventsUntil([&] { return app.darkAppearance(); }));
}

TEST(ReduceMotion, WithoutAPortalOrABooleanSettingMotionIsAllowed)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run through run-on-session-bus.sh";
    struct Row {
        const char* name;
        bool portal;
        // What the portal holds under the setting; none for nothing.
        std::optional<QVariant> stored;
    };
    const std::vector<Row> table{
        {"no portal", false, std::nullopt},
        {"a portal without the setting", true, std::nullopt},
        {"a value that is not a Boolean", true, QVariant(QStringLiteral("false"))},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        std::optional<FakeSettingsPortal> portal;
        if (row.portal) {
            portal.emplace();
            ASSERT_TRUE(portal->registered());
            if (row.stored) portal->set(interfaceSpace, animationsKey, *row.stored, false);
        }
        zelvo::DesktopReduceMotion motion(QDBusConnection::sessionBus());
        if (portal) ASSERT_TRUE(processEventsUntil([&] { return portal->reads() == 1; }));
        drainEvents();
        EXPECT_FALSE(motion.reduceMotion());

        // The watch still follows: a portal that turns animations off later is heard.
        if (portal) {
            portal->set(interfaceSpace, animationsKey, false);
            EXPECT_TRUE(processEventsUntil([&] { return motion.reduceMotion(); }));
        }
    }
}
