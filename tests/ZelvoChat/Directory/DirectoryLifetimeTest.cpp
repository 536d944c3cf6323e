// A directory that goes while its operations and loops wait on the relay: each of them ends, and
// none touches the parts that went (the sanitizer build checks the second half).

#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/LifetimeChecks.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <functional>
#include <string>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationDirectory;

TEST(DirectoryLifetime, DestroyedWhileItsWorkWaitsOnTheRelayEveryTaskEnds)
{
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        std::function<QCoro::Task<void>(ConversationDirectory&, const RelayConfiguration&)> begin;
    };
    const std::vector<Case> cases{
        {"the access probe", "GET", "/v1/friends",
         [](ConversationDirectory& d, const RelayConfiguration&) { return d.access().refreshAccount(); }},
        {"the directory loop", "GET", "/v1/friends",
         [](ConversationDirectory& d, const RelayConfiguration&) { return d.access().watchDirectory(); }},
        {"the groups refresh", "GET", "/v1/group-details",
         [](ConversationDirectory& d, const RelayConfiguration&) { return d.groupSync().refreshGroups(); }},
        {"the profiles loop", "POST", "/v1/profiles",
         [](ConversationDirectory& d, const RelayConfiguration&) { return d.profileTask().watchProfiles(); }},
        {"the mutes loop", "GET", "/v1/conversation-mutes",
         [](ConversationDirectory& d, const RelayConfiguration& account) { return d.mutes().watchMutes(account, {}); }},
        {"a mute change", "PUT", "/v1/conversation-mutes",
         [](ConversationDirectory& d, const RelayConfiguration&) { return d.mutes().setMute(3600, std::nullopt); }},
        {"an invitation link", "POST", "/v1/friends",
         [](ConversationDirectory& d, const RelayConfiguration&) {
             return withoutResult(d.friendRequests().createInvitationLink(QStringLiteral("Alice")));
         }},
    };
    TestRelay relay;
    const TestDevice owner = alice();
    relay.addDevice(owner.configuration(relay.address()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_unique<DirectoryParts>();
        const ConversationSettings account = accountOf(owner, relay.address());
        storeAccount(device->secrets, owner.identity, account);
        auto directory = startDirectory(device->environment());
        ASSERT_FALSE(directory->loading());

        relay.holdNext(c.method, c.path, TestRelay::HoldPoint::unstored);
        Started<void> task(c.begin(*directory, account.relayConfiguration()));
        ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; })) << "never reached the relay";
        ASSERT_FALSE(task.done());

        directory.reset();
        relay.release();
        expectEndsAfterItsObjectWent(task);
        drainEvents();
    }
}
