// The red pointer over the room's shared screens, on a room double and a manual clock: what the
// user's pointer sends and how often, what is taken of the others' packets and from whom, how
// long a pointer stays, and where the views put the picture's points.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Calls/CallScreenPointer.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Calls/ScreenPointerCursor.h"
#include "support/TaskRunner.h"

using namespace std::chrono_literals;
using parlume::ScreenPointerPacket;
using zelvo::CallScreenPointer;

namespace {

// Plays a call in which the user's pointer is sent to the others and theirs are received, with a
// room double that records what is published and can deliver a packet from any identity.
// `Pointing` ties this room, a manual clock and a table of names to one `CallScreenPointer`.
// Sending goes through `toggle`, `send` and the room's `sent` list; receiving goes through `from`
// and ends in `positions()`. Time passes only through `advance`, so the pace of sending, the limit
// on receiving and the fading are checked to the millisecond. The last tests need less: the
// mapping of points and the cursor work without a room.
const QString topic = QString::fromLatin1(ScreenPointerPacket::topic);

// Alice's room with Bob and Carol; Bob shares his screen "bob".
class PointerRoom : public zelvo::MediaRoom {
public:
    PointerRoom()
    {
        local_.identity = QStringLiteral("alice");
        remotes_ = {{.identity = QStringLiteral("bob")}, {.identity = QStringLiteral("carol")}};
    }
    bool connected() const override { return connected_; }
    const zelvo::MediaParticipant& localParticipant() const override { return local_; }
    std::vector<zelvo::MediaParticipant> remoteParticipants() const override { return remotes_; }
    QCoro::Task<void> leave() override { co_return; }
    bool sealsData() const override { return seals_; }
    // The owner's identity also serves as the screen's id, so a packet for screen "bob" points at
    // Bob's share; the last value marks a share as the user's own.
    std::vector<zelvo::MediaScreenShare> screenShares() const override
    {
        std::vector<zelvo::MediaScreenShare> out;
        for (const QString& owner : sharers_)
            out.push_back({owner, owner, owner == local_.identity});
        return out;
    }
    // Decodes the payload before keeping it, so the tests compare what a receiver would read and
    // not the bytes. The answer is always true: no refusal in these tests comes from a send that
    // failed.
    bool publishLossyData(const QString& on, QByteArrayView payload) override
    {
        EXPECT_EQ(on, topic);
        sent.push_back(*ScreenPointerPacket::fromData(payload.toByteArray()));
        return true;
    }
    // Delivers a packet as the room would: `identity` is whom the room says it came from, which
    // may differ from the sender written inside the payload.
    void from(const QString& identity, const QByteArray& payload, const QString& on = topic)
    {
        Q_EMIT dataReceived(identity, on, payload);
    }

    // Left open to the tests, which change the room after the pointer is attached; the pointer has
    // to look at the room's present state, not at what it was on attaching.
    zelvo::MediaParticipant local_;
    std::vector<zelvo::MediaParticipant> remotes_;
    std::vector<QString> sharers_{QStringLiteral("bob")};
    bool connected_ = true;
    bool seals_ = true;
    std::vector<ScreenPointerPacket> sent;
};

// Without a value, `sender` gives a packet that names nobody, leaving the room's word as the one
// source of identity.
QByteArray packet(const QString& screen, double x, double y, bool hidden, std::optional<QString> sender)
{
    return parlume::encodeJson(ScreenPointerPacket{screen, x, y, hidden, std::move(sender)});
}

struct Pointing {
    Pointing()
    {
        // The lookup reads `names` when it is called, so a test may still change a name after
        // attaching. An identity missing from the table gives an empty name.
        pointer.attach(&room, [this](const QString& identity) { return names.value(identity); });
    }
    // The fading wakes from the event loop, as in the application.
    void advance(parlume::ManualClock::Duration by)
    {
        // The clock moves first, then the event loop runs what has become due; without the second
        // step a due send or fade would still be waiting when the test looks.
        clock.advance(by);
        parlume::testing::drainEvents();
    }
    // Writes each pointer as "who@screen", so one comparison covers both who points and at which
    // share.
    std::vector<QString> shown() const
    {
        std::vector<QString> out;
        for (const auto& [identity, position] : pointer.positions())
            out.push_back(identity + QLatin1Char('@') + position.packet.screen);
        return out;
    }

    parlume::ManualClock clock;
    PointerRoom room;
    QHash<QString, QString> names{{QStringLiteral("alice"), QStringLiteral("Alice")},
                                  {QStringLiteral("bob"), QStringLiteral("Bob")}};
    // Declared last, hence destroyed first, while the clock and the room it uses still exist.
    CallScreenPointer pointer{clock};
};

} // namespace

