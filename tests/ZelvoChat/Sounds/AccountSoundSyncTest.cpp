#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ParlumeCore/Account/AccountSoundsClient.h"
#include "ParlumeCore/Account/ClipWave.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"

#include "support/AccountDevices.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

using namespace zelvo;
using namespace parlume::testing;

namespace {

// One device of the account: its own settings file, sound folder and model.
struct Device {
    Device(const QTemporaryDir& dir, const QString& name, parlume::RelayConfiguration configuration)
        : configuration(std::move(configuration)), store(dir.filePath(name + QStringLiteral(".json"))),
          sounds(store, dir.filePath(name))
    {
        sounds.setClock(clock);
    }
    parlume::RelayConfiguration configuration;
    parlume::ManualClock clock;
    parlume::SettingsStore store;
    AccountSoundSettings sounds;
};

class AccountSoundSyncTest : public ::testing::Test, public AccountDevices {
protected:
    QCoro::Task<void> run(Device& device, parlume::CancellationToken token)
    {
        co_await device.sounds.synchronize(device.configuration, identity, events, token);
    }

    // One run of the device's synchronisation, ended after its first pass.
    void onePass(Device& device)
    {
        parlume::CancellationSource source;
        const int before = device.sounds.passes();
        auto task = run(device, source.token());
        ASSERT_TRUE(processEventsUntil([&] { return device.sounds.passes() > before; }));
        source.cancel();
        runTask(std::move(task));
    }

    parlume::AccountSoundsClient client() const { return {first, identity}; }

    template <typename T>
    void plant(const T& value, const char* key)
    {
        runTask(client().store(value, QString::fromLatin1(key), false));
    }

    QTemporaryDir dir;
    RelayEvents events;
    Device a{dir, QStringLiteral("a"), first};
    Device a2{dir, QStringLiteral("a2"), second};
};

} // namespace

TEST_F(AccountSoundSyncTest, AChoiceAndAVolumeMadeOnOneDeviceApplyOnTheOther)
{
    onePass(a);
    ASSERT_TRUE(a.sounds.hasClient());
    runTask(a.sounds.save({QStringLiteral("message-drop.wav")}, SoundSlot::sent));
    runTask(a.sounds.setVolume(40, SoundSlot::sent));
    EXPECT_EQ(a.sounds.choice(SoundSlot::sent), "message-drop.wav");
    EXPECT_EQ(a.sounds.volume(SoundSlot::sent), 40);

    EXPECT_EQ(a2.sounds.choice(SoundSlot::sent), "default");
    onePass(a2);
    EXPECT_EQ(a2.sounds.choice(SoundSlot::sent), "message-drop.wav");
    EXPECT_EQ(a2.sounds.volume(SoundSlot::sent), 40);
    EXPECT_EQ(a2.sounds.filePath(SoundSlot::sent), ":/ZelvoChat/CallEffects/message-drop.wav");
    // Both devices keep the settings under the account's scope: one address, one device id.
    EXPECT_EQ(a.sounds.scope(), a2.sounds.scope());
    EXPECT_EQ(a.sounds.scope()->size(), 24);

    // A pass with nothing new lists once and reads no record.
    const int read = a2.sounds.recordsRead();
    onePass(a2);
    EXPECT_EQ(a2.sounds.recordsRead(), read);

    // A catalogue sound travels as a clip, which a device that has the preset keeps by name.
    runTask(a.sounds.save({QStringLiteral("call-marimba.wav")}, SoundSlot::call));
    const auto record = runTask(client().load<SoundChoice>(QStringLiteral("call.tone")));
    EXPECT_EQ(record.choice, "custom");
    EXPECT_EQ(record.preset, "call-marimba.wav");
    EXPECT_TRUE(record.audio && parlume::clipwave::isValid(*record.audio));
    onePass(a2);
    EXPECT_EQ(a2.sounds.choice(SoundSlot::call), "call-marimba.wav");
}

