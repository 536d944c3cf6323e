// The card of a second call during a call, over the call model of three people on the loopback
// relay: which tiles each page offers for whom, what a tile does, and when the card is inert.

#include <gtest/gtest.h>

#include "ZelvoChat/Calls/CallMeeting.h"
#include "ZelvoChat/Calls/WaitingCallChoicesModel.h"

using namespace parlume;
using namespace parlume::testing;
using namespace parlume::testing::calls;
using zelvo::WaitingCallChoicesModel;
using zelvo::WaitingCallTile;
using Choice = WaitingCallChoicesModel::Choice;
using Page = WaitingCallChoicesModel::Page;

namespace {

// Turns a page into plain strings, so that one comparison covers which tiles there are, their
// order and their state. A tile that is switched off reads, for example, "Ajouter (off)".
QStringList captions(const WaitingCallChoicesModel& card)
{
    QStringList out;
    for (const WaitingCallTile& tile : card.tiles())
        out.append(tile.caption + (tile.enabled ? QString() : QStringLiteral(" (off)")));
    return out;
}

// tiles() hands out a new list, and a pointer into a temporary one would dangle. The caller's
// `holder` keeps the list alive, so the result is good until `holder` is filled again or goes
// away. It is null when the page has no such tile.
const WaitingCallTile* tileOf(const WaitingCallChoicesModel& card, Choice choice, QList<WaitingCallTile>& holder)
{
    holder = card.tiles();
    for (const WaitingCallTile& tile : holder) {
        if (tile.choice == int(choice)) return &tile;
    }
    return nullptr;
}

// Carol calls `callee` (in the meeting's call) with or without her camera: the call waits there.
void carolCalls(Meeting& m, Person& callee, bool camera)
{
    runTask(m.c.model.session().startDirectCall(callee.device.contact(), camera, m.c.directory()));
    callee.poll();
    // A failed ASSERT leaves only this helper, not the test that called it. The callers therefore
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(callee.model.context().waitingCall);
}

} // namespace

TEST(WaitingCallChoices, TheAddTileAndItsPageFollowWhoIsAskedAndWhatTheyKnowOfTheGuests)
{
    // `actions` is the first page and `addPage` the page behind the add tile. An empty `addPage`
    // means that the tile is not offered.
    struct Case {
        const char* name;
        bool host;
        bool roster;
        QStringList actions;
        QStringList addPage;
    };
    const QStringList answers = {QStringLiteral("Attente et répondre"), QStringLiteral("Quitter et répondre"),
                                 QStringLiteral("Refuser")};
    // Two conditions make up the add page: inviting directly needs a known guest roster, and
    // asking the host needs somebody who is not the host. The add tile appears when at least one
    // of them holds. The host without a roster has neither, so only the three answers remain.
    const Case cases[] = {
        {"a participant who is not the host, without the guests",
         false,
         false,
         QStringList{QStringLiteral("Ajouter")} + answers,
         {QStringLiteral("Retour"), QStringLiteral("Demander à l’hôte")}},
        {"a participant who is not the host, with the guests",
         false,
         true,
         QStringList{QStringLiteral("Ajouter")} + answers,
         {QStringLiteral("Retour"), QStringLiteral("Inviter directement"), QStringLiteral("Demander à l’hôte")}},
        {"the host with the guests",
         true,
         true,
         QStringList{QStringLiteral("Ajouter")} + answers,
         {QStringLiteral("Retour"), QStringLiteral("Inviter directement")}},
        {"the host without the guests", true, false, answers, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Meeting m;
        Person& asked = c.host ? m.a : m.b;
        // The roster is put into the model by hand, with empty lists. Having one is what counts,
        // not who is on it. The cases without a roster leave the model as the meeting set it up,
        // and the next line checks that.
        if (c.roster)
            asked.model.guests().applyGuestRoster({{}, {}, true}, m.call(), asked.device.id, asked.directory());
        ASSERT_EQ(asked.model.context().guestRoster.has_value(), c.roster);
        ASSERT_NO_FATAL_FAILURE(carolCalls(m, asked, false));
        WaitingCallChoicesModel card(asked.model);
        ASSERT_TRUE(card.shown());
        EXPECT_EQ(card.subtitle(), QStringLiteral("Appel audio entrant"));
        EXPECT_EQ(captions(card), c.actions);
        // The add choice is pressed even where the tile is missing. The card must ignore a choice
        // that its current page does not offer, or the host without a roster would land on a page
        // with nothing to add.
        card.choose(int(Choice::add));
        EXPECT_EQ(card.showsAddPage(), !c.addPage.isEmpty()) << "no page behind a tile not offered";
        if (c.addPage.isEmpty()) continue;
        EXPECT_EQ(card.subtitle(), QStringLiteral("Ajouter à l’appel en cours"));
        EXPECT_EQ(captions(card), c.addPage);
        card.choose(int(Choice::back));
        EXPECT_TRUE(card.showsActions());
    }
}

TEST(WaitingCallChoices, EachTileCarriesItsLongTitleSymbolAndColours)
{
    Meeting m;
    ASSERT_NO_FATAL_FAILURE(carolCalls(m, m.b, false));
    WaitingCallChoicesModel card(m.b.model);
    struct Expected {
        QString caption, longTitle, symbol;
        QColor ink, fill;
    };
    // The tiles are compared by position, so the order of this table is part of what is tested.
    const Expected expected[] = {
        {QStringLiteral("Ajouter"), QStringLiteral("Ajouter à l’appel en cours"), QStringLiteral("person-badge-plus"),
         Qt::white, WaitingCallChoicesModel::dim},
        {QStringLiteral("Attente et répondre"), QStringLiteral("Mettre en attente et répondre"),
         QStringLiteral("pause-circle"), Qt::black, WaitingCallChoicesModel::green},
        {QStringLiteral("Quitter et répondre"), QStringLiteral("Raccrocher et répondre"),
         QStringLiteral("phone-arrow-right"), Qt::black, WaitingCallChoicesModel::orange},
        {QStringLiteral("Refuser"), QStringLiteral("Refuser"), QStringLiteral("phone-down-fill"), Qt::white,
         WaitingCallChoicesModel::red},
    };
    const QList<WaitingCallTile> tiles = card.tiles();
    // This has to stop the test: the loop below runs over the tiles, and with more tiles than
    // entries it would read past the end of `expected`.
    ASSERT_EQ(tiles.size(), std::size(expected));
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(expected[i].caption.toStdString());
        EXPECT_EQ(tiles[i].caption, expected[i].caption);
        EXPECT_EQ(tiles[i].longTitle, expected[i].longTitle);
        EXPECT_EQ(tiles[i].symbol, expected[i].symbol);
        EXPECT_EQ(tiles[i].ink, expected[i].ink);
        EXPECT_EQ(tiles[i].fill, expected[i].fill);
    }
    // The table only compares the red tile with the card's own constant, which would pass whatever
    // the colour is. This line pins the value itself.
    EXPECT_EQ(WaitingCallChoicesModel::red, QColor::fromRgbF(0.73f, 0.13f, 0.24f));
    EXPECT_EQ(card.avatar().initials, QStringLiteral("C")) << "Carol's initial beside her name";
}

