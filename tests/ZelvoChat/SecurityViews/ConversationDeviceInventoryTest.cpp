// The device lists of the security sheet over the relay: « Mes appareils » and a member's
// « Appareils de … », what each shows for each answer, what closing drops and what a change of
// the account's relay restarts; and the row each device is drawn as.

#include <gtest/gtest.h>

#include <QLocale>

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/SecurityViews/ConversationDeviceInventory.h"
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/TestRelay.h"

using namespace parlume;
using namespace parlume::testing;
using namespace zelvo;
using Inventory = ConversationDeviceInventory;

namespace {

// Stands in for the current time in both the environment's clock and the expected texts, so a
// report's age does not depend on the day the tests run.
const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);

// Builds a client report as the relay sends it, with the report time as a bare number of seconds.
// The device name goes in unescaped, so pass only names without quotes or backslashes.
std::string reportJson(const char* device, qint64 reportedAt)
{
    return std::string(R"({"version":"1.0","device":")") + device + R"(","reportedAt":)" + std::to_string(reportedAt) +
           "}";
}

// Alice's device, Bob among her contacts, on a relay whose device lists the test writes.
struct Lists {
    // With `configured` false the installation gets no account settings at all, which is the case
    // where a list has to fail without a request. Otherwise the settings name this relay's
    // address, so the relay has to exist before the installation is built.
    explicit Lists(bool configured = true)
    {
        installation = std::make_unique<TestInstallation>(
            a.identity, configured ? std::optional(accountOf(a, relay.address(), {b.contact()})) : std::nullopt);
    }
    Inventory::Environment environment()
    {
        // The clock always returns the fixed `now`, and the directory pointer stays owned by
        // `installation`, so an inventory made from this environment must not outlive its `Lists`.
        return {.directory = installation->directory.get(), .catalog = nullptr, .currentDate = [] { return now; }};
    }
    // Counts the requests the relay has received on exactly this path, whatever their method or
    // query. Each comparison adds 0 or 1.
    std::size_t requestsTo(const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : relay.requests())
            count += request.path == path;
        return count;
    }

    const TestDevice a = alice();
    const TestDevice b = bob();
    TestRelay relay;
    // Declared last because the constructor body reads the three members above; it is also
    // destroyed first, while the relay its settings point to still exists.
    std::unique_ptr<TestInstallation> installation;
};

// Opens `list` and waits for its load to end.
::testing::AssertionResult open(Inventory& list)
{
    // Expanding is what starts the load; the list is then left to the event loop until `loading()`
    // turns false. A load that does not end gives a failed result with its own message, so callers
    // can stop with ASSERT_TRUE before reading rows.
    list.setExpanded(true);
    if (!processEventsUntil([&] { return !list.loading(); })) return ::testing::AssertionFailure() << "still loading";
    return ::testing::AssertionSuccess();
}

// Keeps the order of the rows, so comparing the result checks both which devices are shown and
// their order.
QStringList names(const Inventory& list)
{
    QStringList shown;
    for (const SecurityDeviceRow& row : list.rows())
        shown.append(row.name);
    return shown;
}