TEST(CallScreenPointer, TheUsersPointerLeavesAtItsPaceAndOnlyWhenItMay)
{
    // Moving all the time for a second sends 20 moves (the last one held back leaves at the end of
    // its interval); a hiding 10 ms after a move goes at once, and the move held back with it.
    {
        Pointing t;
        t.pointer.toggle();
        // 200 calls, from 0 to 995 ms. They leave at 0, 50, 100 and so on up to 950 ms, which
        // makes 20, and the one still held leaves when the last step reaches 1000 ms: 21 in all.
        for (int ms = 0; ms < 1000; ms += 5) {
            t.pointer.send(QStringLiteral("bob"), 0.5, 0.5, false);
            t.advance(5ms);
        }
        EXPECT_EQ(t.room.sent.size(), 21u);
        // A move left at this very moment, so this one is held back. The hiding 10 ms later does
        // not wait and takes its place: 21 + 1 = 22, and the 100 ms that follow bring no late move
        // that would show the pointer again.
        t.pointer.send(QStringLiteral("bob"), 0.2, 0.2, false);
        t.advance(10ms);
        t.pointer.send(QStringLiteral("bob"), 0, 0, true);
        t.advance(100ms);
        ASSERT_EQ(t.room.sent.size(), 22u);
        EXPECT_TRUE(t.room.sent.back().hidden);
        EXPECT_EQ(t.room.sent.back().sender, QStringLiteral("alice"));
        EXPECT_TRUE(t.pointer.positions().empty()) << "the own pointer is hidden too";
    }
    // Refused, or sent for a screen that is no longer shared: then the own pointer is not kept.
    struct Refusal {
        const char* name;
        std::function<void(Pointing&)> arrange;
        std::size_t sent;
    };
    // Each arrangement is applied after the pointer is switched on, so a second `toggle` is what
    // switches it off. For the share that just ended one packet does leave, but no own pointer is
    // kept for a screen the room no longer lists.
    for (const Refusal& c : std::vector<Refusal>{
             {"switched off", [](Pointing& t) { t.pointer.toggle(); }, 0},
             {"a room that does not seal its data", [](Pointing& t) { t.room.seals_ = false; }, 0},
             {"a room not connected", [](Pointing& t) { t.room.connected_ = false; }, 0},
             {"no own identity", [](Pointing& t) { t.room.local_.identity.reset(); }, 0},
             {"a share that just ended", [](Pointing& t) { t.room.sharers_ = {QStringLiteral("carol")}; }, 1},
         }) {
        Pointing t;
        t.pointer.toggle();
        c.arrange(t);
        t.pointer.send(QStringLiteral("bob"), 0.5, 0.5, false);
        // 60 ms is more than the 50 ms interval, so the next call is not merely held back: 1.5
        // lies outside the picture, whose fractions run from 0 to 1, and is refused for that.
        t.advance(60ms);
        t.pointer.send(QStringLiteral("bob"), 1.5, 0.5, false);
        EXPECT_TRUE(t.pointer.positions().empty()) << c.name;
        EXPECT_EQ(t.room.sent.size(), c.sent) << c.name;
    }
}

// A move too soon after the last one is not lost: the latest of those held back leaves once the
// interval is over, so that the others see where the pointer came to rest; switching off or
// detaching sends nothing more.
TEST(CallScreenPointer, TheLastMoveHeldBackLeavesAtTheEndOfTheInterval)
{
    Pointing t;
    t.pointer.toggle();
    t.pointer.send(QStringLiteral("bob"), 0.1, 0.1, false);
    t.advance(10ms);
    t.pointer.send(QStringLiteral("bob"), 0.2, 0.2, false);
    t.advance(10ms);
    // Takes the place of the move to 0.2 held since 10 ms; one move at most waits, and it is the
    // newest.
    t.pointer.send(QStringLiteral("bob"), 0.3, 0.4, false);
    // 10 + 10 + 29 = 49 ms after the first send, one short of the interval; the single millisecond
    // that follows lets the held move go.
    t.advance(29ms);
    ASSERT_EQ(t.room.sent.size(), 1u) << "not before its turn";
    t.advance(1ms);
    ASSERT_EQ(t.room.sent.size(), 2u);
    EXPECT_DOUBLE_EQ(t.room.sent.back().x, 0.3);
    EXPECT_DOUBLE_EQ(t.room.sent.back().y, 0.4);
    t.advance(200ms);
    EXPECT_EQ(t.room.sent.size(), 2u) << "once";

    for (const bool detaching : {false, true}) {
        Pointing u;
        u.pointer.toggle();
        u.pointer.send(QStringLiteral("bob"), 0.1, 0.1, false);
        u.advance(10ms);
        u.pointer.send(QStringLiteral("bob"), 0.2, 0.2, false);
        if (detaching)
            u.pointer.detach();
        else
            u.pointer.toggle();
        // Counted after the stop, because switching off sends a hiding of its own; what must not
        // come is the move still held at that moment.
        const std::size_t before = u.room.sent.size();
        u.advance(200ms);
        EXPECT_EQ(u.room.sent.size(), before) << (detaching ? "detached" : "switched off");
    }
}

