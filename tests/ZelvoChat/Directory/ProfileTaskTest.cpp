/*
 * Exercises the loop that keeps profiles fresh: how long it waits between cycles, what ends a wait
 * early, and which requests a cycle makes when some of them fail. Time moves only when a test
 * advances the installation's manual clock, so the tests take turns with the loop: advance or
 * signal, let it work until it sleeps on its timer again, then count what the relay received. The
 * client report shares this loop and has its own deadline. The tests at the end need no relay and
 * check how the system's name and version are read from text files.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/ClientReport.h"
#include "ZelvoChat/Platform/MacBrowserDiagnostic.h"
#include "relay/FriendsRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/RelayInstallations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::ConversationDirectory;
using zelvo::MacBrowserDiagnostic;
using zelvo::RelayEvents;
using Topic = RelayEvents::Topic;

namespace {

// The installation's wall clock follows its continuous clock, so relay times and waits agree.
struct Installation : TestInstallation {
    // The fixed start gives whole wall-clock seconds that are the same in every run.
    Installation(const DeviceIdentity& identity, const std::optional<ConversationSettings>& settings)
        : TestInstallation(identity, settings, QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC))
    {}
    // Marks such as focusUntil are wall-clock seconds, so the tests build them as an offset from
    // this value, not from the clock's instants.
    std::int64_t nowSecond() const { return date().toSecsSinceEpoch(); }
};

class ProfileTaskTest : public RelayInstallationsTest {
public:
    const TestDevice c = carol();

    // Alice with her contacts, all of them her friends on the relay.
    std::unique_ptr<Installation> install(std::vector<TestDevice> contacts = {})
    {
        relay.addDevice(a.configuration(relay.address()));
        auto settings = ConversationSettings::fromConfiguration(a.configuration(relay.address()));
        for (const auto& contact : contacts) {
            relay.addDevice(contact.configuration(relay.address()));
            relay.seeding().befriend(a.id, contact.id);
            settings.contacts.push_back(contact.contact());
        }
        return std::make_unique<Installation>(a.identity, settings);
    }

    // Counts the requests received so far. For GET, leaving out the peer counts only requests for
    // the own profile, which have no peer in their query; with a peer, only that person's requests
    // count. For POST the peer plays no part and each batched request counts.
    std::size_t profileHits(const std::string& method, const std::optional<TestDevice>& peer = std::nullopt) const
    {
        std::size_t hits = 0;
        for (const auto& request : relay.requests()) {
            if (request.method != method || request.path != (method == "POST" ? "/v1/profiles" : "/v1/profile"))
                continue;
            const auto item = request.query.find("peer");
            const bool matches = peer ? item != request.query.end() &&
                                            QUuid::fromString(QString::fromStdString(item->second)) == peer->id
                                      : item == request.query.end();
            if (matches || method == "POST") ++hits;
        }
        return hits;
    }
};

// Starts from a named profile so that a test states only the marks it is about. The change runs
// last and may overwrite the name too.
DeviceProfile profileWith(std::function<void(DeviceProfile&)> change)
{
    DeviceProfile profile;
    profile.displayName = QStringLiteral("Bob");
    change(profile);
    return profile;
}

// The task sleeps on its one timer again: whatever a cycle asked the relay has been answered.
bool asleep(const Installation& installation)
{
    // Exactly one sleeper is expected: a loop still busy with its requests has none, and a second
    // timer would make this fail as well.
    return processEventsUntil([&] { return installation.clock.pendingSleepers() == 1; });
}

// ----- Scheduling ---------------------------------------------------------------------------------

TEST_F(ProfileTaskTest, CycleIntervalFollowsFocusCarPlayFailuresAndTheReportDeadline)
{
    auto alices = install();
    const std::int64_t now = alices->nowSecond();
    // Two time scales are in use: marks in a profile are wall-clock seconds, while the report
    // deadline is an instant of the continuous clock. Mixing them up would give meaningless waits.
    const auto later = [&](std::int64_t seconds) { return std::optional<std::int64_t>(now + seconds); };
    const auto in = [&](std::chrono::seconds s) { return std::optional(alices->clock.now() + s); };
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        std::optional<std::int64_t> focusUntil;
        std::optional<std::int64_t> carPlayUntil;
        bool failed;
        bool reporting;
        // Empty means that no report was ever sent. With reporting on, that or an overdue deadline
        // gives a wait of 1 s, never zero or less. A deadline 30 s ahead gives 30, while one 300 s
        // ahead loses to the 90 s of the focus mark. With reporting off the deadline is ignored.
        std::optional<ManualClock::Instant> reportDue;
        // The expected wait in seconds with the event stream down, then with it up. With the
        // stream up and nothing pending the wait has no end, because a signal is enough to wake
        // the loop; without the stream it looks again after 90 s.
        double disconnected;
        double connected;
    };
    // A car-play mark is refreshed 30 s ahead, but not sooner than 10 s from now: 100 s ahead
    // gives 70 and 40 gives 10, while 35 and 5, which would give 5 and -25, are raised to 10. A
    // mark equal to the present second counts as over. Where several waits apply, the shortest
    // wins.
    const Row rows[] = {
        {"nothing pending", {}, {}, false, false, {}, 90, inf},
        {"car-play 100 s ahead", {}, later(100), false, false, {}, 70, 70},
        {"car-play 40 s ahead", {}, later(40), false, false, {}, 10, 10},
        {"car-play 35 s ahead", {}, later(35), false, false, {}, 10, 10},
        {"car-play 5 s ahead", {}, later(5), false, false, {}, 10, 10},
        {"car-play over", {}, later(0), false, false, {}, 90, inf},
        {"focus ahead", later(600), {}, false, false, {}, 90, 90},
        {"focus over", later(0), {}, false, false, {}, 90, inf},
        {"a request failed", {}, {}, true, false, {}, 45, 45},
        {"report due in 300 s", later(600), {}, false, true, in(300s), 90, 90},
        {"report due in 30 s", {}, {}, false, true, in(30s), 30, 30},
        {"report overdue", later(600), {}, false, true, in(-5s), 1, 1},
        {"report never sent", {}, {}, false, true, {}, 1, 1},
        {"inactive, report overdue", {}, {}, false, false, in(-5s), 90, inf},
    };
    TestRelay::Feed feed;
    relay.on("GET", "/v1/events", feed.handler());
    // The pass without a stream comes first, because the stream opened for the second pass has to
    // stay up through all its rows.
    for (const bool connected : {false, true}) {
        if (connected) {
            Started<void> stream(
                (*alices)->context().relayEvents().run(a.configuration(relay.address()), true, newTask()));
            // The ready line needs an open connection to travel on, so the two waits must keep
            // this order.
            ASSERT_TRUE(processEventsUntil([&] { return feed.connections() == 1; }));
            feed.sendLine(R"(["ready"])");
            ASSERT_TRUE(processEventsUntil([&] { return (*alices)->context().relayEvents().connected(); }));
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (connected ? ", connected" : ", disconnected"));
            (*alices)->profiles().setContactProfile(b.id, profileWith([&](DeviceProfile& p) {
                                                        p.focusUntil = row.focusUntil;
                                                        p.carPlayUntil = row.carPlayUntil;
                                                    }));
            (*alices)->profileTask().setClientReportingActive(row.reporting);
            EXPECT_EQ((*alices)->profileTask().cycleInterval(row.reportDue, true, row.failed),
                      connected ? row.connected : row.disconnected);
        }
    }
    // Without a report of its own the device keeps no report deadline.
    (*alices)->profiles().setContactProfile(b.id, std::nullopt);
    // The stream is still up and Bob's profile is gone, so nothing limits the wait.
    EXPECT_EQ((*alices)->profileTask().cycleInterval(in(-5s), false, false), inf);
}

TEST_F(ProfileTaskTest, ACameraMarkRefreshesItsContactTwelveSecondsAheadAndTheWaitGoesOn)
{
    auto alices = install({b, c});
    // Twelve seconds before a mark 100 s ahead is 88 s from now: nothing is asked at 87 s, and Bob
    // is asked one second later. Carol's mark lies 600 s ahead, so her turn would come at 588 s,
    // beyond the wait of 300 s.
    const std::int64_t mark = alices->nowSecond() + 100;
    (*alices)->profiles().setContactProfile(b.id, profileWith([&](DeviceProfile& p) { p.externalCameraUntil = mark; }));
    (*alices)->profiles().setContactProfile(
        c.id, profileWith([&](DeviceProfile& p) { p.externalMicrophoneUntil = mark + 500; }));
    RelayEvents& events = (*alices)->context().relayEvents();
    // The wait is told which revisions were already seen, so that only a later signal counts as
    // news.
    const auto after = events.revisions({Topic::profiles});
    Started<void> wait(
        (*alices)->profileTask().waitForNextCycle(after, a.configuration(relay.address()), 300, newTask()));
    // Lets the wait set its timer before the clock moves. Otherwise its 300 s could be counted
    // from a later instant.
    drainEvents();

    alices->clock.advance(87s);
    drainEvents();
    EXPECT_EQ(profileHits("GET", b), 0u);
    alices->clock.advance(1s);
    ASSERT_TRUE(processEventsUntil([&] { return profileHits("GET", b) == 1; }));
    ASSERT_TRUE(asleep(*alices));
    // Bob's fresh profile has no mark left; Carol's ends after the deadline and is left alone.
    EXPECT_FALSE((*alices)->profiles().contactProfiles().at(b.id).externalCameraUntil.has_value());
    // 87 + 1 + 211 makes 299 s since the start, and the next second completes the 300: refreshing
    // Bob did not start the wait afresh.
    alices->clock.advance(211s);
    drainEvents();
    EXPECT_FALSE(wait.done());
    alices->clock.advance(1s);
    ASSERT_TRUE(processEventsUntil([&] { return wait.done(); }));
    EXPECT_EQ(profileHits("GET", c), 0u);

    // A "profiles" signal ends the wait at once, refreshing nobody.
    (*alices)->profiles().setContactProfile(
        b.id, profileWith([&](DeviceProfile& p) { p.externalCameraUntil = alices->nowSecond() + 30; }));
    Started<void> signalled((*alices)->profileTask().waitForNextCycle(
        events.revisions({Topic::profiles}), a.configuration(relay.address()), 300, newTask()));
    drainEvents();
    events.signal({Topic::profiles});
    // The clock stood still since this wait began, so only the signal can have ended it. Bob's
    // mark 30 s ahead was not yet due, and his count stays at one.
    ASSERT_TRUE(processEventsUntil([&] { return signalled.done(); }));
    EXPECT_EQ(profileHits("GET", b), 1u);

    // Marks at the end of time saturate: nothing overflows and nothing fires early.
    constexpr auto endOfTime = std::numeric_limits<std::int64_t>::max();
    (*alices)->profiles().setContactProfile(b.id, profileWith([&](DeviceProfile& p) {
                                                p.externalCameraUntil = endOfTime;
                                                p.carPlayUntil = endOfTime;
                                            }));
    EXPECT_EQ((*alices)->profileTask().cycleInterval(std::nullopt, false, false), 90); // the stream is down
    // As a double, the largest 64-bit value rounds up to 2^63, which no longer fits the integer
    // type. A plain conversion back would overflow, so this value tests the upper bound of the
    // wait.
    const double far = static_cast<double>(endOfTime);
    Started<void> distant((*alices)->profileTask().waitForNextCycle(events.revisions({Topic::profiles}),
                                                                    a.configuration(relay.address()), far, newTask()));
    drainEvents();
    // A whole year in one step reaches neither the deadline nor Bob's refresh, yet the signal
    // below still ends the wait.
    alices->clock.advance(24h * 365);
    drainEvents();
    EXPECT_FALSE(distant.done());
    EXPECT_EQ(profileHits("GET", b), 1u);
    events.signal({Topic::profiles});
    ASSERT_TRUE(processEventsUntil([&] { return distant.done(); }));
}

// ----- The task -----------------------------------------------------------------------------------

TEST_F(ProfileTaskTest, ClientReportGoesOutEvery900SecondsWhileActiveAnd90SecondsAfterAFailure)
{
    auto alices = install();
    // The report source captures this by reference, so the loop has to be stopped before the
    // test's locals go away.
    parlume::ProfileClient report{.version = QStringLiteral("1.2.3"), .device = QStringLiteral("Linux")};
    (*alices)->profileTask().setClientReportSource([&] { return std::optional(report); });
    (*alices)->profileTask().setClientReportingActive(true);
    const auto reports = [&] { return relay.hits("PUT", "/v1/profile"); };
    const auto move = [&](std::chrono::seconds by) {
        // In steps no longer than the shortest interval, so that no cycle is skipped.
        for (auto left = by; left > 0s; left -= std::min(left, 30s)) {
            alices->clock.advance(std::min(left, 30s));
            ASSERT_TRUE(asleep(*alices));
        }
    };

    Started<void> task((*alices)->profileTask().watchProfiles(newTask()));
    ASSERT_TRUE(asleep(*alices));
    // No report was ever sent, so the first one is due at once. The next follows at 870 + 30 = 900
    // s.
    EXPECT_EQ(reports(), 1u);
    ASSERT_TRUE((*alices)->context().ownProfile().has_value());
    move(870s);
    EXPECT_EQ(reports(), 1u);
    move(30s);
    EXPECT_EQ(reports(), 2u);

    // A failed report is tried again 90 s later.
    relay.failNext("PUT", "/v1/profile", 500);
    move(900s);
    // The relay counts the refused request as well, so the third hit is the failed report. The
    // fourth comes at 60 + 30 = 90 s after it.
    EXPECT_EQ(reports(), 3u);
    move(60s);
    EXPECT_EQ(reports(), 3u);
    move(30s);
    EXPECT_EQ(reports(), 4u);

    // A new browser check reports at once.
    MacBrowserDiagnostic::shared().recordCheck(alices->date(),
                                               MacBrowserDiagnostic::Reading{QStringLiteral("Firefox")});
    // Time does not move here, so the report comes from the recorded check and not from a
    // deadline.
    ASSERT_TRUE(processEventsUntil([&] { return reports() == 5u; }));
    ASSERT_TRUE(asleep(*alices));

    // Nothing while the application is inactive.
    (*alices)->profileTask().setClientReportingActive(false);
    // More than three report intervals long. The loop goes on with its cycles meanwhile, since
    // each step waits for it to sleep again; only the report is left out.
    move(3000s);
    EXPECT_EQ(reports(), 5u);
    // The installation is a local of the test and is destroyed before the fixture is torn down, so
    // the loop must end while its directory still exists.
    stopTasks();
}

TEST_F(ProfileTaskTest, BatchedThenSingleRequestsWithTheirFailureRules)
{
    auto alices = install({b, c});
    RelayEvents& events = (*alices)->context().relayEvents();
    // The events are drained between the signal and the check because the sleeper of the old wait
    // may still be pending: asking at once could take that one for the end of the new cycle.
    const auto cycle = [&] {
        events.signal({Topic::profiles});
        drainEvents();
        return asleep(*alices);
    };
    Started<void> task((*alices)->profileTask().watchProfiles(newTask()));
    ASSERT_TRUE(asleep(*alices));
    EXPECT_EQ(profileHits("POST"), 1u);
    EXPECT_EQ((*alices)->profiles().contactProfiles().size(), 2u);
    ASSERT_TRUE((*alices)->context().ownProfile().has_value());

    // A passing failure of the batched request waits 45 s, then tries it again.
    relay.failNext("POST", "/v1/profiles", 500);
    ASSERT_TRUE(cycle());
    // Counted after the refused request, so that the one hit expected at 45 s can be told apart
    // from it.
    const auto failed = profileHits("POST");
    alices->clock.advance(44s);
    ASSERT_TRUE(asleep(*alices));
    EXPECT_EQ(profileHits("POST"), failed);
    alices->clock.advance(1s);
    ASSERT_TRUE(processEventsUntil([&] { return profileHits("POST") == failed + 1; }));
    ASSERT_TRUE(asleep(*alices));

    // 405: the same cycle goes one by one, and so does every later one.
    relay.failNext("POST", "/v1/profiles", 405);
    ASSERT_TRUE(cycle());
    const auto batched = profileHits("POST");
    // These are the first single requests of the whole test, so the count also shows that the 500
    // before did not make the task go one by one; only the 405 does.
    EXPECT_EQ(profileHits("GET"), 1u); // the own profile
    EXPECT_EQ(profileHits("GET", b), 1u);
    EXPECT_EQ(profileHits("GET", c), 1u);
    ASSERT_TRUE(cycle());
    // Only one request was set to fail, so the relay would take a batch again. The unchanged count
    // shows that the task remembers the 405.
    EXPECT_EQ(profileHits("POST"), batched);
    EXPECT_EQ(profileHits("GET", c), 2u);

    // 404 for Bob: Carol, after him, is not asked in this cycle and keeps her profile.
    relay.failNext("GET", "/v1/profile", 404, 1, {{"peer", uuidText(b.id).toStdString()}});
    ASSERT_TRUE(cycle());
    EXPECT_EQ(profileHits("GET", c), 2u);
    EXPECT_TRUE((*alices)->profiles().contactProfiles().contains(c.id));

    // 403 for Bob: his profile is forgotten; Carol is asked.
    relay.failNext("GET", "/v1/profile", 403, 1, {{"peer", uuidText(b.id).toStdString()}});
    ASSERT_TRUE(cycle());
    EXPECT_FALSE((*alices)->profiles().contactProfiles().contains(b.id));
    // Unlike the 404 above, a 403 concerns this one person and does not end the round, so Carol's
    // count goes from 2 to 3.
    EXPECT_EQ(profileHits("GET", c), 3u);
    stopTasks();
}

// A group accepted on its screen, not by the account's refresh, brings its members' names at once:
// the cycle follows the people it asks about, whichever road changed them.
TEST_F(ProfileTaskTest, AGroupAcceptedHereAsksForItsMembersAtOnce)
{
    auto alices = install({b});
    relay.addDevice(c.configuration(relay.address()));
    // Carol sets her name from her own device first, so that the relay has something to tell once
    // Alice may ask.
    runTask(FriendsClient(c.configuration(relay.address())).updateProfile({.displayName = QStringLiteral("Carole")}));
    // Bob's group, with Carol, whom Alice knows only through it.
    const GroupChat group{QUuid::createUuid(), b.id, QStringLiteral("Randonnée"), {b.member(), a.member(), c.member()}};
    // Bob creates the group, which leaves Alice as an invited member who still has to accept.
    runTask(GroupClient(b.configuration(relay.address())).create(group, b.identity));
    Started<void> task((*alices)->profileTask().watchProfiles(newTask()));
    ASSERT_TRUE(asleep(*alices));

    // Invited only: nobody new to ask about.
    const auto asked = profileHits("POST");
    // The refresh brings the invitation into Alice's directory, but a group not yet accepted adds
    // nobody to the people asked about.
    runTask((*alices)->groupSync().refreshGroups());
    ASSERT_TRUE(asleep(*alices));
    EXPECT_EQ(profileHits("POST"), asked);

    runTask((*alices)->groupCommands().respondToGroupInvitation(group.id, true));
    ASSERT_TRUE(processEventsUntil([&] { return (*alices)->profiles().groupProfiles().contains(c.id); }));
    EXPECT_EQ((*alices)->profiles().groupProfiles().at(c.id).displayName, QStringLiteral("Carole"));
    // The clock was never advanced and no signal was given by the test, so this one extra batch
    // comes from the larger set of people, and accepting costs no second one.
    EXPECT_EQ(profileHits("POST"), asked + 1);
    stopTasks();
}

// ----- The client report --------------------------------------------------------------------------

TEST(ClientReportTest, SystemVersionAlwaysHasThreeNumbers)
{
    // Each part is read as a number, so 04 becomes 4. Missing parts are filled with zeros, a
    // fourth part is cut off, and a text that does not begin with a number gives no version at
    // all.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"12", QStringLiteral("12.0.0")},
        {"15.1", QStringLiteral("15.1.0")},
        {"14.5.2", QStringLiteral("14.5.2")},
        {"24.04", QStringLiteral("24.4.0")},
        {"1.2.3.4", QStringLiteral("1.2.3")},
        {"bookworm", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(zelvo::threePartVersion(QString::fromLatin1(text)), expected) << text;
}

TEST(ClientReportTest, OsReleaseGivesTheSystemNameAndVersion)
{
    QTemporaryDir root;
    // The temporary folder stands for the file system's root. It has no etc folder yet, so the
    // reader has to find the file under usr/lib.
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("usr/lib")));
    QFile file(root.filePath(QStringLiteral("usr/lib/os-release")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // NAME must win over the longer PRETTY_NAME, the quotes must go, and the commented VERSION_ID
    // must not replace the real one.
    file.write("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
               "# VERSION_ID=99\n");
    file.close();
    const auto release = zelvo::readOsRelease(root.path());
    EXPECT_EQ(release.name, QStringLiteral("Debian GNU/Linux"));
    EXPECT_EQ(release.version, QStringLiteral("12.0.0"));
    EXPECT_EQ(zelvo::readOsRelease(root.filePath(QStringLiteral("nothing"))).name, std::nullopt);

    // Debian's point release completes a major-only VERSION_ID, and only that.
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("etc")));
    // The point release is used only when it is a plain major.minor or major.minor.patch with the
    // same major as VERSION_ID: 12.11 gives 12.11.0. Another major (13.1), a name, a missing minor
    // (12.) or trailing words leave 12.0.0; a line break at the end does no harm.
    const std::pair<const char*, const char*> points[] = {
        {"12.11\n", "12.11.0"},     {"12.4.1", "12.4.1"}, {"13.1\n", "12.0.0"},
        {"trixie/sid\n", "12.0.0"}, {"12.\n", "12.0.0"},  {"12.5 extra", "12.0.0"},
    };
    for (const auto& [point, expected] : points) {
        QFile version(root.filePath(QStringLiteral("etc/debian_version")));
        ASSERT_TRUE(version.open(QIODevice::WriteOnly | QIODevice::Truncate));
        version.write(point);
        version.close();
        EXPECT_EQ(zelvo::readOsRelease(root.path()).version, QString::fromLatin1(expected)) << point;
    }

    // This reads the machine that runs the test, so only what holds on any Linux system can be
    // expected: the device name and some version.
    const auto report = zelvo::currentProfileClient();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->device, QStringLiteral("Linux"));
    EXPECT_FALSE(report->version.isEmpty());
    // The addresses are compared, not the contents: both calls must hand out the same object, so a
    // reference to it stays good after later calls.
    EXPECT_EQ(&zelvo::platformDescription(), &zelvo::platformDescription());
}

} // namespace