TEST_F(AccountSoundSyncTest, BadRecordsAreRefusedOneByOneAndTheRestApplies)
{
    // Every refusal comes in slot order before slots that must still apply.
    plant(std::int64_t(101), "reaction.volume");
    plant(SoundChoice{QStringLiteral("../../.ssh/id_rsa")}, "notification.tone");
    plant(SoundChoice{QStringLiteral("message-drop.wav")}, "callback.tone");
    QByteArray forged = parlume::clipwave::header(10) + QByteArray(20, '\x7f');
    forged[22] = 2; // stereo, in a header otherwise of the clip form
    plant(SoundChoice{QStringLiteral("custom"), QStringLiteral("x"), forged, std::nullopt}, "foreground.tone");
    plant(std::int64_t(-1), "upload.volume");
    plant(std::int64_t(70), "connectionRestored.volume");
    plant(SoundChoice{QStringLiteral("message-bamboo.wav")}, "sent.tone");
    const QByteArray clip = parlume::clipwave::header(2400) + QByteArray(4800, '\x10');
    plant(SoundChoice{QStringLiteral("custom"), QStringLiteral("Mon riddim"), clip, std::nullopt}, "reactionPoop.tone");

    onePass(a2);
    EXPECT_EQ(a2.sounds.volume(SoundSlot::reaction), 60);
    EXPECT_EQ(a2.sounds.choice(SoundSlot::notification), "message-chime.wav");
    EXPECT_EQ(a2.sounds.choice(SoundSlot::callback), "callback-coucou.wav");
    EXPECT_EQ(a2.sounds.choice(SoundSlot::foreground), "default");
    EXPECT_FALSE(QFile::exists(a2.sounds.customClipPath(SoundSlot::foreground)));
    EXPECT_EQ(a2.sounds.volume(SoundSlot::upload), 100);
    EXPECT_EQ(a2.sounds.refused().size(), 5u);
    // The records after them.
    EXPECT_EQ(a2.sounds.choice(SoundSlot::sent), "message-bamboo.wav");
    EXPECT_EQ(a2.sounds.volume(SoundSlot::connectionRestored), 70);
    EXPECT_EQ(a2.sounds.choice(SoundSlot::reactionPoop), "custom");
    EXPECT_EQ(a2.sounds.importedName(SoundSlot::reactionPoop), "Mon riddim");
    QFile kept(a2.sounds.customClipPath(SoundSlot::reactionPoop));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), clip);

    // A refused record is not read again at its revision; its replacement is.
    const int read = a2.sounds.recordsRead();
    onePass(a2);
    EXPECT_EQ(a2.sounds.recordsRead(), read);
    plant(std::int64_t(20), "reaction.volume");
    onePass(a2);
    EXPECT_EQ(a2.sounds.recordsRead(), read + 1);
    EXPECT_EQ(a2.sounds.volume(SoundSlot::reaction), 20);
    EXPECT_EQ(a2.sounds.volume(SoundSlot::reactionHeart), 20) << "a quick reaction follows the general volume";
}

TEST_F(AccountSoundSyncTest, AnOlderRevisionNeverOverwritesANewerOne)
{
    plant(SoundChoice{QStringLiteral("message-drop.wav")}, "sent.tone");
    onePass(a);
    const std::int64_t applied = a.sounds.applied().at(QStringLiteral("sent.tone"));
    ASSERT_GE(applied, 1);

    // The relay answers an older revision for the key: nothing changes.
    a.sounds.apply({QStringLiteral("message-sparkle.wav")}, SoundSlot::sent, applied - 1, a.sounds.epoch());
    EXPECT_EQ(a.sounds.choice(SoundSlot::sent), "message-drop.wav");
    a.sounds.apply({QStringLiteral("message-sparkle.wav")}, SoundSlot::sent, applied + 1, a.sounds.epoch());
    EXPECT_EQ(a.sounds.choice(SoundSlot::sent), "message-sparkle.wav");
    // Work of another run stops at its first step.
    EXPECT_THROW(a.sounds.apply({QStringLiteral("message-dub.wav")}, SoundSlot::sent, applied + 2, QUuid::createUuid()),
                 parlume::CancelledError);
    EXPECT_EQ(a.sounds.choice(SoundSlot::sent), "message-sparkle.wav");
}

TEST_F(AccountSoundSyncTest, ANewerRunSupersedesTheOlderAndNoAccountMeansNoStore)
{
    parlume::CancellationSource older;
    auto firstRun = run(a, older.token());
    ASSERT_TRUE(processEventsUntil([&] { return a.sounds.passes() == 1; }));
    parlume::CancellationSource newer;
    auto secondRun = run(a, newer.token());
    // The older run, never cancelled itself, ends once the topic wakes it.
    events.signal({RelayEvents::Topic::sounds});
    runTask(std::move(firstRun));
    EXPECT_FALSE(older.isCancelled());
    newer.cancel();
    runTask(std::move(secondRun));

    // Signed out: no client, and a save is refused before anything is stored.
    runTask(a.sounds.synchronize(std::nullopt, std::nullopt, events, {}));
    EXPECT_FALSE(a.sounds.hasClient());
    try {
        runTask(a.sounds.save({QStringLiteral("message-drop.wav")}, SoundSlot::sent));
        ADD_FAILURE() << "saved without an account";
    } catch (const parlume::MessagingError& error) {
        EXPECT_TRUE(error.is(parlume::MessagingError::Case::invalidConfiguration));
    }
    EXPECT_EQ(a.sounds.key(SoundSlot::sent, "volume"), "account-sounds..sent.volume");
    EXPECT_TRUE(runTask(client().revisions()).empty());
}
