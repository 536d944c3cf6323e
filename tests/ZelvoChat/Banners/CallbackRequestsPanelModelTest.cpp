// The rail's call-back popover over seeded requests: which parts show, how high its lists are,
// how its rows name people, and that its list follows an expiry.

#include <gtest/gtest.h>

#include "ZelvoChat/Banners/CallbackRequestsPanelModel.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::CallbackRequestsPanelModel;

namespace {

// The instant is 28 May 2026 at 20:26:40 UTC. Expiry and sending times are all counted from it, so
// no expectation depends on the day the tests run.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);

// The order of the members matters: they are built top to bottom, and the panel refers to the
// model and to Bob's directory, the model to events, the clock and the date. The two lambdas hold
// this, so a Panel must stay where it was built.
struct Panel {
    const TestDevice a = alice();
    const TestDevice b = bob();
    TestInstallation bobs{b.identity, accountOf(b, QStringLiteral("http://127.0.0.1:9"), {a.contact()})};
    zelvo::ApplicationEvents events;
    // Both lambdas read this field when they are called, so assigning it moves the time for the
    // model and the panel together, without rebuilding either.
    QDateTime date = now;
    zelvo::CallbackRequestsModel model{events, {.clock = &bobs.clock, .currentDate = [this] { return date; }}};
    CallbackRequestsPanelModel panel{
        model, *bobs.directory, nullptr, {.reply = {.currentDate = [this] { return date; }}}};

    // `incoming` requests from Alice (the first from someone who is no contact), `outgoing` to her.
    void seed(int incoming, int outgoing, std::int64_t lifetime = 3600)
    {
        CallbackSnapshot snapshot;
        // The fresh id of the first sender matches nobody in Bob's directory, which is what makes
        // the panel fall back to a general name.
        for (int i = 0; i < incoming; ++i)
            snapshot.incoming.push_back({QUuid::createUuid(), i == 0 ? QUuid::createUuid() : a.id, b.id,
                                         CallbackUrgency::soon, now.toSecsSinceEpoch() + lifetime, 1,
                                         now.toSecsSinceEpoch() - 60});
        for (int i = 0; i < outgoing; ++i)
            snapshot.outgoing.push_back({QUuid::createUuid(), b.id, a.id, CallbackUrgency::urgent,
                                         now.toSecsSinceEpoch() + lifetime, 1, now.toSecsSinceEpoch() - 60});
        snapshot.canSetUrgency = true;
        model.setSnapshot(snapshot);
    }
};

TEST(CallbackRequestsPanelModelTest, LayoutsAndHeights)
{
    struct Case {
        int incoming;
        int outgoing;
        bool empty;
        bool divider;
        double inboxHeight;
        double sentHeight;
    };
    // An incoming row counts 86 and a sent row 90, and each list stops growing at three rows: five
    // received give 3 × 86 = 258, not 430, and four sent give 3 × 90 = 270, not 360. The divider
    // needs both lists filled.
    const Case cases[] = {
        {0, 0, true, false, 0, 0},    {1, 0, false, false, 86, 0},  {2, 0, false, false, 172, 0},
        {3, 0, false, false, 258, 0}, {5, 0, false, false, 258, 0}, {0, 4, false, false, 0, 270},
        {1, 2, false, true, 86, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.incoming << " received, " << c.outgoing << " sent");
        Panel t;
        t.seed(c.incoming, c.outgoing);
        EXPECT_EQ(t.panel.showsEmpty(), c.empty);
        EXPECT_EQ(t.panel.showsDivider(), c.divider);
        EXPECT_EQ(t.panel.inboxHeight(), c.inboxHeight);
        EXPECT_EQ(t.panel.sentHeight(), c.sentHeight);
        // The cap limits the height only; with five requests received the list still holds five
        // rows.
        EXPECT_EQ(t.panel.incoming().size(), c.incoming);
        EXPECT_EQ(t.panel.outgoing().size(), c.outgoing);
    }
}

TEST(CallbackRequestsPanelModelTest, RowsAndExpiry)
{
    Panel t;
    t.seed(2, 1, 600);
    const auto incoming = t.panel.incoming();
    EXPECT_EQ(incoming[0].name, QStringLiteral("Un contact"));
    EXPECT_EQ(incoming[1].name, t.a.contact().displayName());
    EXPECT_EQ(incoming[1].doneLabel, QStringLiteral("Marquer le rappel de ") + t.a.contact().displayName() +
                                         QStringLiteral(" comme effectué"));
    EXPECT_EQ(incoming[1].urgencyWord, QStringLiteral("Dès que possible"));
    EXPECT_EQ(incoming[1].callBackTime, QString()) << "no answer, no fourth line";
    // The test gives the panel no time zone, so both day words are accepted: the request was sent
    // 60 seconds before now, and a local midnight could fall in between.
    EXPECT_TRUE(incoming[1].date.startsWith(QStringLiteral("Aujourd’hui à ")) ||
                incoming[1].date.startsWith(QStringLiteral("Hier à ")))
        << incoming[1].date.toStdString();

    // Collapsing keeps the count; each opening expands it again.
    t.panel.toggleExpanded();
    EXPECT_FALSE(t.panel.expanded());
    EXPECT_EQ(t.panel.incoming().size(), 2);
    t.panel.reset();
    EXPECT_TRUE(t.panel.expanded());

    // Past their expiry the requests leave the lists though the snapshot still holds them.
    t.date = now.addSecs(601);
    // Only the date has moved, from now to 601 seconds later, against a lifetime of 600. No event
    // ran in between, so expiry must be judged when the lists are read.
    EXPECT_TRUE(t.panel.showsEmpty());
    EXPECT_TRUE(t.panel.incoming().isEmpty());
}

} // namespace