// The list of the account's own devices: first without settings, then once for each kind of
// answer, with a new relay and installation each time so that no request or row carries over.
TEST(ConversationDeviceInventoryTest, TheAccountsDevicesAsTheRelayAnswers)
{
    {
        // No account settings: the failure at once, nothing asked.
        Lists lists(false);
        Inventory own(lists.environment());
        EXPECT_FALSE(own.loading());
        own.setExpanded(true);
        // No event is processed between the expansion and this check, so the failure has to be set
        // inside `setExpanded` itself and not by a later callback.
        EXPECT_FALSE(own.loading());
        EXPECT_EQ(own.message(), Inventory::ownUnavailableText);
        EXPECT_EQ(lists.requestsTo("/v1/account-devices"), 0u);
    }
    // An empty `answer` selects the 500 reply, while "[]" is a valid reply with no device; the two
    // must lead to different messages. In the ordered case x is marked original and reads «
    // Appareil d’origine », and y is not, so its platform linux gives « Ordinateur ». The last
    // case is valid JSON but an object where a list is expected, and it reads as a failure.
    const struct {
        const char* name;
        std::string answer; // none: the relay fails
        QString message;
        QStringList shown;
    } cases[] = {
        {"empty", "[]", Inventory::ownEmptyText, {}},
        {"in the relay's order",
         R"([{"id":"x","current":false,"original":true},{"id":"y","current":true,"original":false,"platform":"linux"}])",
         QString(),
         {QStringLiteral("Appareil d’origine"), QStringLiteral("Ordinateur")}},
        {"a failure", "", Inventory::ownUnavailableText, {}},
        {"an unreadable list", R"({"devices":[]})", Inventory::ownUnavailableText, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lists lists;
        // The answer is registered before the list exists, so the first request already finds it.
        lists.relay.on("GET", "/v1/account-devices",
                       c.answer.empty() ? TestRelay::respondJson(500, "{}") : TestRelay::respondJson(200, c.answer));
        Inventory own(lists.environment());
        EXPECT_EQ(own.title(), QStringLiteral("Mes appareils"));
        // Closed, it asks nothing.
        EXPECT_EQ(lists.requestsTo("/v1/account-devices"), 0u);
        // Message and rows mean something only once the load has ended, hence a check that stops
        // the test here.
        ASSERT_TRUE(open(own));
        EXPECT_EQ(own.message(), c.message);
        EXPECT_EQ(names(own), c.shown);
        // A plain read: nothing about this device is sent.
        for (const auto& request : lists.relay.requests())
            EXPECT_NE(request.method, "PUT");
    }
}

// Follows one list through a close during its request, a reopening and two settings changes. The
// request counts show which of these steps asked the relay again.
TEST(ConversationDeviceInventoryTest, ClosingDropsTheAnswerAndAnotherRelayRestarts)
{
    Lists lists;
    lists.relay.on("GET", "/v1/account-devices",
                   TestRelay::respondJson(200, R"([{"id":"x","current":true,"original":true}])"));
    Inventory own(lists.environment());
    // Closed while the relay holds the request: reopened, the list starts from its progress.
    lists.relay.holdNext("GET", "/v1/account-devices", TestRelay::HoldPoint::unstored);
    own.setExpanded(true);
    // Closing has to happen while the request is at the relay. Without this wait the list could be
    // closed before anything was sent, and no late answer would be tested.
    ASSERT_TRUE(processEventsUntil([&] { return lists.relay.heldRequests() == 1; }));
    own.setExpanded(false);
    lists.relay.release();
    // No events run between closing, releasing and reopening, so the held answer can still arrive
    // after the list is open again. The next two checks show that the reopened list begins with
    // its own load and no rows.
    own.setExpanded(true);
    EXPECT_TRUE(own.loading());
    EXPECT_TRUE(own.rows().isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return !own.loading(); }));
    EXPECT_EQ(names(own), QStringList{QStringLiteral("Appareil d’origine")});
    const std::size_t asked = lists.requestsTo("/v1/account-devices");
    // One request from the first opening, which was held, and one from the reopening: the list
    // does not reuse the dropped answer.
    EXPECT_EQ(asked, 2u);

    // The same settings again change nothing; another relay token restarts the open list.
    ConversationSettings settings = *lists.installation->directory->context().settings();
    // Checked at once afterwards: setting equal settings must not put the list back into loading.
    lists.installation->directory->context().setSettings(settings);
    EXPECT_FALSE(own.loading());
    // Bob's token serves only as a value different from Alice's. The address, the identity and the
    // contacts in `settings` stay the same, so the token alone causes the restart.
    settings.token = lists.b.configuration(lists.relay.address()).token;
    lists.installation->directory->context().setSettings(settings);
    // The restart is visible before any event is processed; the wait below is for its answer.
    EXPECT_TRUE(own.loading());
    ASSERT_TRUE(processEventsUntil([&] { return !own.loading(); }));
    // With 2 requests before, the total must be 3. This also proves that the unchanged settings
    // sent nothing, since an extra request would make it 4.
    EXPECT_EQ(lists.requestsTo("/v1/account-devices"), asked + 1);
}

