#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/DirectoryStart.h"
#include "support/MemoryOfflineHistory.h"
#include "support/MemorySecretStore.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::ConversationDirectory;

namespace {

TEST(MeetingNotesTest, EachNoteLeavesWhenItsLifetimeHasPassedOnTheContinuousClock)
{
    const TestDevice a = alice();
    TestInstallation installation(
        a.identity, ConversationSettings::fromConfiguration(a.configuration(QStringLiteral("http://127.0.0.1:1"))));
    auto& directory = installation.directory;
    ManualClock& clock = installation.clock;

    const QUuid call = QUuid::createUuid();
    directory->addPrivateMeetingNote(QStringLiteral("Ordre du jour"), call, MessageLifetime::oneHour);
    directory->addPrivateMeetingNote(QStringLiteral("Suite"), call, MessageLifetime::oneDay);
    ASSERT_EQ(directory->privateMeetingNotes().at(call).size(), 2u);

    // A sleep of the machine counts: the continuous clock jumps by the whole hour at once.
    clock.advance(59min);
    drainEvents();
    EXPECT_EQ(directory->privateMeetingNotes().at(call).size(), 2u);
    clock.advance(1min);
    drainEvents();
    ASSERT_EQ(directory->privateMeetingNotes().at(call).size(), 1u);
    EXPECT_EQ(directory->privateMeetingNotes().at(call).front().text, QStringLiteral("Suite"));
    clock.advance(23h);
    drainEvents();
    // The conversation's entry goes with its last note.
    EXPECT_FALSE(directory->privateMeetingNotes().contains(call));
    EXPECT_EQ(clock.pendingSleepers(), 0u);
}

} // namespace
