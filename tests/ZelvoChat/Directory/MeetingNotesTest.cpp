#include <gtest/gtest.h>

#include "ZelvoChat/Directory/PrivateMeetingNotes.h"

#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::PrivateMeetingNotes;

namespace {

// The notes over a context alone: no directory, no account, no relay.
TEST(MeetingNotesTest, EachNoteLeavesWhenItsLifetimeHasPassedOnTheContinuousClock)
{
    PartContext parts;
    PrivateMeetingNotes notes(parts.context);
    ManualClock& clock = parts.clock;

    const QUuid call = QUuid::createUuid();
    notes.addPrivateMeetingNote(QStringLiteral("Ordre du jour"), call, MessageLifetime::oneHour);
    notes.addPrivateMeetingNote(QStringLiteral("Suite"), call, MessageLifetime::oneDay);
    ASSERT_EQ(notes.privateMeetingNotes().at(call).size(), 2u);

    // A sleep of the machine counts: the continuous clock jumps by the whole hour at once.
    clock.advance(59min);
    drainEvents();
    EXPECT_EQ(notes.privateMeetingNotes().at(call).size(), 2u);
    clock.advance(1min);
    drainEvents();
    ASSERT_EQ(notes.privateMeetingNotes().at(call).size(), 1u);
    EXPECT_EQ(notes.privateMeetingNotes().at(call).front().text, QStringLiteral("Suite"));
    clock.advance(23h);
    drainEvents();
    // The conversation's entry goes with its last note.
    EXPECT_FALSE(notes.privateMeetingNotes().contains(call));
    EXPECT_EQ(clock.pendingSleepers(), 0u);
}

} // namespace