TEST(CallScreenPointer, SwitchingOffHidesThePointerOnceAndDetachingForgetsEverything)
{
    Pointing t;
    t.pointer.toggle();
    t.pointer.toggle();
    EXPECT_TRUE(t.room.sent.empty()) << "nothing sent yet: nothing to hide";

    t.pointer.toggle();
    t.pointer.send(QStringLiteral("bob"), 0.3, 0.4, false);
    ASSERT_EQ(t.pointer.positions().at("alice").name, QStringLiteral("Alice"));
    t.pointer.toggle();
    ASSERT_EQ(t.room.sent.size(), 2u);
    // The hiding names the screen last pointed at, with the coordinates at 0 and the user's
    // identity as sender.
    EXPECT_EQ(t.room.sent[1], (ScreenPointerPacket{"bob", 0, 0, true, "alice"}));
    EXPECT_FALSE(t.pointer.enabled());
    EXPECT_EQ(t.pointer.lastScreen(), QStringLiteral("bob"));

    t.pointer.toggle();
    t.pointer.send(QStringLiteral("bob"), 0.3, 0.4, false);
    EXPECT_EQ(t.room.sent.size(), 2u) << "the hiding holds the next move back 50 ms too";
    // The held move leaves at 50 ms, so the call that follows, 10 ms later, is held in its turn:
    // `detach` is tried with a move waiting and with two pointers shown.
    t.advance(60ms);
    t.pointer.send(QStringLiteral("bob"), 0.3, 0.4, false);
    t.room.from(QStringLiteral("bob"), packet("bob", 0.1, 0.1, false, "bob"));
    EXPECT_EQ(t.shown(), (std::vector<QString>{"alice@bob", "bob@bob"}));
    const std::size_t sent = t.room.sent.size();
    t.pointer.detach();
    EXPECT_TRUE(t.pointer.positions().empty());
    EXPECT_FALSE(t.pointer.enabled());
    EXPECT_EQ(t.room.sent.size(), sent) << "detaching sends nothing";
    t.advance(2s);
    t.room.from(QStringLiteral("bob"), packet("bob", 0.1, 0.1, false, "bob"));
    EXPECT_TRUE(t.pointer.positions().empty()) << "a detached room is not listened to";
}

TEST(CallScreenPointer, APointerFades1Point4SecondsAfterItsLastMove)
{
    Pointing t;
    t.room.from(QStringLiteral("bob"), packet("bob", 0.5, 0.5, false, "bob"));
    // Still 100 ms before the fade. After the second move another 1300 ms pass, 2600 ms since the
    // first, and the pointer is there because the count began again; at 1400 ms since that second
    // move it goes.
    t.advance(1300ms);
    EXPECT_EQ(t.shown(), (std::vector<QString>{"bob@bob"}));
    t.room.from(QStringLiteral("bob"), packet("bob", 0.6, 0.5, false, "bob"));
    t.advance(1300ms);
    EXPECT_EQ(t.shown(), (std::vector<QString>{"bob@bob"})) << "the move restarted the 1.4 s";
    t.advance(100ms);
    EXPECT_TRUE(t.pointer.positions().empty());

    // A hiding for another screen leaves the pointer where it is.
    t.room.sharers_ = {QStringLiteral("bob"), QStringLiteral("carol")};
    t.room.from(QStringLiteral("bob"), packet("bob", 0.5, 0.5, false, "bob"));
    t.room.from(QStringLiteral("bob"), packet("carol", 0, 0, true, "bob"));
    EXPECT_EQ(t.shown(), (std::vector<QString>{"bob@bob"}));
    t.room.from(QStringLiteral("bob"), packet("bob", 0, 0, true, "bob"));
    EXPECT_TRUE(t.pointer.positions().empty());
    // Long enough for the fade set by the move to come due after the hiding; it must find nothing
    // to bring back.
    t.advance(2s);
    EXPECT_TRUE(t.pointer.positions().empty());
}

