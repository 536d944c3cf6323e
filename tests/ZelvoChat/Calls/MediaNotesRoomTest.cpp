// Who the shared notes hear joining the call's media room: newcomers, and participants back after
// a drop, whose new presence the server often shows before it lets the old one go.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ZelvoChat/Calls/MediaNotesRoom.h"

using zelvo::MediaParticipant;

namespace {

// A room driven by hand: show() swaps in a new list of remote participants and emits
// participantsChanged, the one signal this fake sends. The test below feeds a notes room one list
// after another this way and reads from a spy which identities it announced.
class PresenceRoom : public zelvo::MediaRoom {
public:
    bool connected() const override { return true; }
    const MediaParticipant& localParticipant() const override { return local; }
    std::vector<MediaParticipant> remoteParticipants() const override { return remotes; }
    QCoro::Task<void> leave() override { co_return; }
    void show(std::vector<MediaParticipant> now)
    {
        // The list is in place before the signal, because a directly connected slot reads
        // remoteParticipants() during the emit and would still get the previous list.
        remotes = std::move(now);
        Q_EMIT participantsChanged();
    }

    MediaParticipant local{.identity = QStringLiteral("alice")};
    std::vector<MediaParticipant> remotes;
};

MediaParticipant participant(const char* identity, std::uint64_t serial)
{
    return {.identity = QString::fromLatin1(identity), .serial = serial};
}

} // namespace

TEST(MediaNotesRoom, NewcomersAndReturnsJoinAndNothingElseDoes)
{
    const auto room = std::make_shared<PresenceRoom>();
    // Bob is present before the notes room is built, so he belongs to its starting state and the
    // first step expects no announcement for him.
    room->remotes = {participant("bob", 1)};
    zelvo::MediaNotesRoom notesRoom(room);
    QSignalSpy joined(&notesRoom, &zelvo::NotesRoom::participantJoined);

    struct Step {
        const char* what;
        std::vector<MediaParticipant> now;
        QStringList joined;
    };
    // The steps share one notes room, so their order counts: carol 4 is a return because the step
    // before showed no Carol.
    const Step steps[] = {
        {"nothing changed", {participant("bob", 1)}, {}},
        {"a newcomer", {participant("bob", 1), participant("carol", 2)}, {QStringLiteral("carol")}},
        {"Bob back beside his old presence",
         {participant("bob", 1), participant("carol", 2), participant("bob", 3)},
         {QStringLiteral("bob")}},
        {"the old presence goes", {participant("carol", 2), participant("bob", 3)}, {}},
        {"Carol leaves", {participant("bob", 3)}, {}},
        {"Carol back after she left", {participant("bob", 3), participant("carol", 4)}, {QStringLiteral("carol")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        joined.clear();
        room->show(step.now);
        if (step.joined.isEmpty()) {
            EXPECT_TRUE(joined.isEmpty());
        } else {
            // One signal carries the whole list of names; the assertion also guards at(0).
            ASSERT_EQ(joined.size(), 1);
            EXPECT_EQ(joined.at(0).at(0).toStringList(), step.joined);
        }
    }
}
