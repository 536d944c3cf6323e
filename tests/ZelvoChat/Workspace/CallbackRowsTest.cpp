// Call-back requests in the sidebar of the running application, composed as the entry point does
// (DesktopServices, the application object, its QML window), on the loopback relay. Bob asks Alice
// to call him back, raises the urgency and withdraws the request, and Alice (from another of her
// devices) asks Bob: each change reaches her row of Bob through the relay's announcement, with the
// hand's direction and the urgency in its label. Signed out, none of them stays.

#include <gtest/gtest.h>

#include <QQuickItem>

#include "ParlumeCore/Calls/CallbackClient.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

// The hand on the row's title line as the window draws it: its label and its direction; none when
// the row shows no request.
struct Hand {
    QString label;
    bool outgoing = false;

    bool operator==(const Hand&) const = default;
};

std::optional<Hand> drawnHand(QQuickWindow& window)
{
    const std::vector<QQuickItem*> hands = drawnNamed(window, QStringLiteral("callbackIndicator"));
    if (hands.size() != 1) return std::nullopt;
    return Hand{hands[0]->property("label").toString(), hands[0]->property("outgoing").toBool()};
}

TEST(CallbackRowsTest, TheRowFollowsTheRequestsTheRelayKeeps)
{
    WarningWatch watch;
    {
        TestRelay relay;
        ManualClock clock;
        const TestDevice a = alice();
        const TestDevice b = bob();
        enrolAsFriends(relay, relay.address(), a, b);
        DesktopProfile alices(a, accountOf(a, relay.address(), {b.contact()}), clock,
                              QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        alices.window().show();
        ASSERT_TRUE(processEventsUntil([&] { return alices.directory().context().relayEvents().connected(); }));
        const zelvo::CallbackRequestsModel& model = zelvo::CallbackRequestsModel::shared();
        ASSERT_TRUE(processEventsUntil([&] { return model.ready(); })) << "the first snapshot never came";
        EXPECT_EQ(drawnHand(alices.window()), std::nullopt);

        const CallbackClient bobs(b.configuration(relay.address()));
        const CallbackClient alicesOther(a.configuration(relay.address()));
        const CallbackSnapshot sent = runTask(bobs.send(a.id, CallbackUrgency::soon));
        ASSERT_EQ(sent.outgoing.size(), 1u);
        const QUuid request = sent.outgoing[0].id;

        struct Step {
            const char* name;
            std::function<void()> act;
            std::optional<Hand> hand;
        };
        const std::vector<Step> steps{
            {"Bob asks", [] {}, Hand{QStringLiteral("Demande de rappel reçue · Dès que possible"), false}},
            {"Bob raises it", [&] { runTask(bobs.escalate(request, CallbackUrgency::urgent)); },
             Hand{QStringLiteral("Demande de rappel reçue · Urgent"), false}},
            {"Bob withdraws it", [&] { runTask(bobs.cancel(request)); }, std::nullopt},
            // The user's own request, sent from another of her devices, shows the other way.
            {"Alice asks", [&] { runTask(alicesOther.send(b.id, CallbackUrgency::occasion)); },
             Hand{QStringLiteral("Demande de rappel envoyée · Pas d’urgence"), true}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.act();
            EXPECT_TRUE(processEventsUntil([&] { return drawnHand(alices.window()) == step.hand; }))
                << (drawnHand(alices.window()) ? drawnHand(alices.window())->label.toStdString() : "no hand");
        }

        // Signed out, the account's requests are not kept for whoever comes next.
        runTask(alices.root().signOut());
        EXPECT_TRUE(processEventsUntil([&] { return model.snapshot() == zelvo::CallbackRequestsModel::Snapshot{}; }));
    }
}

} // namespace