TEST(CallScreenPointer, OnlyThePacketsOfTheParticipantTheyCameFromAreTaken)
{
    struct Case {
        const char* name;
        QString from;
        QByteArray payload;
        QString topic;
        bool seals;
        bool taken;
    };
    const QByteArray fromBob = packet("bob", 0.5, 0.5, false, "bob");
    // Each refused case has one thing wrong. "mallory" names herself truthfully, so what fails is
    // her absence from the room, and the 600 spaces added to Bob's packet leave it valid JSON, so
    // what fails is its length.
    for (const Case& c : std::vector<Case>{
             {"Bob's own", "bob", fromBob, topic, true, true},
             {"no sender named: the room's", "bob", packet("bob", 0.5, 0.5, false, std::nullopt), topic, true, true},
             {"Carol under Bob's name", "carol", fromBob, topic, true, false},
             {"from nobody in the room", "mallory", packet("bob", 0.5, 0.5, false, "mallory"), topic, true, false},
             {"from no identity", "", packet("bob", 0.5, 0.5, false, std::nullopt), topic, true, false},
             {"another topic", "bob", fromBob, "fr.parlume.call-notes.v1", true, false},
             {"a room that does not seal", "bob", fromBob, topic, false, false},
             {"not a packet", "bob", "{\"screen\":", topic, true, false},
             {"over 512 bytes", "bob", fromBob + QByteArray(600, ' '), topic, true, false},
             {"a screen nobody shares", "bob", packet("dave", 0.5, 0.5, false, "bob"), topic, true, false},
         }) {
        Pointing t;
        // Set once the pointer is attached, so the sealing is asked for when a packet arrives.
        t.room.seals_ = c.seals;
        t.room.from(c.from, c.payload, c.topic);
        EXPECT_EQ(t.pointer.positions().size(), c.taken ? 1u : 0u) << c.name;
    }
}

TEST(CallScreenPointer, ASenderFasterThan25MovesASecondLosesTheSurplus)
{
    Pointing t;
    int changes = 0;
    QObject::connect(&t.pointer, &CallScreenPointer::positionsChanged, [&] { ++changes; });
    // 40 moves in 400 ms. The first 25, numbered 0 to 24, use up the second's allowance, so the
    // last position kept is 24 / 100 = 0.24 and the other 15 are dropped, not queued.
    for (int move = 0; move < 40; ++move) {
        t.room.from(QStringLiteral("bob"), packet("bob", move / 100.0, 0.5, false, "bob"));
        t.advance(10ms);
    }
    EXPECT_EQ(changes, 25) << "within the first second";
    EXPECT_DOUBLE_EQ(t.pointer.positions().at("bob").packet.x, 0.24);
    // Brings the clock to 1100 ms. The last move taken was at 240 ms and would fade at 1640 ms, so
    // no fade adds to the count and the 26th change is the new move's.
    t.advance(700ms);
    t.room.from(QStringLiteral("bob"), packet("bob", 0.9, 0.5, false, "bob"));
    EXPECT_EQ(changes, 26) << "a second later it moves again";
}

TEST(CallScreenPointer, ThePointersNameIsCutTo60CharactersOrFallsBack)
{
    struct Case {
        const char* name;
        QString identity;
        QString shown;
        QString expected;
    };
    const QString emoji = QString::fromUtf8("🐢");
    const QString accented = QString::fromUtf8("é");
    // An emoji takes two UTF-16 units, so a cut by units would keep 30 of them or split one; 60
    // whole ones must remain. The second name has 59 + 2 = 61 characters and loses its last.
    for (const Case& c : std::vector<Case>{
             {"emoji count as one", "bob", emoji.repeated(70), emoji.repeated(60)},
             {"accents count as one", "bob", accented.repeated(59) + "xy", accented.repeated(59) + "x"},
             {"no name for another", "bob", "", "Participant"},
             {"no name for oneself", "alice", "", "Toi"},
         }) {
        Pointing t;
        t.names[c.identity] = c.shown;
        // The own pointer comes from sending and another's from receiving; both paths must apply
        // the same rule for names, with a different word when there is none.
        if (c.identity == "alice") {
            t.pointer.toggle();
            t.pointer.send(QStringLiteral("bob"), 0.5, 0.5, false);
        } else {
            t.room.from(c.identity, packet("bob", 0.5, 0.5, false, c.identity));
        }
        ASSERT_EQ(t.pointer.positions().size(), 1u) << c.name;
        EXPECT_EQ(t.pointer.positions().begin()->second.name, c.expected) << c.name;
    }
}