// The kind of call decides the path. A video call puts a camera page between the choice and the
// answer, while an audio call goes straight on, and both must end in the same state.
TEST(WaitingCallChoices, AVideoCallAsksForTheCameraFirstAndAnAudioCallIsAnsweredAtOnce)
{
    struct Case {
        const char* name;
        bool camera;
        Choice choice;
        QString cameraSubtitle; // empty: answered at once, no camera page
    };
    const Case cases[] = {
        {"video, hold", true, Choice::hold, QStringLiteral("Mettre en attente et répondre")},
        {"video, replace", true, Choice::replace, QStringLiteral("Raccrocher et répondre")},
        {"audio, hold", false, Choice::hold, {}},
        {"audio, replace", false, Choice::replace, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Meeting m;
        const QUuid first = m.call();
        ASSERT_NO_FATAL_FAILURE(carolCalls(m, m.b, c.camera));
        // Read before anything is chosen, because the waiting call leaves the card once it is
        // answered.
        const QUuid carols = m.b.model.context().waitingCall->id;
        WaitingCallChoicesModel card(m.b.model);
        EXPECT_EQ(card.subtitle(),
                  c.camera ? QStringLiteral("Appel vidéo entrant") : QStringLiteral("Appel audio entrant"));
        card.choose(int(c.choice));
        if (!c.cameraSubtitle.isEmpty()) {
            ASSERT_TRUE(card.showsCameraPage());
            // The camera page takes the long title of the chosen answer as its subtitle, so hold
            // and replace can be told apart there.
            EXPECT_EQ(card.subtitle(), c.cameraSubtitle);
            EXPECT_EQ(captions(card), (QStringList{QStringLiteral("Retour"), QStringLiteral("Avec caméra"),
                                                   QStringLiteral("Sans caméra")}));
            EXPECT_EQ(m.b.model.context().activeCallID(), first) << "nothing answered yet";
            card.choose(int(Choice::back));
            EXPECT_TRUE(card.showsActions());
            // After going back, the answer is chosen again. The camera tile itself does not say
            // hold or replace, so the card has to remember the choice that led to this page. The
            // check on the held call at the end shows whether it kept the right one.
            card.choose(int(c.choice));
            card.choose(int(Choice::withoutCamera));
        }
        // Answering goes on after choose() returns, so the test waits for the new id and for its
        // room.
        ASSERT_TRUE(processEventsUntil(
            [&] { return m.b.model.context().activeCallID() == carols && m.b.model.context().room; }));
        // This is the only difference between the two answers on Bob's side: hold keeps the first
        // call, replace leaves nothing held.
        EXPECT_EQ(m.b.model.context().heldCall.has_value(), c.choice == Choice::hold);
        EXPECT_EQ(m.c.model.context().activeCallID(), carols);
    }
}

TEST(WaitingCallChoices, HoldingNeedsNoCallOnHoldAndACardBusyWithAnActionIsInert)
{
    Meeting m;
    ASSERT_NO_FATAL_FAILURE(carolCalls(m, m.b, false));
    WaitingCallChoicesModel card(m.b.model);
    QList<WaitingCallTile> holder;
    ASSERT_TRUE(tileOf(card, Choice::hold, holder));
    EXPECT_TRUE(tileOf(card, Choice::hold, holder)->enabled);
    EXPECT_TRUE(card.enabled());

    // While an action runs the whole card is off, and a press does nothing.
    m.b.model.setHandlingWaitingCall(true);
    // This is the switch of the whole card, apart from the `enabled` of a single tile. The busy
    // flag is set by hand, so no real action has to be caught halfway.
    EXPECT_FALSE(card.enabled());
    card.choose(int(Choice::decline));
    EXPECT_TRUE(m.b.model.context().waitingCall) << "a press on an inert card declines nothing";
    m.b.model.setHandlingWaitingCall(false);

    // Alice's call on hold for Carol's, then Dave calls: no second call on hold.
    card.choose(int(Choice::hold));
    // Dave may call only once Carol's call is connected, so that the state of the hold tile
    // depends on the held call alone.
    ASSERT_TRUE(processEventsUntil(
        [&] { return m.b.model.context().heldCall && m.b.model.context().room && !m.b.model.context().connecting; }));
    Person d{dave(), {bob().contact()}, m.relay};
    Meeting::newContactCalls(d, m.b);
    ASSERT_TRUE(card.shown());
    EXPECT_EQ(card.title(), m.b.model.context().waitingCall->title);
    // The tile keeps its place on the page and is only switched off, so the layout does not
    // change. The same card object is used throughout and follows the model from Carol's call to
    // Dave's.
    ASSERT_TRUE(tileOf(card, Choice::hold, holder));
    EXPECT_FALSE(tileOf(card, Choice::hold, holder)->enabled);
    const QUuid carols = *m.b.model.context().activeCallID();
    card.choose(int(Choice::hold));
    // There is no event to wait for when nothing should happen. The pending events are run out
    // first, otherwise a hold started by mistake might not show yet.
    drainEvents();
    EXPECT_EQ(m.b.model.context().activeCallID(), carols) << "an off tile holds nothing";
}

TEST(WaitingCallChoices, AWaitingGuestCallOffersNoAddAndAProposalSentBringsTheCardBackToItsFirstPage)
{
    Meeting m;
    VideoCallStatus guest;
    guest.guestRings = std::vector<CallGuestInvitation>{invitationFrom(m.c.device, m.b.device, QUuid::createUuid())};
    m.b.model.waitingCalls().updateWaitingCall(guest, m.b.directory());
    WaitingCallChoicesModel card(m.b.model);
    ASSERT_TRUE(card.shown());
    // A waiting invitation into another call cannot be invited or merged, so the add tile is
    // missing altogether and not just switched off.
    EXPECT_FALSE(captions(card).contains(QStringLiteral("Ajouter")));

    // The second half needs a direct call that can be proposed, so it starts from a meeting of its
    // own.
    Meeting n;
    ASSERT_NO_FATAL_FAILURE(carolCalls(n, n.b, false));
    WaitingCallChoicesModel asking(n.b.model);
    asking.choose(int(Choice::add));
    ASSERT_TRUE(asking.showsAddPage());
    asking.choose(int(Choice::askHost));
    // The proposal leaves Carol's call on the card, so the waiting call can be read inside the
    // condition while the action runs.
    ASSERT_TRUE(processEventsUntil(
        [&] { return n.b.model.context().proposedCalls.contains(n.b.model.context().waitingCall->id); }));
    EXPECT_TRUE(asking.showsActions()) << "back on the first page";
    // Once proposed, the tile stays in view but off, unlike in the guest's case above. Pressing it
    // again must not open the add page.
    EXPECT_TRUE(captions(asking).contains(QStringLiteral("Ajouter (off)")));
    asking.choose(int(Choice::add));
    EXPECT_TRUE(asking.showsActions()) << "nothing left to add";
}

TEST(WaitingCallChoices, TheEntranceSpringsFromNothingPastItsMarkAndSettles)
{
    const QEasingCurve curve = WaitingCallChoicesModel::entranceCurve();
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1);
    double highest = 0;
    // Takes 101 samples, from 0.00 to 1.00. The division by 100.0 matters: with whole numbers each
    // step before the last would give 0.
    for (int step = 0; step <= 100; ++step)
        highest = std::max(highest, curve.valueForProgress(step / 100.0));
    // Damped to 0.76 of critical, the spring passes its mark by a little under 3 %.
    EXPECT_GT(highest, 1.01);
    // The overshoot of such a spring is exp(-π × 0.76 / √(1 − 0.76²)), about 0.025, so the peak
    // lies near 1.025. The two bounds leave room on either side: a curve without a spring fails
    // the lower one, a looser spring the upper.
    EXPECT_LT(highest, 1.05);
    // The end value was checked on its own above. Just before the end the curve must already be
    // within 0.002 of it, so there is no visible jump in the last step.
    EXPECT_NEAR(curve.valueForProgress(0.99), 1, 0.002) << "settled by the end";
}
