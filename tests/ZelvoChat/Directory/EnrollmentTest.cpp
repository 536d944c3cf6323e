#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/AccountKeychain.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/FriendsActions.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using zelvo::AccountKeychain;
using zelvo::ConversationDirectory;

namespace {

using Installation = TestInstallation;

std::optional<RelayConfiguration> storedEnrollment(const Installation& installation)
{
    const auto item = installation.secrets.item(AccountKeychain::service, AccountKeychain::enrollmentItem);
    if (!item) return std::nullopt;
    return decodeJson<RelayConfiguration>(*item);
}

class EnrollmentTest : public ::testing::Test {
public:
    TestRelay relay;
    const TestDevice a = alice();

    // The registrations the relay received, as (device id, bearer header).
    std::vector<std::pair<std::string, std::string>> registrations() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& request : friendsActions(relay, "register"))
            out.emplace_back(nlohmann::json::parse(request.body).value("deviceID", ""),
                             request.header("Authorization"));
        return out;
    }
};

MessagingError::Case caseOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const MessagingError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no MessagingError";
    return MessagingError::Case::invalidResponse;
}

TEST_F(EnrollmentTest, ARefusedPseudonymIsTriedAgainWithTheSameCredentialsAndThenMakesTheAccount)
{
    Installation fresh(a.identity, std::nullopt);
    relay.failNext("POST", "/v1/friends", 409);
    EXPECT_EQ(
        caseOf([&] { runTask(fresh->enrollment().enroll(QStringLiteral("alice_b"), std::nullopt, relay.address())); }),
        MessagingError::Case::pseudoUnavailable);
    const auto kept = storedEnrollment(fresh);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->address, relay.address());
    EXPECT_FALSE(fresh->context().settings().has_value());

    // The relay does not know this device: the registration it accepts lets the device in.
    runTask(
        fresh->enrollment().enroll(QStringLiteral("alice_b"), std::nullopt, relay.address(), QStringLiteral("Alice")));
    const auto sent = registrations();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(sent[1].first, kept->deviceID.toStdString());
    ASSERT_TRUE(fresh->context().settings().has_value());
    EXPECT_EQ(fresh->context().settings()->relayConfiguration(), *kept);
    EXPECT_FALSE(storedEnrollment(fresh).has_value());
    EXPECT_EQ(fresh->context().ownPseudo(), QStringLiteral("alice_b"));
}

TEST_F(EnrollmentTest, AnotherRelayMakesFreshCredentialsAndStoredOnesServeWithoutAWantedRelay)
{
    Installation fresh(a.identity, std::nullopt);
    const QString unreachable = QStringLiteral("http://127.0.0.1:1");
    EXPECT_ANY_THROW(runTask(fresh->enrollment().enroll(QStringLiteral("alice_b"), std::nullopt, unreachable)));
    const auto first = storedEnrollment(fresh);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->address, unreachable);

    // Without a wanted relay the stored credentials are used as they are.
    EXPECT_ANY_THROW(runTask(fresh->enrollment().enroll(QStringLiteral("alice_b"))));
    EXPECT_EQ(storedEnrollment(fresh), first);

    runTask(fresh->enrollment().enroll(QStringLiteral("alice_b"), std::nullopt, relay.address()));
    ASSERT_TRUE(fresh->context().settings().has_value());
    EXPECT_EQ(fresh->context().settings()->address, relay.address());
    EXPECT_NE(fresh->context().settings()->device, QUuid::fromString(first->deviceID));
    EXPECT_NE(fresh->context().settings()->relayConfiguration().token, first->token);
}

TEST_F(EnrollmentTest, SettingsOfAnotherRelayFailBeforeTheStoreOrTheRelayIsTouched)
{
    relay.addDevice(a.configuration(relay.address()));
    Installation configured(a.identity, ConversationSettings::fromConfiguration(a.configuration(relay.address())));
    const auto reads = configured.secrets.calls(MemorySecretStore::Operation::read);
    FriendInvitationLink elsewhere{QStringLiteral("https://relais.example.org"), QUuid::createUuid(), a.key(),
                                   QStringLiteral("secret")};
    EXPECT_EQ(caseOf([&] { runTask(configured->enrollment().enroll(QStringLiteral("alice_b"), elsewhere)); }),
              MessagingError::Case::invitationRelayMismatch);
    EXPECT_EQ(caseOf([&] {
                  runTask(configured->enrollment().enroll(QStringLiteral("alice_b"), std::nullopt,
                                                          QStringLiteral("https://relais.example.org")));
              }),
              MessagingError::Case::invitationRelayMismatch);
    EXPECT_TRUE(relay.requests().empty());
    EXPECT_EQ(configured.secrets.calls(MemorySecretStore::Operation::read), reads);

    // Its own relay registers the pseudonym and leaves the settings as they were.
    const auto before = configured->context().settings();
    runTask(configured->enrollment().enroll(QStringLiteral("alice_b"), std::nullopt, relay.address()));
    EXPECT_EQ(configured->context().settings(), before);
    EXPECT_EQ(configured->context().ownPseudo(), QStringLiteral("alice_b"));
    EXPECT_FALSE(storedEnrollment(configured).has_value());
}

} // namespace