TEST(CallScreenPointer, PointsOfThePictureAndOfTheSurfaceMapBothWays)
{
    // A 1600 × 900 picture fitted into a 1000 × 800 surface: 1000 × 562.5, letterboxed.
    const QSizeF surface(1000, 800);
    const QSizeF fitted(1000, 562.5);
    struct Case {
        const char* name;
        QPointF point;
        double scale;
        QPointF offset;
        std::optional<QPointF> fraction;
    };
    // The bands above and below are (800 − 562.5) / 2 = 118.75 high. The offset is added after the
    // zoom: the centre (500, 400) goes to (600, 350). A quarter in lies 0.25 × 1000 × 2 = 500 left
    // of it and 0.25 × 562.5 × 2 = 281.25 above, hence (100, 68.75).
    for (const Case& c : std::vector<Case>{
             {"top left corner", {0, 118.75}, 1, {}, QPointF(0, 0)},
             {"bottom right corner", {1000, 681.25}, 1, {}, QPointF(1, 1)},
             {"one point above the picture", {0, 117.75}, 1, {}, std::nullopt},
             {"the centre at zoom 2, moved", {600, 350}, 2, {100, -50}, QPointF(0.5, 0.5)},
             {"a quarter in at zoom 2, moved", {100, 68.75}, 2, {100, -50}, QPointF(0.25, 0.25)},
         }) {
        const std::optional<QPointF> fraction =
            CallScreenPointer::pictureFraction(c.point, surface, fitted, c.scale, c.offset);
        ASSERT_EQ(fraction.has_value(), c.fraction.has_value()) << c.name;
        // A point outside the picture has no fraction, so there is nothing to map back.
        if (!fraction) continue;
        EXPECT_NEAR(fraction->x(), c.fraction->x(), 1e-9) << c.name;
        EXPECT_NEAR(fraction->y(), c.fraction->y(), 1e-9) << c.name;
        const QPointF back = CallScreenPointer::surfacePoint(*fraction, surface, fitted, c.scale, c.offset);
        EXPECT_NEAR(back.x(), c.point.x(), 1e-9) << c.name;
        EXPECT_NEAR(back.y(), c.point.y(), 1e-9) << c.name;
    }
    EXPECT_FALSE(CallScreenPointer::pictureFraction({0, 0}, surface, {0, 562.5}, 1, {}))
        << "a picture of no size is never pointed at";
}

TEST(CallScreenPointer, TheCursorIsTheRedDotOnlyWhileThePointerShows)
{
    const QCursor& dot = zelvo::ScreenPointerCursor::redDot();
    EXPECT_EQ(dot.shape(), Qt::BitmapCursor);
    // The hot spot is the middle of the 16 × 16 image, so the place pointed at lies under the
    // dot's centre and not under its corner.
    EXPECT_EQ(dot.hotSpot(), QPoint(8, 8));
    const QImage image = dot.pixmap().toImage();
    ASSERT_EQ(image.size(), QSize(16, 16));
    EXPECT_EQ(image.pixelColor(8, 8), QColor(Qt::red));
    // Pure red has no green, so a high green value tells the ring from the dot while leaving room
    // for smoothed edges.
    EXPECT_GT(image.pixelColor(8, 2).green(), 200) << "the white ring";
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);

    zelvo::ScreenPointerCursor area;
    EXPECT_EQ(area.cursor().shape(), Qt::ArrowCursor);
    area.setPointing(true);
    EXPECT_EQ(area.cursor().shape(), Qt::BitmapCursor);
    area.setPointing(false);
    EXPECT_EQ(area.cursor().shape(), Qt::ArrowCursor);
}

TEST(CallScreenPointer, OnlyThePointersOnTheUsersOwnShareGoOverHerRealScreen)
{
    Pointing t;
    const auto overOwnScreen = [&] {
        std::vector<QString> out;
        // `id` is the one who points, not the owner of the screen.
        for (const CallScreenPointer::Position& position : t.pointer.onOwnShares())
            out.push_back(position.id);
        return out;
    };
    t.room.sharers_ = {QStringLiteral("alice"), QStringLiteral("bob")};
    t.room.from(QStringLiteral("bob"), packet("alice", 0.25, 0.75, false, "bob"));
    t.room.from(QStringLiteral("carol"), packet("bob", 0.5, 0.5, false, "carol"));
    EXPECT_EQ(overOwnScreen(), (std::vector<QString>{"bob"})) << "Carol points at Bob's screen";
    // Alice stops sharing: nothing of hers is pointed at, even before Bob's pointer fades.
    t.room.sharers_ = {QStringLiteral("bob")};
    // No packet came and no time passed since the check before, so the shares are compared with
    // the room's present list at each call.
    EXPECT_TRUE(overOwnScreen().empty());
}
