/*
 * Folds a batch of profile answers, each for one person and possibly one group, into the profiles
 * that the directory holds, and checks how members are asked one by one when the relay refuses the
 * batched request. The fixture gives Alice one contact and two accepted groups with the same
 * members, so each member can be reached along two roads. The first test hands written answers
 * straight to the profile task and reads the stored profiles and the revisions for the next
 * request. The second runs the whole watch loop against scripted answers and counts the requests
 * by group.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

#include <QUrlQuery>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationDirectory;
using zelvo::VerifiedGroup;
using Target = FriendsClient::ProfileTarget;
using Delta = FriendsClient::ProfileDelta;

namespace {

// Alice with Bob as her contact, in two accepted groups A and B whose members are Carol and Dave.
class ProfileDeltasTest : public ::testing::Test {
public:
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const TestDevice c = carol();
    const TestDevice d = dave();
    const QUuid groupA = QUuid::createUuid();
    const QUuid groupB = QUuid::createUuid();
    std::unique_ptr<TestInstallation> installation;
    // Points into the installation, which owns the directory; null until SetUp has run and valid
    // only as long as the installation lives.
    ConversationDirectory* directory = nullptr;
    RelayConfiguration configuration;

    void SetUp() override
    {
        relay.addDevice(a.configuration(relay.address()));
        configuration = a.configuration(relay.address());
        auto settings = ConversationSettings::fromConfiguration(configuration);
        settings.contacts.push_back(b.contact());
        installation = std::make_unique<TestInstallation>(a.identity, settings);
        directory = installation->directory.get();
        std::vector<VerifiedGroup> groups;
        for (const QUuid& id : {groupA, groupB}) {
            VerifiedGroup group;
            group.details.group.id = id;
            // Alice is listed as well, so the member targets expected below also prove that her
            // own id is left out.
            group.details.active = {a.id, c.id, d.id};
            group.accepted = true;
            groups.push_back(group);
        }
        // The groups exist only in the directory's context. The relay was told of Alice's device
        // alone, so a test that asks it about the others has to script the answers.
        directory->context().setGroups(groups, true);
    }

    static DeviceProfile named(const char* name)
    {
        DeviceProfile profile;
        profile.displayName = QString::fromUtf8(name);
        return profile;
    }
};

TEST_F(ProfileDeltasTest, ABatchedAnswerFillsContactsAndMembersOncePerPerson)
{
    EXPECT_EQ(directory->profileTask().profileContacts(), std::vector<QUuid>{b.id});
    const auto members = directory->profileTask().profileMembers(configuration);
    // This device is no member of its own lists; each other member once per group.
    EXPECT_EQ(members, (std::vector<ConversationDirectory::MemberTarget>{
                           {c.id, groupA}, {d.id, groupA}, {c.id, groupB}, {d.id, groupB}}));
    // Dave needs a profile beforehand; otherwise an answer without one would have nothing to keep.
    directory->profiles().setGroupProfiles({{d.id, named("Dave d’avant")}});
    // A target with neither peer nor group is the device's own profile, one with only a peer is a
    // contact, and one with both is a member asked through that group. A delta holds the profile,
    // its revision and the mark for unavailable.
    const ConversationDirectory::ProfileAnswer answer{
        {Target{}, Delta{named("Alice"), QStringLiteral("r1"), {}}},
        {Target{.peer = b.id}, Delta{named("Bob"), QStringLiteral("r2"), {}}},
        // Carol is unavailable through A and comes through B.
        {Target{.peer = c.id, .group = groupA}, Delta{{}, {}, true}},
        {Target{.peer = c.id, .group = groupB}, Delta{named("Carol"), QStringLiteral("r3"), {}}},
        // Dave's delta has no profile: he keeps the one he has.
        {Target{.peer = d.id, .group = groupA}, Delta{{}, QStringLiteral("r4"), {}}},
    };
    runTask(directory->profileTask().applyProfileDeltas(answer, directory->profileTask().profileContacts(), members,
                                                        configuration));
    EXPECT_EQ(directory->context().ownProfile(), named("Alice"));
    EXPECT_EQ(directory->profiles().contactProfiles(), (std::map<QUuid, DeviceProfile>{{b.id, named("Bob")}}));
    EXPECT_EQ(directory->profiles().groupProfiles(),
              (std::map<QUuid, DeviceProfile>{{c.id, named("Carol")}, {d.id, named("Dave d’avant")}}));
    // Carol through A is missing because an unavailable answer has no revision. Dave's r4 counts
    // although his delta had no profile, since it goes with the profile he kept.
    EXPECT_EQ(zelvo::ProfileTask::knownRevisions(answer),
              (ConversationDirectory::ProfileRevisions{{Target{}, QStringLiteral("r1")},
                                                       {Target{.peer = b.id}, QStringLiteral("r2")},
                                                       {Target{.peer = c.id, .group = groupB}, QStringLiteral("r3")},
                                                       {Target{.peer = d.id, .group = groupA}, QStringLiteral("r4")}}));
    // The next request sends the revisions of the profiles held, the empty text for the rest.
    const auto requests = directory->profileTask().profileRequests(directory->profileTask().profileContacts(), members,
                                                                   zelvo::ProfileTask::knownRevisions(answer), true);
    // at() throws for a missing key, so this also shows that the pair found unavailable is still
    // asked.
    EXPECT_EQ(requests.at(Target{.peer = c.id, .group = groupA}), QString());
    EXPECT_EQ(requests.at(Target{.peer = c.id, .group = groupB}), QStringLiteral("r3"));

    // Unavailable: Bob is forgotten; a member no pair answers for is dropped.
    const ConversationDirectory::ProfileAnswer next{
        {Target{.peer = b.id}, Delta{{}, {}, true}},
        {Target{.peer = c.id, .group = groupB}, Delta{{}, QStringLiteral("r3"), {}}},
    };
    runTask(directory->profileTask().applyProfileDeltas(next, directory->profileTask().profileContacts(), members,
                                                        configuration));
    EXPECT_TRUE(directory->profiles().contactProfiles().empty());
    // Carol's delta has a revision but no profile, so she keeps her name. Dave is still in the
    // member list, yet the answer has no entry for him through A or B, so he goes.
    EXPECT_EQ(directory->profiles().groupProfiles(), (std::map<QUuid, DeviceProfile>{{c.id, named("Carol")}}));
}

TEST_F(ProfileDeltasTest, AMemberIsAskedThroughItsNextGroupWhenTheFirstFails)
{
    // The relay offers no batched endpoint; single answers are scripted per group.
    relay.on("POST", "/v1/profiles", TestRelay::respondJson(405, "{}"));
    const std::string a_ = uuidText(groupA).toStdString();
    // The order of the checks matters: a request without a peer is for Alice herself, then group A
    // fails for whoever is asked, and the rest succeeds, Bob without a group included.
    relay.on("GET", "/v1/profile", [a_](const auto& request, auto& response) {
        if (!request.has_param("peer"))
            return TestRelay::respondJson(200, R"({"displayName": "Alice"})")(request, response);
        if (request.has_param("group") && request.get_param_value("group") == a_)
            return TestRelay::respondJson(500, "{}")(request, response);
        TestRelay::respondJson(200, R"({"displayName": "Quelqu’un"})")(request, response);
    });
    CancellationSource task;
    Started<void> running(directory->profileTask().watchProfiles(task.token()));
    // One pending sleeper means that the cycle is over and the loop waits on its timer, so the
    // requests can be counted.
    ASSERT_TRUE(processEventsUntil([&] { return installation->clock.pendingSleepers() == 1; }));
    // Bob as contact; Carol and Dave each asked through A (failing), then through B.
    std::map<std::string, int> asked;
    for (const auto& request : relay.requests()) {
        // Leaves out the refused batched request, whose path is /v1/profiles, and counts the
        // single ones only.
        if (request.path != "/v1/profile") continue;
        const auto group = request.query.find("group");
        asked[group == request.query.end() ? "none" : group->second == a_ ? "A" : "B"]++;
    }
    EXPECT_EQ(asked["none"], 2); // the own profile and Bob
    EXPECT_EQ(asked["A"], 2);
    EXPECT_EQ(asked["B"], 2);
    EXPECT_TRUE(directory->profiles().groupProfiles().contains(c.id));
    EXPECT_TRUE(directory->profiles().groupProfiles().contains(d.id));
    // A failure shortens the wait to 45 s.
    EXPECT_EQ(installation->clock.nextDeadline(), installation->clock.now() + std::chrono::seconds(45));
    // The loop runs until it is cancelled; draining the events lets it end while the directory it
    // works on still exists.
    task.cancel();
    drainEvents();
}

} // namespace
