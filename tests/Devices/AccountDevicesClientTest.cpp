/*
 * Runs the account device client against a TestRelay and checks both what the client sends and
 * what the relay then lets each device do. One fixture registers three tokens, two of one account
 * and one of another. Ids come from the relay's own listing, where the entry marked current
 * belongs to the token that asked. The tests then remove, rename, suspend or restrict by address,
 * and ask again with several tokens to see who is still let in. Two tests need no relay: they
 * decode a device list and work out a device's shown name.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Devices/AccountDevicesClient.h"

#include "ParlumeCore/Friends/FriendsClient.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/RelayGate.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

// Two devices of Alice's account (the first one made it) and Bob's, each on its own token.
struct AccountDevices : ::testing::Test {
    // Declared before the configurations, since their initialisers ask it for its address and
    // members are built in declaration order.
    TestRelay relay;
    RelayConfiguration first = alice().configuration(relay.address());
    // A copy of the first configuration with another token: the relay sees the same account, and
    // the token alone tells the two devices apart.
    RelayConfiguration second = withToken(first, QStringLiteral("secondTokenNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"));
    RelayConfiguration stranger = bob().configuration(relay.address());

    AccountDevices()
    {
        // Order matters: the first token registered for an account becomes its original device,
        // which the listing test relies on.
        relay.addDevice(first);
        relay.addDevice(second);
        relay.addDevice(stranger);
    }

    static RelayConfiguration withToken(RelayConfiguration configuration, QString token)
    {
        configuration.token = std::move(token);
        return configuration;
    }

    std::vector<AccountDevice> devicesSeenBy(const RelayConfiguration& caller)
    {
        return runTask(AccountDevicesClient{caller}.devices());
    }
    // Returns the first device whose current flag matches. With true, on a list the caller fetched
    // itself, that is the caller's own id; with no match the result is a null string.
    static QString idOf(const std::vector<AccountDevice>& devices, bool current)
    {
        for (const auto& device : devices)
            if (device.current == current) return device.id;
        return {};
    }
};

TEST_F(AccountDevices, ListsTheAccountsTokensAsItsDevices)
{
    const auto seen = devicesSeenBy(second);
    ASSERT_EQ(seen.size(), 2u);
    // The choice goes by the flag, so the test does not depend on the order of the list. If
    // neither entry were current, mine would be the second one and the check below would fail.
    const auto& mine = seen.at(0).current ? seen.at(0) : seen.at(1);
    const auto& other = seen.at(0).current ? seen.at(1) : seen.at(0);
    EXPECT_TRUE(mine.current);
    EXPECT_FALSE(other.current);
    // The token that made the account known is its original device, whoever asks.
    EXPECT_TRUE(other.original);
    EXPECT_FALSE(mine.original);
    // Ids stay the same for every caller, and name none of another account.
    EXPECT_EQ(idOf(devicesSeenBy(first), true), other.id);
    EXPECT_EQ(devicesSeenBy(stranger).size(), 1u);
}

TEST_F(AccountDevices, ARemovedDeviceIsRefusedAndTheOthersGoOn)
{
    // Both ids are read before anything is removed, because the first token can no longer list
    // devices once its device is gone.
    const QString firstId = idOf(devicesSeenBy(first), true);
    const QString strangerId = idOf(devicesSeenBy(stranger), true);

    // Only the account's own devices are found; the last one stays.
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"another account's device", [&] { runTask(AccountDevicesClient{second}.remove(strangerId)); }},
        {"an id no device has", [&] { runTask(AccountDevicesClient{second}.remove(uuidText(QUuid::createUuid()))); }},
    };
    // An id from another account gets the same 404 as an id that does not exist, so the status
    // does not tell whether the device exists elsewhere.
    for (const auto& [name, attempt] : refused) {
        SCOPED_TRACE(name);
        expectRelayStatus(404, attempt);
    }
    // The same id that gave 404 to the other account is found here, but it is the stranger's last
    // device, so the answer is 409.
    expectRelayStatus(409, [&] { runTask(AccountDevicesClient{stranger}.remove(strangerId)); });

    runTask(AccountDevicesClient{second}.remove(firstId));
    expectRelayStatus(401, [&] { runTask(FriendsClient(first).status()); });
    expectRelayStatus(401, [&] { runTask(AccountDevicesClient{first}.devices()); });
    EXPECT_NO_THROW(runTask(FriendsClient(second).status()));
    EXPECT_NO_THROW(runTask(FriendsClient(stranger).status()));
    const auto left = devicesSeenBy(second);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.front().current);
    // The original device is gone: none is named so.
    EXPECT_FALSE(left.front().original);
}

TEST(AccountDevice, DecodesTheRelaysList)
{
    const auto devices = decodeJson<std::vector<AccountDevice>>(
        R"([{"id":"a","current":true,"original":false,"platform":"mac","extra":1},
            {"id":"b","current":false,"original":true,"suspended":true,"customName":"Bureau"}])");
    // The unknown item "extra" is skipped, and items left out become empty optionals rather than
    // false or an empty string.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices.at(0).platform, QStringLiteral("mac"));
    EXPECT_EQ(devices.at(0).suspended, std::nullopt);
    EXPECT_EQ(devices.at(1).customName, QStringLiteral("Bureau"));
    EXPECT_EQ(devices.at(1).suspended, true);
    // Each list lacks one required item, in turn current, original and id; any one of them missing
    // refuses the whole list.
    for (const char* list : {R"([{"id":"a","original":false}])", R"([{"id":"a","current":true}])",
                             R"([{"current":true,"original":false}])"}) {
        SCOPED_TRACE(list);
        EXPECT_THROW(decodeJson<std::vector<AccountDevice>>(list), DecodingError);
    }
}

TEST(AccountDevice, ItsShownName)
{
    const auto named = [](std::optional<QString> custom, std::optional<QString> name, std::optional<QString> platform,
                          bool original) {
        AccountDevice device;
        device.customName = std::move(custom);
        device.name = std::move(name);
        device.platform = std::move(platform);
        device.original = original;
        return device.displayName();
    };
    // The cases follow the order of precedence: custom name, then name, then platform, then the
    // original flag. A custom name that is set but empty still wins and gives an empty text.
    // Platforms match by exact case: "linux" gives "Ordinateur" even for the original device,
    // while "Linux" is not recognised and falls through to "Appareil d’origine".
    const struct {
        QString got;
        const char* expected;
    } cases[] = {
        {named(QStringLiteral("Bureau"), QStringLiteral("debian"), QStringLiteral("linux"), true), "Bureau"},
        {named(QString(), QStringLiteral("debian"), QStringLiteral("linux"), true), ""},
        {named(std::nullopt, QStringLiteral("debian"), QStringLiteral("linux"), true), "debian"},
        {named(std::nullopt, std::nullopt, QStringLiteral("linux"), true), "Ordinateur"},
        {named(std::nullopt, std::nullopt, QStringLiteral("mac"), false), "Ordinateur"},
        {named(std::nullopt, std::nullopt, QStringLiteral("ios"), false), "Téléphone ou tablette"},
        {named(std::nullopt, std::nullopt, QStringLiteral("web"), false), "Navigateur"},
        {named(std::nullopt, std::nullopt, QStringLiteral("Linux"), true), "Appareil d’origine"},
        {named(std::nullopt, std::nullopt, std::nullopt, false), "Appareil associé"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, QString::fromUtf8(c.expected));
}

TEST_F(AccountDevices, ReportsRenamesAndSuspendsDevicesWithTheRequestsTheRelayExpects)
{
    const AccountDevicesClient client{first};
    struct Row {
        const char* name;
        std::function<void()> call;
        std::string method;
        TestRelay::Query query;
        nlohmann::json body;
    };
    const QString secondId = idOf(devicesSeenBy(second), true);
    // The rows run in order against one relay and their effects add up: the second report sets the
    // name that is checked at the end. Reports and network calls carry no id, while a rename and a
    // suspension name their device in the query.
    const std::vector<Row> rows = {
        {"a report without a name",
         [&] { runTask(client.report(AccountDevicesClient::platform)); },
         "PUT",
         {},
         {{"platform", "linux"}}},
        {"a report with a name",
         [&] { runTask(client.report(QStringLiteral("linux"), QStringLiteral("Bureau"))); },
         "PUT",
         {},
         {{"platform", "linux"}, {"name", "Bureau"}}},
        {"a rename",
         [&] { runTask(client.rename(secondId, QStringLiteral("Portable"))); },
         "PUT",
         {{"id", secondId.toStdString()}},
         {{"customName", "Portable"}}},
        {"a suspension",
         [&] { runTask(client.setSuspended(true, secondId)); },
         "PUT",
         {{"id", secondId.toStdString()}},
         {{"suspended", true}}},
        {"an empty network list",
         [&] { runTask(client.networkAccess(std::vector<QString>{})); },
         "PUT",
         {},
         {{"addresses", nlohmann::json::array()}}},
        {"the network restriction", [&] { runTask(client.networkAccess()); }, "GET", {}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Earlier requests, including the listing that gave the id, are dropped so that exactly
        // one record is left for this row's call.
        relay.clearRecords();
        row.call();
        ASSERT_EQ(relay.requests().size(), 1u);
        const auto request = relay.requests().front();
        EXPECT_EQ(request.method, row.method);
        EXPECT_EQ(request.query, row.query);
        // A null expected body means that nothing was sent, which is tested as text because
        // parsing an empty body would throw. Other bodies are compared as parsed values, so the
        // order of items and the spacing do not matter.
        if (row.body.is_null())
            EXPECT_TRUE(request.body.empty());
        else
            EXPECT_EQ(nlohmann::json::parse(request.body), row.body);
    }
    const auto listed = devicesSeenBy(first);
    const auto renamed = std::find_if(listed.begin(), listed.end(), [&](const auto& d) { return d.id == secondId; });
    ASSERT_NE(renamed, listed.end());
    EXPECT_EQ(renamed->customName, QStringLiteral("Portable"));
    EXPECT_EQ(renamed->suspended, true);
    const auto own = std::find_if(listed.begin(), listed.end(), [](const auto& d) { return d.current; });
    EXPECT_EQ(own->platform, QStringLiteral("linux"));
    EXPECT_EQ(own->name, QStringLiteral("Bureau"));
}

TEST_F(AccountDevices, AnIdIsPercentEncodedAndARemovalIgnoresTheReply)
{
    // Replaces the relay's answer with a success whose body is not JSON. If the client tried to
    // decode it, the call below would throw and fail the test.
    relay.on("DELETE", "/v1/account-devices", TestRelay::respond(200, "not json at all", "text/plain"));
    relay.clearRecords();
    runTask(AccountDevicesClient{first}.remove(QStringLiteral("a b&c=d/é")));
    ASSERT_EQ(relay.requests().size(), 1u);
    // Read back whole: the reserved characters did not split or end the item.
    EXPECT_EQ(relay.requests().front().query, (TestRelay::Query{{"id", "a b&c=d/é"}}));
}

TEST_F(AccountDevices, ARestrictionThatLeavesOutTheCallerIsRefused)
{
    const AccountDevicesClient client{first};
    const AccountNetworkAccess open = runTask(client.networkAccess());
    EXPECT_TRUE(open.addresses.empty());
    ASSERT_TRUE(open.currentIP);
    // The list holds just a foreign address, so storing it would shut out the caller that sends
    // it.
    expectRelayStatus(409, [&] { runTask(client.networkAccess(std::vector<QString>{QStringLiteral("192.0.2.7")})); });
    const AccountNetworkAccess set =
        runTask(client.networkAccess(std::vector<QString>{*open.currentIP, QStringLiteral("192.0.2.7")}));
    EXPECT_EQ(set.addresses.size(), 2u);
    EXPECT_EQ(runTask(client.networkAccess()).addresses, set.addresses);
}

TEST_F(AccountDevices, ASuspendedDeviceIsRefusedUntilAnotherDeviceRestoresIt)
{
    const QString secondId = idOf(devicesSeenBy(second), true);
    runTask(AccountDevicesClient{first}.setSuspended(true, secondId));
    // A suspended device gets an error of its own, where a removed one gets a plain 401.
    expectMessagingError(MessagingError::Case::deviceSuspended, [&] { runTask(FriendsClient(second).status()); });
    // It cannot let itself in again, nor see the list that says it is suspended.
    expectMessagingError(MessagingError::Case::deviceSuspended,
                         [&] { runTask(AccountDevicesClient{second}.setSuspended(false, secondId)); });
    expectMessagingError(MessagingError::Case::deviceSuspended,
                         [&] { runTask(AccountDevicesClient{second}.devices()); });
    EXPECT_NO_THROW(runTask(FriendsClient(first).status()));
    runTask(AccountDevicesClient{first}.setSuspended(false, secondId));
    EXPECT_NO_THROW(runTask(FriendsClient(second).status()));
}

TEST_F(AccountDevices, ARestrictionRefusesTheAccountFromEveryOtherAddress)
{
    // The second device reaches the relay from 127.0.0.2, another network of the same machine.
    RelayGate elsewhere{quint16(relay.port())};
    elsewhere.comeFrom(QHostAddress(QStringLiteral("127.0.0.2")));
    // Same token as the second device, other route: any difference in the answers below comes from
    // the address alone.
    RelayConfiguration away = second;
    away.address = elsewhere.address();
    RelayConfiguration strangerAway = stranger;
    strangerAway.address = elsewhere.address();
    const AccountDevicesClient client{first};
    // Each non-empty list below starts with this address, so a refusal cannot come from leaving
    // out the caller.
    const QString here = *runTask(client.networkAccess()).currentIP;
    EXPECT_EQ(*runTask(AccountDevicesClient{away}.networkAccess()).currentIP, QStringLiteral("127.0.0.2"));

    // The relay judges the list: each entry an IP address, 32 at most.
    std::vector<QString> tooMany{here};
    // With the caller's address this makes 1 + 32 = 33 entries, one over the limit.
    for (int i = 1; i <= 32; ++i)
        tooMany.push_back(QStringLiteral("192.0.2.%1").arg(i));
    const std::vector<std::pair<const char*, std::vector<QString>>> refused = {
        {"a word", {here, QStringLiteral("bureau")}},
        {"33 addresses", tooMany},
    };
    for (const auto& [name, list] : refused) {
        SCOPED_TRACE(name);
        expectRelayStatus(400, [&] { runTask(client.networkAccess(list)); });
    }
    EXPECT_TRUE(runTask(client.networkAccess()).addresses.empty()) << "a refused list was kept";

    tooMany.pop_back();
    runTask(client.networkAccess(tooMany));
    expectMessagingError(MessagingError::Case::accountIPDenied, [&] { runTask(FriendsClient(away).status()); });
    // The empty list would lift the restriction, but a device at a refused address cannot send it.
    expectMessagingError(MessagingError::Case::accountIPDenied,
                         [&] { runTask(AccountDevicesClient{away}.networkAccess(std::vector<QString>{})); });
    EXPECT_NO_THROW(runTask(FriendsClient(second).status())) << "the same device from an allowed address";
    EXPECT_NO_THROW(runTask(FriendsClient(strangerAway).status())) << "another account has no restriction";

    runTask(client.networkAccess(std::vector<QString>{}));
    EXPECT_NO_THROW(runTask(FriendsClient(away).status()));
}

} // namespace
