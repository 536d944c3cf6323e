// How the call views follow a media room and its participants: one read per 50 ms burst of
// announcements, a change said only when what the views show differs, participants known by the
// media layer's serial rather than by identity, and the intermission of a lost link.

#include <gtest/gtest.h>

#include <QSet>
#include <QSignalSpy>

#include "ZelvoChat/Calls/CallObservation.h"
#include "support/TaskRunner.h"

using namespace std::chrono_literals;
using namespace zelvo;
using parlume::ManualClock;
using parlume::testing::drainEvents;
using Kind = MediaTrackPublication::Kind;

namespace {

// A room whose participants, speakers and link readings the test sets, then announces.
class SetRoom : public MediaRoom {
public:
    // The snapshots know a participant by its serial, so the local one needs a serial of its own
    // before anything reads the room.
    SetRoom() { local.serial = nextMediaParticipantSerial(); }

    bool connected() const override { return open; }
    // This hands out the field itself while the others come back as a copy, so a test that edits
    // the room must have it read again before a snapshot shows the edit.
    const MediaParticipant& localParticipant() const override { return local; }
    std::vector<MediaParticipant> remoteParticipants() const override { return others; }
    QCoro::Task<void> leave() override { co_return; }
    // Speaking and lost links are kept by identity, not by serial, so an entry for "bob" holds for
    // whichever participant carries that identity at the time of the read.
    bool speaking(const QString& identity) const override { return speakers.contains(identity); }
    MediaLinkQuality linkQuality(const QString& identity) const override
    {
        // An identity that is not listed has a good link, so clearing the set restores all the
        // links at once.
        return lostLinks.contains(identity) ? MediaLinkQuality::lost : MediaLinkQuality::good;
    }
    // A participant as a new object of the layer.
    static MediaParticipant participant(const QString& identity, std::vector<MediaTrackPublication> publications = {})
    {
        MediaParticipant p;
        p.identity = identity;
        p.publications = std::move(publications);
        // Each call draws a new serial, so two participants made with the same identity are two
        // different ones to the snapshots. Copying a participant keeps its serial.
        p.serial = nextMediaParticipantSerial();
        return p;
    }
    // Editing the fields signals nothing by itself. A test changes the room first and then calls
    // this, as a room would after its own change.
    void announce() { Q_EMIT participantsChanged(); }

    bool open = true;
    MediaParticipant local;
    std::vector<MediaParticipant> others;
    QSet<QString> speakers;
    QSet<QString> lostLinks;
};

struct Observed {
    // The room and the clock are declared before the observation, so they exist when it is built
    // and outlive it. The spy comes last and counts only the changes said after construction.
    // Without a participant, the target is the whole room.
    explicit Observed(std::optional<std::uint64_t> participant = std::nullopt)
        : observation({room, participant}, clock), changes(&observation, &CallObjectObservation::changed)
    {}
    // The announcements delivered, then the window run out.
    void settle()
    {
        // Delivery comes before the clock moves, because a window opened by a later delivery would
        // still have its whole length to run. The last drain lets whatever the clock woke finish
        // before the test reads its counts.
        drainEvents();
        clock.advance(CallObjectObservation::window);
        drainEvents();
    }

    std::shared_ptr<SetRoom> room = std::make_shared<SetRoom>();
    ManualClock clock;
    CallObjectObservation observation;
    QSignalSpy changes;
};

} // namespace

TEST(CallObservation, ABurstOfAnnouncementsIsOneReadAndARedrawOnlyWhenAShownFieldChanged)
{
    Observed o;
    o.room->others = {SetRoom::participant(QStringLiteral("bob"))};
    // Bob was added after the observation took its first snapshot. Reading him in now and then
    // clearing the spy keeps his arrival from counting as a change of the burst below.
    o.observation.refresh();
    o.changes.clear();
    const int before = o.observation.refreshes();
    for (int i = 0; i < 25; ++i)
        Q_EMIT o.room->speakersChanged({QStringLiteral("bob")});
    drainEvents();
    // The two steps, 49 ms and then 1 ms, pin the window at exactly 50 ms: a shorter one would
    // already have read here, a longer one would not have read after the second step.
    o.clock.advance(49ms);
    drainEvents();
    EXPECT_EQ(o.observation.refreshes(), before) << "nothing read inside the window";
    o.clock.advance(1ms);
    drainEvents();
    EXPECT_EQ(o.observation.refreshes(), before + 1);
    EXPECT_EQ(o.changes.count(), 0) << "speaking is not the room's";

    // A newcomer in the next burst is one change.
    o.room->others.push_back(SetRoom::participant(QStringLiteral("carol")));
    o.room->announce();
    // Two different signals fall into the same window, yet the read count rises by one only, from
    // before + 1 to before + 2. The burst is shared by the kinds of announcement, not kept for
    // each.
    Q_EMIT o.room->linkQualityChanged(MediaLinkQuality::poor);
    o.settle();
    EXPECT_EQ(o.observation.refreshes(), before + 2);
    EXPECT_EQ(o.changes.count(), 1);
}

