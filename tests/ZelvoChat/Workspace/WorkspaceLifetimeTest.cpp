// The workspace's view-models that go while their work waits on the relay (a sheet closed during a
// search, the onboarding left during an enrolment): every task ends, and none touches the model
// that went (the sanitizer build checks that).

#include <gtest/gtest.h>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Friends/FriendsSheetModel.h"
#include "ZelvoChat/Onboarding/OnboardingView.h"
#include "support/OnboardingSteps.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/LifetimeChecks.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

using namespace parlume;
using namespace parlume::testing;

TEST(WorkspaceLifetime, AViewModelDestroyedWhileItsWorkWaitsOnTheRelayLetsItEnd)
{
    struct Case {
        const char* name;
        bool configured; // an account already set up on the device
        // Makes the model and starts its work; the task is the model's own awaitable form.
        std::function<std::unique_ptr<QObject>(zelvo::ConversationDirectory&, const QString&,
                                               std::optional<Started<void>>&)>
            begin;
    };
    const std::vector<Case> cases{
        {"a friend search", true,
         [](zelvo::ConversationDirectory& directory, const QString&, std::optional<Started<void>>& task) {
             auto sheet = std::make_unique<zelvo::FriendsSheetModel>(directory);
             sheet->setQuery(QStringLiteral("personne"));
             task.emplace(sheet->searchNow());
             return std::unique_ptr<QObject>(std::move(sheet));
         }},
        {"an invitation link", true,
         [](zelvo::ConversationDirectory& directory, const QString&, std::optional<Started<void>>& task) {
             auto sheet = std::make_unique<zelvo::FriendsSheetModel>(directory);
             parlume::FriendStatus status;
             status.pseudo = QStringLiteral("alice");
             status.canInvite = true;
             directory.context().setFriendStatus(status);
             task.emplace(sheet->ownInvitation()->copyOwnLinkNow());
             return std::unique_ptr<QObject>(std::move(sheet));
         }},
        {"an enrolment", false,
         [](zelvo::ConversationDirectory& directory, const QString& relay, std::optional<Started<void>>& task) {
             auto onboarding = std::make_unique<zelvo::OnboardingView>(
                 zelvo::OnboardingView::Environment{.directory = &directory, .defaultRelay = QString()});
             const PhotoFile photo;
             runTask(onboarding->photo()->importPhotoNow(photo.path));
             onboarding->setDisplayName(QStringLiteral("Alice"));
             onboarding->setPseudo(QStringLiteral("alice"));
             onboarding->setRelay(relay);
             task.emplace(onboarding->createAccountNow());
             return std::unique_ptr<QObject>(std::move(onboarding));
         }},
    };
    TestRelay relay;
    const TestDevice owner = alice();
    relay.addDevice(owner.configuration(relay.address()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ConversationSettings> account;
        if (c.configured) account = accountOf(owner, relay.address());
        TestInstallation installed(owner.identity, account);
        std::optional<Started<void>> task;
        relay.holdNext("POST", "/v1/friends", TestRelay::HoldPoint::unstored);
        auto model = c.begin(*installed.directory, relay.address(), task);
        ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; })) << "never reached the relay";
        ASSERT_FALSE(task->done());

        model.reset();
        relay.release();
        expectEndsAfterItsObjectWent(*task);
        drainEvents();
    }
}