// A member's list leaves out the device whose report the sheet already displays. The test covers
// that match, the query sent to the relay, and how this list differs from the account's own on
// closing and on a change of relay.
TEST(ConversationDeviceInventoryTest, AMembersOtherDevices)
{
    // One minute before the fixed clock; the phone's report is ten seconds older, so the two
    // reports differ in both device and time.
    const qint64 reported = now.toSecsSinceEpoch() - 60;
    const std::string laptop = reportJson("Linux", reported);
    const std::string phone = reportJson("iPhone", reported - 10);
    // Decoded from the same JSON that goes into the answer, so the displayed report and the
    // relay's entry carry equal values and the entry can be recognised.
    const auto displayed = decodeJson<ProfileClient>(QByteArray::fromStdString(laptop));
    // With the laptop displayed, an answer of laptop and phone leaves « iPhone », and the laptop
    // alone leaves the empty text. An entry without a client report is still shown, named by its
    // platform: web gives « Navigateur ». A report time of 0 does not count as a match, so that
    // device stays listed although both reports are equal.
    const struct {
        const char* name;
        std::string answer;
        std::optional<ProfileClient> displayed;
        QString message;
        QStringList shown;
    } cases[] = {
        {"only the shown device",
         "[{\"platform\":\"linux\",\"client\":" + laptop + "}]",
         displayed,
         Inventory::contactEmptyText,
         {}},
        {"the shown one left out",
         "[{\"platform\":\"linux\",\"client\":" + laptop + "},{\"platform\":\"ios\",\"client\":" + phone + "}]",
         displayed,
         QString(),
         {QStringLiteral("iPhone")}},
        {"no displayed report",
         "[{\"platform\":\"linux\",\"client\":" + laptop + "},{\"platform\":\"web\"}]",
         std::nullopt,
         QString(),
         {QStringLiteral("Linux"), QStringLiteral("Navigateur")}},
        {"a displayed report without a report time",
         "[{\"platform\":\"linux\",\"client\":" + reportJson("Linux", 0) + "}]",
         decodeJson<ProfileClient>(QByteArray::fromStdString(reportJson("Linux", 0))),
         QString(),
         {QStringLiteral("Linux")}},
        {"a failure", "", std::nullopt, Inventory::contactUnavailableText, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lists lists;
        lists.relay.on("GET", "/v1/conversation-devices",
                       c.answer.empty() ? TestRelay::respondJson(500, "{}") : TestRelay::respondJson(200, c.answer));
        // A fresh id for each case; the registered answer does not depend on it, and the query
        // check below is what proves it was sent.
        const QUuid group = QUuid::createUuid();
        Inventory member(lists.environment(), QStringLiteral("Bob"), lists.b.id, group, c.displayed);
        EXPECT_EQ(member.title(), QStringLiteral("Appareils de Bob"));
        ASSERT_TRUE(open(member));
        EXPECT_EQ(member.message(), c.message);
        EXPECT_EQ(names(member), c.shown);
        // The group's id goes with the member's.
        const auto requests = lists.relay.requests();
        const auto asked = std::find_if(requests.begin(), requests.end(),
                                        [](const auto& r) { return r.path == "/v1/conversation-devices"; });
        // The search result is dereferenced on the next lines, so the test stops here when no
        // request was made.
        ASSERT_NE(asked, requests.end());
        EXPECT_EQ(asked->query.find("peer")->second, uuidText(lists.b.id).toStdString());
        EXPECT_EQ(asked->query.find("group")->second, uuidText(group).toStdString());
    }

    // A closed member's list keeps what it showed; a change of relay leaves an open one alone.
    Lists lists;
    lists.relay.on("GET", "/v1/conversation-devices", TestRelay::respondJson(200, "[{\"platform\":\"web\"}]"));
    // The first empty optional is the group, which makes this a direct conversation; the second is
    // the displayed report, so no device is left out.
    Inventory member(lists.environment(), QStringLiteral("Bob"), lists.b.id, std::nullopt, std::nullopt);
    ASSERT_TRUE(open(member));
    ConversationSettings settings = *lists.installation->directory->context().settings();
    settings.token = lists.b.configuration(lists.relay.address()).token;
    lists.installation->directory->context().setSettings(settings);
    // The account's own list restarts on this same change of token; a member's list does not.
    EXPECT_FALSE(member.loading());
    member.setExpanded(false);
    EXPECT_EQ(names(member), QStringList{QStringLiteral("Navigateur")});
    // Still the one request of the first opening: neither the new token nor closing led to
    // another.
    EXPECT_EQ(lists.requestsTo("/v1/conversation-devices"), 1u);
    // In a direct conversation no group is named.
    const auto requests = lists.relay.requests();
    for (const auto& request : requests)
        if (request.path == "/v1/conversation-devices") EXPECT_EQ(request.query.count("group"), 0u);
    // No settings: the failure at once.
    Lists none(false);
    Inventory unset(none.environment(), QStringLiteral("Bob"), none.b.id, std::nullopt, std::nullopt);
    unset.setExpanded(true);
    ASSERT_TRUE(processEventsUntil([&] { return !unset.loading(); }));
    EXPECT_EQ(unset.message(), Inventory::contactUnavailableText);
    // The failure comes without a request, as it does for the account's own list.
    EXPECT_EQ(none.requestsTo("/v1/conversation-devices"), 0u);
}

// Checks the row builder alone, without relay or directory. Each report below is a copy of one
// base report with one aspect changed, so a difference in the row comes from that change or from
// the arguments.
TEST(ConversationDeviceInventoryTest, ADeviceRowsFacts)
{
    // The expected date is built with the default locale and the machine's local time, so the test
    // does not depend on the language or time zone it runs in.
    const QLocale locale;
    // Takes an age in seconds: `at(120)` is 11:58 UTC on the fixed day, written in local time.
    const auto at = [&](qint64 age) {
        return QStringLiteral("Dernière activité signalée le ") +
               locale.toString(now.addSecs(-age).toLocalTime(), QLocale::ShortFormat);
    };
    ProfileClient report{.version = QStringLiteral("1.0"), .device = QStringLiteral("Linux")};
    // Set before the copies are made, so each of them starts with a report 120 seconds old.
    report.reportedAt = now.toSecsSinceEpoch() - 120;
    ProfileClient modelled = report;
    modelled.hardwareModel = QStringLiteral("ThinkPad X1");
    ProfileClient sameModel = report;
    sameModel.hardwareModel = QStringLiteral("Bureau");
    ProfileClient withBrowser = report;
    withBrowser.browser = QStringLiteral("Safari 17.4");
    withBrowser.system = QStringLiteral("iOS");
    ProfileClient stale = report;
    // One second more than a day (86,400 seconds). The row still gives the date of this report and
    // is not marked suspended.
    stale.reportedAt = now.toSecsSinceEpoch() - 86'401;
    ProfileClient ahead = report;
    // Five seconds after the clock: such a time is not shown as an activity date.
    ahead.reportedAt = now.toSecsSinceEpoch() + 5;
    // The last of the three flags tells the account's own devices from a contact's. For a report
    // without a browser, an own device says that the browser version was not communicated, and a
    // contact's row leaves the note empty. This device reads « Cet appareil » even though its
    // report is 120 seconds old.
    const struct {
        const char* name;
        SecurityDeviceRow row;
        QString model, versionsNote, browserNote, activity;
        bool suspended;
        QStringList lines;
    } cases[] = {
        {"no report",
         Inventory::deviceRow(QStringLiteral("Bureau"), std::nullopt, std::nullopt, false, false, true, now,
                              std::nullopt, {}),
         QString(),
         QStringLiteral("Versions non communiquées"),
         QString(),
         QStringLiteral("Dernière activité non disponible"),
         false,
         {}},
        {"this device, suspended",
         Inventory::deviceRow(QStringLiteral("Bureau"), modelled, QStringLiteral("linux"), true, true, true, now,
                              std::nullopt, {}),
         QStringLiteral("ThinkPad X1"),
         QString(),
         QStringLiteral("Version du navigateur non communiquée"),
         QStringLiteral("Cet appareil"),
         true,
         {QStringLiteral("device/system"), QStringLiteral("device/app")}},
        {"a model equal to the name is not repeated",
         Inventory::deviceRow(QStringLiteral("Bureau"), sameModel, std::nullopt, false, false, true, now, std::nullopt,
                              {}),
         QString(),
         QString(),
         QStringLiteral("Version du navigateur non communiquée"),
         at(120),
         false,
         {QStringLiteral("device/system"), QStringLiteral("device/app")}},
        {"a contact's device without a browser says nothing of it",
         Inventory::deviceRow(QStringLiteral("Linux"), report, std::nullopt, false, false, false, now, std::nullopt,
                              {}),
         QString(),
         QString(),
         QString(),
         at(120),
         false,
         {QStringLiteral("device/system"), QStringLiteral("device/app")}},
        {"a phone's browser",
         Inventory::deviceRow(QStringLiteral("iPhone"), withBrowser, QStringLiteral("web"), false, false, false, now,
                              std::nullopt, {}),
         QString(),
         QString(),
         QString(),
         at(120),
         false,
         {QStringLiteral("device/system"), QStringLiteral("device/app"), QStringLiteral("browser")}},
        {"a stale report",
         Inventory::deviceRow(QStringLiteral("Linux"), stale, std::nullopt, false, false, false, now, std::nullopt, {}),
         QString(),
         QString(),
         QString(),
         at(86'401),
         false,
         {QStringLiteral("device/system"), QStringLiteral("device/app")}},
        {"a report time ahead",
         Inventory::deviceRow(QStringLiteral("Linux"), ahead, std::nullopt, false, false, false, now, std::nullopt, {}),
         QString(),
         QString(),
         QString(),
         QStringLiteral("Dernière activité non disponible"),
         false,
         {QStringLiteral("device/system"), QStringLiteral("device/app")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.row.model, c.model);
        EXPECT_EQ(c.row.versionsNote, c.versionsNote);
        EXPECT_EQ(c.row.browserNote, c.browserNote);
        EXPECT_EQ(c.row.activity, c.activity);
        EXPECT_EQ(c.row.suspended, c.suspended);
        // Only the keys of the lines are compared, in order; a browser line comes last and exists
        // only when the report names a browser.
        QStringList lines;
        for (const auto& line : c.row.lines)
            lines.append(line.key);
        EXPECT_EQ(lines, c.lines);
    }
}

} // namespace