TEST(CallObservation, TheRoomSnapshotIsTheLocalMemberThenTheOthersByIdentityAndKnowsEachByItsSerial)
{
    SetRoom room;
    const MediaParticipant bob = SetRoom::participant(QStringLiteral("bob"));
    const MediaParticipant carol = SetRoom::participant(QStringLiteral("carol"));
    // Carol is listed first on purpose: the expected order of local member, Bob, Carol can then
    // come only from sorting by identity.
    room.others = {carol, bob};
    const CallRoomSnapshot first = CallRoomSnapshot::of(&room);
    ASSERT_EQ(first.members.size(), 3u);
    EXPECT_EQ(first.members[0].object, room.local.serial);
    EXPECT_EQ(first.members[1].identity, QStringLiteral("bob"));
    EXPECT_EQ(first.members[2].identity, QStringLiteral("carol"));

    struct Case {
        const char* name;
        std::function<void(SetRoom&)> change;
        bool equal;
    };
    // Each change starts from the list {carol, bob}, so index 0 is Carol and index 1 is Bob. The
    // equal cases are what the room's views do not show: listing order, tracks and speakers.
    const Case cases[] = {
        {"the others listed in another order",
         [&](SetRoom& r) {
             r.others = {bob, carol};
         },
         true},
        {"a track or a speaker",
         [&](SetRoom& r) {
             r.others[0].publications.push_back({Kind::audio, QStringLiteral("t")});
             r.speakers.insert(QStringLiteral("bob"));
         },
         true},
        {"Bob replaced by another participant under his identity",
         [&](SetRoom& r) { r.others[1] = SetRoom::participant(QStringLiteral("bob")); }, false},
        {"new metadata", [&](SetRoom& r) { r.others[0].metadata = QStringLiteral(R"({"role":"guest"})"); }, false},
        {"Carol gone", [&](SetRoom& r) { r.others.erase(r.others.begin()); }, false},
        {"the connection lost", [&](SetRoom& r) { r.open = false; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields the cases alter are put back first, so no case sees what the one before it
        // left.
        room.others = {carol, bob};
        room.open = true;
        room.speakers.clear();
        c.change(room);
        const CallRoomSnapshot next = CallRoomSnapshot::of(&room);
        EXPECT_EQ(next == first, c.equal);
        // Equal snapshots must hash alike. Nothing is asked of unequal ones, since a collision is
        // allowed.
        if (c.equal) EXPECT_EQ(qHash(next), qHash(first));
    }
    EXPECT_EQ(CallRoomSnapshot::of(nullptr).connection, CallRoomSnapshot::Connection::disconnected);
}

TEST(CallObservation, AParticipantSnapshotChangesWithItsTracksSpeakingAndIntermission)
{
    SetRoom room;
    // The camera is on but has no track yet, while the microphone has one. This lets a case below
    // attach the camera's track and expect a difference.
    MediaParticipant bob = SetRoom::participant(
        QStringLiteral("bob"), {{Kind::video, std::nullopt, false}, {Kind::audio, QStringLiteral("b/a"), false}});
    room.others = {bob};
    const CallParticipantSnapshot first = CallParticipantSnapshot::of(&room, bob.serial);
    ASSERT_TRUE(first.present);
    ASSERT_EQ(first.publications.size(), 2u);
    // The camera was also listed first in the input, so the sorting itself is shown by the
    // reversed list below, which must give an equal snapshot.
    EXPECT_EQ(first.publications[0].source, CallParticipantSnapshot::Source::camera) << "by source, camera first";

    struct Case {
        const char* name;
        std::function<void(SetRoom&)> change;
        bool equal;
    };
    // Index 0 is the camera and index 1 the microphone, in the order Bob was built with. The lost
    // link makes a difference here because his camera is on, which is what brings up the
    // intermission.
    const Case cases[] = {
        {"the publications listed in another order",
         [](SetRoom& r) { std::reverse(r.others[0].publications.begin(), r.others[0].publications.end()); }, true},
        {"the camera's track attached", [](SetRoom& r) { r.others[0].publications[0].track = QStringLiteral("b/v"); },
         false},
        {"the microphone muted", [](SetRoom& r) { r.others[0].publications[1].muted = true; }, false},
        {"speaking", [](SetRoom& r) { r.speakers.insert(QStringLiteral("bob")); }, false},
        {"a lost link with the camera on", [](SetRoom& r) { r.lostLinks.insert(QStringLiteral("bob")); }, false},
        {"gone", [](SetRoom& r) { r.others.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The changes work on the room's copy, so `bob` keeps his first publications and serial
        // and can refill the room for each case.
        room.others = {bob};
        room.speakers.clear();
        room.lostLinks.clear();
        c.change(room);
        EXPECT_EQ(CallParticipantSnapshot::of(&room, bob.serial) == first, c.equal);
    }
    // The last case emptied the room. It is rebuilt so that a second, separate read of the same
    // state can be compared with the first one's hash.
    room.others = {bob};
    room.speakers.clear();
    room.lostLinks.clear();
    EXPECT_EQ(qHash(CallParticipantSnapshot::of(&room, bob.serial)), qHash(first));
}

TEST(CallObservation, OnlyARemoteParticipantWithALostLinkAndACameraOnShowsTheIntermission)
{
    struct Case {
        const char* name;
        bool local;
        bool lost;
        std::vector<MediaTrackPublication> publications;
        bool shows;
    };
    // The third field of a publication is its muted flag. A camera counts as on while it is not
    // muted, whether or not its track has arrived, and a muted camera is off even with a track
    // attached.
    const Case cases[] = {
        {"lost, camera on", false, true, {{Kind::video, QStringLiteral("v"), false}}, true},
        {"lost, camera on but not received yet", false, true, {{Kind::video, std::nullopt, false}}, true},
        {"lost, camera off", false, true, {{Kind::video, QStringLiteral("v"), true}}, false},
        {"lost, sound only", false, true, {{Kind::audio, QStringLiteral("a"), false}}, false},
        {"a good link, camera on", false, false, {{Kind::video, QStringLiteral("v"), false}}, false},
        {"the local participant", true, true, {{Kind::video, QStringLiteral("v"), false}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRoom room;
        room.local.identity = QStringLiteral("me");
        room.local.publications = c.publications;
        MediaParticipant other = SetRoom::participant(QStringLiteral("bob"), c.publications);
        room.others = {other};
        // Both identities are listed as lost, so the local participant's case fails to show the
        // intermission because it is local and not because its link is good.
        room.lostLinks = {QStringLiteral("me"), QStringLiteral("bob")};
        if (!c.lost) room.lostLinks.clear();
        EXPECT_EQ(showsCallIntermission(room, c.local ? room.local : other), c.shows);
    }
    EXPECT_FLOAT_EQ(callIntermissionBackdrop[2], 2.0f / 3.0f);
}

TEST(CallObservation, RetargetingTakesTheNewSnapshotSilentlyAndTheOldRoomIsHeardNoMore)
{
    Observed o;
    const MediaParticipant bob = SetRoom::participant(QStringLiteral("bob"));
    o.room->others = {bob};
    // `std::get` throws when the snapshot is a participant's, so this serves only while the target
    // is a whole room.
    const auto snapshotOf = [&] { return std::get<CallRoomSnapshot>(o.observation.snapshot()); };

    // Bob was added without an announcement. The snapshot still holds the local member alone,
    // which shows that retargeting to the same room did not read it.
    o.observation.retarget({o.room, std::nullopt});
    EXPECT_EQ(snapshotOf().members.size(), 1u) << "the same target is not read again";
    EXPECT_EQ(o.changes.count(), 0);

    auto other = std::make_shared<SetRoom>();
    other->others = {bob, SetRoom::participant(QStringLiteral("carol"))};
    // An announcement of the old room pending when the view turns to the new one.
    o.room->announce();
    drainEvents();
    o.observation.retarget({other, std::nullopt});
    EXPECT_EQ(snapshotOf().members.size(), 3u);
    EXPECT_EQ(o.changes.count(), 0) << "taken without a change";
    // The count is taken after the retarget, so the read for the new room is not part of it. The
    // window the old room opened and a fresh announcement from it must both leave the count alone.
    const int reads = o.observation.refreshes();
    o.settle();
    o.room->others.clear();
    o.room->announce();
    o.settle();
    EXPECT_EQ(o.observation.refreshes(), reads) << "nothing of the old room";

    // A participant target follows that participant only.
    o.observation.retarget({other, bob.serial});
    EXPECT_TRUE(std::get<CallParticipantSnapshot>(o.observation.snapshot()).present);
    other->speakers.insert(QStringLiteral("bob"));
    Q_EMIT other->speakersChanged({QStringLiteral("bob")});
    o.settle();
    // The spy was never cleared in this test, so this one change is the only one since the start,
    // and both retargets were silent.
    EXPECT_EQ(o.changes.count(), 1);
    EXPECT_TRUE(std::get<CallParticipantSnapshot>(o.observation.snapshot()).speaking);
}

TEST(CallObservation, AnObservationGoneBeforeItsWindowEndsReadsNothing)
{
    auto room = std::make_shared<SetRoom>();
    ManualClock clock;
    // Held by pointer so that the observation can be destroyed while the room and the clock live
    // on with its window still open.
    auto observation =
        std::make_unique<CallObjectObservation>(CallObjectObservation::Target{room, std::nullopt}, clock);
    room->announce();
    drainEvents();
    observation.reset();
    clock.advance(CallObjectObservation::window);
    drainEvents();
    // No value is left to compare: the check is that advancing the clock past the window ran
    // through without touching the destroyed observation.
    SUCCEED() << "no read of a freed observation";

    // A room gone reads as disconnected, with no one.
    ManualClock other;
    // The test holds the room's last other reference. Since the room's `open` is still true, the
    // disconnected reading below requires that the observation does not keep the room alive.
    CallObjectObservation orphan({room, std::nullopt}, other);
    room.reset();
    orphan.refresh();
    EXPECT_EQ(std::get<CallRoomSnapshot>(orphan.snapshot()).connection, CallRoomSnapshot::Connection::disconnected);
}
