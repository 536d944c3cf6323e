/*
 * Runs two devices of one account against a relay and checks that sounds chosen on one reach the
 * other. Settings and conversation choices are stored per device and travel as records with
 * revisions, which a synchronisation pass lists, reads when they are new and then applies or
 * refuses. A conversation's choice also produces a sound file on each device. Tests change a
 * device through its models or plant records directly on the relay, then call onePass on the
 * device that should notice. Saving needs an earlier pass, since that gives the device its scope
 * and client.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ParlumeCore/Account/AccountSoundsClient.h"
#include "ParlumeCore/Account/ClipWave.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/ConversationSoundSettings.h"
#include "ZelvoChat/Sounds/ConversationSoundsSectionModel.h"
#include "ZelvoChat/Sounds/SlotCallSoundOutput.h"
#include "ZelvoChat/Sounds/SoundSettingsModel.h"

#include "support/AccountDevices.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/SoxSounds.h"
#include "support/TaskRunner.h"

using namespace zelvo;
using namespace parlume::testing;

namespace {

// One device of the account: its own settings file, sound folder and models, the conversations'
// sounds carried by each run of the account's sounds as the composition wires them.
struct Device {
    // The callbacks capture this, so a Device has to stay where it was built: a copy or a move
    // would leave them pointing at the old object.
    Device(const QTemporaryDir& dir, const QString& name, parlume::RelayConfiguration configuration)
        : configuration(std::move(configuration)), store(dir.filePath(name + QStringLiteral(".json"))),
          sounds(store, dir.filePath(name)), conversations(store, sounds)
    {
        sounds.setClock(clock);
        // The conversations get their scope and client from here alone, so until a run has started
        // they have no account to save to.
        sounds.setOnStart([this](std::optional<QString> scope, std::optional<parlume::AccountSoundsClient> client) {
            conversations.activate(std::move(scope), std::move(client));
        });
        sounds.setAfterPass([this](std::map<QString, std::int64_t> listed) { return conversations.sync(listed); });
        // Just notes the slot. A test that wants the conversations' files rewritten calls
        // rebuildSounds itself and so decides when that happens.
        sounds.setOnVolume([this](SoundSlot slot) { rebuilt.push_back(slot); });
    }
    // A conversation's rendered sound file.
    QString file(SoundSlot slot, const QUuid& conversation) const
    {
        // The scope is dereferenced unchecked, so the device must have had a pass with an account
        // before its file is asked for.
        return conversations.library() + QLatin1Char('/') +
               ConversationSoundSettings::soundFileName(slot, conversation, *sounds.scope());
    }
    // Declared in the order of need: sounds is built from store, and conversations from both.
    parlume::RelayConfiguration configuration;
    parlume::ManualClock clock;
    parlume::SettingsStore store;
    AccountSoundSettings sounds;
    ConversationSoundSettings conversations;
    std::vector<SoundSlot> rebuilt;
};

class AccountSoundSyncTest : public SoundServerSuite, public AccountDevices {
protected:
    // The coroutine holds the device by reference, so both the device and this fixture must
    // outlive the task. The token is held by value.
    QCoro::Task<void> run(Device& device, parlume::CancellationToken token)
    {
        co_await device.sounds.synchronize(device.configuration, identity, events, token);
    }

    // One run of the device's synchronisation, ended after its first pass.
    void onePass(Device& device)
    {
        parlume::CancellationSource source;
        // Read before the run is created, because a coroutine may make progress at once. Waiting
        // for a greater count, and not for a fixed one, lets the helper serve a first pass and
        // later ones alike.
        const int before = device.sounds.passes();
        auto task = run(device, source.token());
        ASSERT_TRUE(processEventsUntil([&] { return device.sounds.passes() > before; }));
        // A run goes on waiting for events after its pass. Cancelling only asks it to end; running
        // the task to completion ensures that nothing of it is still at work when the test
        // continues.
        source.cancel();
        runTask(std::move(task));
    }

    // Talks to the relay without passing through a device's models, so what it loads is what the
    // relay holds.
    parlume::AccountSoundsClient client() const { return {first, identity}; }

    // Writes a record past the checks of the models, which lets a test put values on the relay
    // that a device would refuse to save.
    template <typename T>
    void plant(const T& value, const QString& key)
    {
        runTask(client().store(value, key, false));
    }
    template <typename T>
    void plant(const T& value, const char* key)
    {
        plant(value, QString::fromLatin1(key));
    }

    // Comes before the devices, whose files lie in it. The names a and a2 give each its own
    // settings file and sound folder, so the two can share data through the relay alone.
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

    // The second device has not run since the save, so it must still have its default; the change
    // is to come from its pass and not from a shared file.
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
    // The revisions listed are those already applied, so the count of records read must stand
    // still.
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

// One bad record must not stop the pass. Of the eight planted here five are refused and three
// apply, and each refused slot must go on answering with its default.
TEST_F(AccountSoundSyncTest, BadRecordsAreRefusedOneByOneAndTheRestApplies)
{
    // Every refusal comes in slot order before slots that must still apply.
    plant(std::int64_t(101), "reaction.volume");
    plant(SoundChoice{QStringLiteral("../../.ssh/id_rsa")}, "notification.tone");
    // The name is that of a real sound, accepted for sent in other tests, but not one offered for
    // this slot: a choice is judged against its slot.
    plant(SoundChoice{QStringLiteral("message-drop.wav")}, "callback.tone");
    // Ten samples of two bytes make the 20 bytes that follow, so the length agrees with the header
    // and the channel count changed below is the one thing wrong.
    QByteArray forged = parlume::clipwave::header(10) + QByteArray(20, '\x7f');
    forged[22] = 2; // stereo, in a header otherwise of the clip form
    plant(SoundChoice{QStringLiteral("custom"), QStringLiteral("x"), forged, std::nullopt}, "foreground.tone");
    plant(std::int64_t(-1), "upload.volume");
    plant(std::int64_t(70), "connectionRestored.volume");
    plant(SoundChoice{QStringLiteral("message-bamboo.wav")}, "sent.tone");
    // 2400 samples of two bytes give 4800 bytes, a tenth of a second at 24,000 samples per second.
    const QByteArray clip = parlume::clipwave::header(2400) + QByteArray(4800, '\x10');
    plant(SoundChoice{QStringLiteral("custom"), QStringLiteral("Mon riddim"), clip, std::nullopt}, "reactionPoop.tone");

    onePass(a2);
    EXPECT_EQ(a2.sounds.volume(SoundSlot::reaction), 60);
    EXPECT_EQ(a2.sounds.choice(SoundSlot::notification), "message-chime.wav");
    EXPECT_EQ(a2.sounds.choice(SoundSlot::callback), "callback-coucou.wav");
    EXPECT_EQ(a2.sounds.choice(SoundSlot::foreground), "default");
    // The choice staying at its default is not enough: the refused audio must not have been
    // written to disk either.
    EXPECT_FALSE(QFile::exists(a2.sounds.customClipPath(SoundSlot::foreground)));
    EXPECT_EQ(a2.sounds.volume(SoundSlot::upload), 100);
    // The volumes 101 and -1, the path, the sound of another slot and the stereo clip.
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
    // Only the replaced record has a new revision, so the count goes up by one although eight
    // records are listed.
    EXPECT_EQ(a2.sounds.recordsRead(), read + 1);
    EXPECT_EQ(a2.sounds.volume(SoundSlot::reaction), 20);
    EXPECT_EQ(a2.sounds.volume(SoundSlot::reactionHeart), 20) << "a quick reaction follows the general volume";
}

// Calls apply directly, since a relay in order would not answer with an older revision by itself.
// A record is taken only if its revision is newer than the one applied and if the work belongs to
// the current run, known by its epoch.
TEST_F(AccountSoundSyncTest, AnOlderRevisionNeverOverwritesANewerOne)
{
    plant(SoundChoice{QStringLiteral("message-drop.wav")}, "sent.tone");
    onePass(a);
    // The revision last applied for this key. With 1, for instance, the calls below try 0, which
    // is dropped silently, then 2, which is taken.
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
    // The revision applied + 2 would have been new enough, so the random epoch alone is what
    // stopped it, and with an exception instead of a silent skip.
    EXPECT_EQ(a.sounds.choice(SoundSlot::sent), "message-sparkle.wav");
}

TEST_F(AccountSoundSyncTest, ANewerRunSupersedesTheOlderAndNoAccountMeansNoStore)
{
    parlume::CancellationSource older;
    auto firstRun = run(a, older.token());
    // Lets the older run finish its pass first, so that it is waiting for an event when the newer
    // one starts.
    ASSERT_TRUE(processEventsUntil([&] { return a.sounds.passes() == 1; }));
    parlume::CancellationSource newer;
    auto secondRun = run(a, newer.token());
    // The older run, never cancelled itself, ends once the topic wakes it.
    events.signal({RelayEvents::Topic::sounds});
    // Waiting here is itself the check: if the newer run did not end the older one, this call
    // would not come back.
    runTask(std::move(firstRun));
    EXPECT_FALSE(older.isCancelled());
    newer.cancel();
    runTask(std::move(secondRun));

    // Signed out: no client, and a save is refused before anything is stored.
    runTask(a.sounds.synchronize(std::nullopt, std::nullopt, events, {}));
    EXPECT_FALSE(a.sounds.hasClient());
    // Caught by hand because the case inside the error matters as well as its type. A save that
    // succeeds reaches ADD_FAILURE.
    try {
        runTask(a.sounds.save({QStringLiteral("message-drop.wav")}, SoundSlot::sent));
        ADD_FAILURE() << "saved without an account";
    } catch (const parlume::MessagingError& error) {
        EXPECT_TRUE(error.is(parlume::MessagingError::Case::invalidConfiguration));
    }
    // With no account the scope is empty again, as it was before the first run.
    EXPECT_EQ(a.sounds.key(SoundSlot::sent, "volume"), "account-sounds..sent.volume");
    // Asked through the fixture's own client, which still has the account, so an empty answer
    // means that the refused save left no record on the relay.
    EXPECT_TRUE(runTask(client().revisions()).empty());
}

namespace {

// Most conversation tests change chat and use other to show that the change stays within one
// conversation.
const QUuid chat = QUuid::fromString(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"));
const QUuid other = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4061-8273-a4b5c6d7e8f9}"));

// A file that cannot be opened reads as empty, which fails the checks of the clip's form without
// ending the test here.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// ----- A conversation's own sounds ----------------------------------------------------------------

TEST_F(AccountSoundSyncTest, APickTravelsToTheOtherDeviceWithItsFileAndInheritTakesItBack)
{
    const QString drop = QStringLiteral("message-drop.wav");
    onePass(a);
    // The choice is kept per conversation under two kinds, message and call. Choosing for
    // notification sets the message kind, which foreground shares, and leaves call alone.
    runTask(a.conversations.select(drop, SoundSlot::notification, chat));
    EXPECT_EQ(a.conversations.choice(SoundSlot::notification, chat), drop);
    // The message choice also gives the sound of a message shown inside the application.
    EXPECT_EQ(a.conversations.choice(SoundSlot::foreground, chat), drop);
    EXPECT_EQ(a.conversations.choice(SoundSlot::call, chat), std::nullopt);
    EXPECT_EQ(a.conversations.choice(SoundSlot::notification, other), std::nullopt);

    onePass(a2);
    EXPECT_EQ(a2.conversations.choice(SoundSlot::notification, chat), drop);
    const QByteArray clip = readAll(a2.file(SoundSlot::notification, chat));
    EXPECT_TRUE(parlume::clipwave::isValid(clip));
    // A header of 44 bytes and at most three seconds of 24,000 two-byte samples: 144,044 bytes.
    EXPECT_LE(clip.size(), 44 + 3 * 2 * 24000);
    EXPECT_EQ(a2.conversations.notificationSound(chat).path, a2.file(SoundSlot::notification, chat));
    // Another conversation keeps the account's sound.
    EXPECT_EQ(a2.conversations.notificationSound(other).path, a2.sounds.filePath(SoundSlot::notification));

    // The in-app sound plays the conversation's choice at the account's volume of that slot.
    a2.sounds.storeVolume(SoundSlot::foreground, 30);
    // The choice and the volume have different owners here: the sound comes from the
    // conversation's message choice, the volume from the account's foreground slot, where 30
    // becomes 0.3.
    const auto player = a2.conversations.makePlayer(SoundSlot::foreground, chat);
    ASSERT_TRUE(player);
    // The player takes the shipped sound and not the rendered file, whose name ends in
    // -message.wav.
    EXPECT_TRUE(player->sound().source.toString().endsWith(drop));
    EXPECT_DOUBLE_EQ(player->volume(), 0.3);

    runTask(a.conversations.select(QStringLiteral("inherit"), SoundSlot::notification, chat));
    onePass(a2);
    EXPECT_EQ(a2.conversations.choice(SoundSlot::notification, chat), std::nullopt);
    EXPECT_FALSE(QFile::exists(a2.file(SoundSlot::notification, chat)));
    // Going back to inherit must leave no trace on the device: the choice, the rendered file and
    // the stored entry all go.
    EXPECT_TRUE(a2.conversations.storedValues(*a2.sounds.scope()).empty());
}

TEST_F(AccountSoundSyncTest, SilentRingIsAMuteFileAndLeavesTheMessageSoundAlone)
{
    onePass(a);
    runTask(a.conversations.select(QStringLiteral("silent"), SoundSlot::call, chat));
    EXPECT_FALSE(a.conversations.makePlayer(SoundSlot::call, chat));
    // The ring of a call in that conversation is the conversation's; other calls ring as before.
    SlotCallSoundOutput ring(a.sounds, &a.conversations);
    // No playback for the silent conversation, but one for the other: startFor asks the
    // conversation first and falls back on the account's ring.
    EXPECT_FALSE(ring.startFor(QStringLiteral("call"), true, chat));
    const auto otherRing = ring.startFor(QStringLiteral("call"), true, other);
    ASSERT_TRUE(otherRing);
    otherRing->stop();
    EXPECT_TRUE(a.conversations.makePlayer(SoundSlot::notification, chat));
    EXPECT_FALSE(a.conversations.notificationSound(chat).silent);

    const QByteArray mute = readAll(a.file(SoundSlot::call, chat));
    ASSERT_TRUE(parlume::clipwave::isValid(mute));
    // More than one second and at most 29, that is between 48,044 and 1,392,044 bytes. Silence is
    // kept as a playable file of real length, not as an empty or missing one.
    EXPECT_GT(mute.size(), 44 + 2 * 24000);
    EXPECT_LE(mute.size(), 44 + 29 * 2 * 24000);
    // Past the 44 bytes of the header, each byte must be zero.
    EXPECT_EQ(mute.mid(44), QByteArray(mute.size() - 44, '\0'));

    runTask(a.conversations.select(QStringLiteral("silent"), SoundSlot::notification, chat));
    // For messages silence is also reported by a flag. The foreground sound shares the choice, so
    // it has no player either.
    EXPECT_TRUE(a.conversations.notificationSound(chat).silent);
    EXPECT_FALSE(a.conversations.makePlayer(SoundSlot::foreground, chat));
    EXPECT_FALSE(a.conversations.playNotification(chat));
}

TEST_F(AccountSoundSyncTest, RecordsThatCannotApplyAreSkippedAndTheOthersApply)
{
    // Keys on the relay carry the identifier in lower case, so it is lowered here instead of
    // relying on how uuidText writes it.
    const QString lower = parlume::uuidText(chat).toLower();
    // Planted in an order that puts each bad key before the good one in the relay's listing.
    plant(QStringLiteral("../../.ssh/id_rsa"), QStringLiteral("conversation.") + lower + QStringLiteral(".call"));
    // The record above had a good key and a bad value; from here on the value is good and the key
    // is wrong. The middle part is no UUID, then the kind is unknown, then there is one part too
    // many.
    plant(QStringLiteral("message-drop.wav"), QStringLiteral("conversation.not-a-uuid.message"));
    plant(QStringLiteral("message-drop.wav"), QStringLiteral("conversation.") + lower + QStringLiteral(".ring"));
    plant(QStringLiteral("message-drop.wav"),
          QStringLiteral("conversation.") + lower + QStringLiteral(".message.extra"));
    plant(QStringLiteral("message-drop.wav"), QStringLiteral("conversation.") + lower + QStringLiteral(".message"));

    onePass(a2);
    EXPECT_EQ(a2.conversations.choice(SoundSlot::call, chat), std::nullopt);
    EXPECT_EQ(a2.conversations.choice(SoundSlot::notification, chat), "message-drop.wav");
    // Skipped records get no entry here, so the single one belongs to the valid message record.
    EXPECT_EQ(a2.conversations.applied().size(), 1u);
    EXPECT_FALSE(QFile::exists(a2.file(SoundSlot::call, chat)));
}

TEST_F(AccountSoundSyncTest, AChoiceTheRelayLacksIsUploadedUnlessAnotherDeviceGotThereFirst)
{
    // This pass provides the scope that the storage key below needs. The relay has no conversation
    // records yet, so there is nothing to apply.
    onePass(a);
    const QString scope = *a.sounds.scope();
    // The stored form is an object by conversation, then by kind: here chat has message set to
    // message-drop.wav and other has call set to silent. Writing it directly imitates choices that
    // were never uploaded, which select() would have sent at once.
    parlume::Json values = parlume::Json::object();
    values[parlume::uuidText(chat).toStdString()] = {{"message", "message-drop.wav"}};
    values[parlume::uuidText(other).toStdString()] = {{"call", "silent"}};
    a.store.setValue(QStringLiteral("conversation-sounds.v1.") + scope, parlume::encodeJson(values));
    // Another device stored the second conversation's ring meanwhile: the relay's value wins.
    const QString otherCall = ConversationSoundSettings::recordKey(SoundSlot::call, other);
    // Even a record saying inherit counts as a value. Were it treated as missing, the pass would
    // upload the local silent over it.
    plant(QStringLiteral("inherit"), otherCall);

    onePass(a);
    const QString key = ConversationSoundSettings::recordKey(SoundSlot::notification, chat);
    EXPECT_EQ(runTask(client().load<QString>(key)), "message-drop.wav");
    EXPECT_EQ(runTask(client().load<QString>(otherCall)), "inherit");
    EXPECT_EQ(a.conversations.choice(SoundSlot::call, other), std::nullopt);
    // The pass also has to render the file for a choice that was stored without one.
    EXPECT_TRUE(QFile::exists(a.file(SoundSlot::notification, chat)));
}

TEST_F(AccountSoundSyncTest, SelectionsThatCannotRunFailAtOnce)
{
    using parlume::MessagingError;
    // True for a MessagingError of this one case. Success and other cases give false, and an
    // exception of another type goes on to the test framework, so an unrelated failure cannot pass
    // for a refusal.
    const auto refused = [&](const QString& choice) {
        try {
            runTask(a.conversations.select(choice, SoundSlot::notification, chat));
        } catch (const MessagingError& error) {
            return error.errorCase() == MessagingError::Case::invalidConfiguration;
        }
        return false;
    };
    // Before any activation.
    EXPECT_TRUE(refused(QStringLiteral("message-drop.wav")));
    onePass(a);
    EXPECT_TRUE(refused(QStringLiteral("../x.wav")));
    // "default" is a choice of the account's own slots; a conversation says inherit instead.
    EXPECT_TRUE(refused(QStringLiteral("default")));
    // A refusal must not leave the busy state set, or the next selection would be turned away for
    // the wrong reason.
    EXPECT_FALSE(a.conversations.working());

    // A second one while one runs.
    auto first = a.conversations.select(QStringLiteral("message-drop.wav"), SoundSlot::notification, chat);
    // The state is set by the time select() hands back its task, before runTask waits for it. This
    // closes the gap in which a second selection could slip in.
    EXPECT_TRUE(a.conversations.working());
    EXPECT_TRUE(refused(QStringLiteral("silent")));
    runTask(std::move(first));
    EXPECT_FALSE(a.conversations.working());
}

// Fixes the names used on the relay and on disk. Changing one would cut devices off from records
// and files that exist already.
TEST_F(AccountSoundSyncTest, NamesActivationAndChoices)
{
    const QString scope = QStringLiteral("0123456789abcdef01234567");
    EXPECT_EQ(ConversationSoundSettings::recordKey(SoundSlot::call, chat),
              "conversation.6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b.call");
    // The same key as for notification, because both slots share the message choice.
    EXPECT_EQ(ConversationSoundSettings::recordKey(SoundSlot::foreground, chat),
              "conversation.6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b.message");
    const QString name = ConversationSoundSettings::soundFileName(SoundSlot::notification, chat, scope);
    EXPECT_TRUE(name.startsWith(QStringLiteral("zelvochat-c-")) && name.endsWith(QStringLiteral("-message.wav")));
    // Between the fixed start and end, 12 characters each, stand 24 more, so the name has 48. They
    // vary with the conversation and the scope, which keeps two accounts on one machine from
    // sharing a file.
    EXPECT_EQ(name.size(), QStringLiteral("zelvochat-c--message.wav").size() + 24);
    EXPECT_NE(name, ConversationSoundSettings::soundFileName(SoundSlot::notification, other, scope));
    EXPECT_NE(name, ConversationSoundSettings::soundFileName(SoundSlot::notification, chat, scope + QLatin1Char('x')));

    ConversationSoundSettings& c = a.conversations;
    struct Step {
        std::optional<QString> scope;
        bool bumps;
    };
    // The revision moves when the scope changes: from none to none it stays, none to a scope
    // raises it, the same scope again does not, and leaving the scope raises it once more.
    for (const Step& step :
         {Step{std::nullopt, false}, Step{scope, true}, Step{scope, false}, Step{std::nullopt, true}}) {
        const int revision = c.revision();
        const QUuid epoch = c.epoch();
        c.activate(step.scope, std::nullopt);
        EXPECT_EQ(c.activeScope(), step.scope);
        EXPECT_EQ(c.revision() > revision, step.bumps);
        // Unlike the revision, the epoch changes on each activation, even for the same scope, so
        // work begun before it can be told apart.
        EXPECT_NE(c.epoch(), epoch);
        EXPECT_TRUE(c.applied().empty());
    }

    for (const SoundSlot slot : {SoundSlot::call, SoundSlot::notification}) {
        const auto options = c.choices(slot);
        // The two fixed entries at the ends and at least one real sound between them.
        ASSERT_GE(options.size(), 3u);
        EXPECT_EQ(options.front(), (SoundOption{QStringLiteral("inherit"), QStringLiteral("Par défaut de l’app")}));
        EXPECT_EQ(options.back(), (SoundOption{QStringLiteral("silent"), QStringLiteral("Silencieux")}));
        for (const SoundOption& option : options)
            EXPECT_NE(option.id, "default");
    }
}

// The section's pickers work by position, with inherit at 0 and silent last. In picking and
// preview, false stands for the message sound, as messageIndex moves while callIndex stays at 0.
TEST_F(AccountSoundSyncTest, TheSectionShowsTheStoredChoiceWaitsWhileSavingAndSaysAFailure)
{
    ConversationSoundsSectionModel section(&a.conversations, chat);
    const QString failed = QStringLiteral("Impossible de modifier ce son. Réessaie.");
    const int drop = int(section.messageTitles().indexOf(QStringLiteral("Goutte")));
    // Rules out both -1, for a title that is not found, and 0, the inherit entry, where the picker
    // stands already.
    ASSERT_GT(drop, 0);
    // Without an account yet: the picker stays where it was and says why.
    runTask(section.picking(false, drop));
    EXPECT_EQ(section.error(), failed);
    EXPECT_EQ(section.messageIndex(), 0);

    onePass(a);
    // The task is kept unfinished for a moment, so that the disabled state during a save can be
    // seen.
    auto saving = section.picking(false, drop);
    EXPECT_FALSE(section.enabled());
    runTask(std::move(saving));
    EXPECT_TRUE(section.enabled());
    // A pick that succeeds also clears the message left by the earlier failure.
    EXPECT_EQ(section.error(), QString());
    EXPECT_EQ(section.messageIndex(), drop);
    EXPECT_EQ(section.callIndex(), 0);

    section.preview(false);
    EXPECT_TRUE(section.previewing());
    // The last position is the silent entry, which sets up the refused preview below.
    runTask(section.picking(false, int(section.messageTitles().size()) - 1));
    EXPECT_FALSE(section.previewing()) << "a pick stops the preview";
    section.preview(false);
    EXPECT_FALSE(section.previewing()) << "a silent conversation previews nothing";
}

TEST_F(AccountSoundSyncTest, ANewMessageVolumeRewritesTheConversationsFilesWithIt)
{
    onePass(a);
    runTask(a.conversations.select(QStringLiteral("message-drop.wav"), SoundSlot::notification, chat));
    // A silent ring in another conversation serves as the control: changing the message volume
    // must not touch it.
    runTask(a.conversations.select(QStringLiteral("silent"), SoundSlot::call, other));
    const QByteArray loud = readAll(a.file(SoundSlot::notification, chat));
    const QByteArray mute = readAll(a.file(SoundSlot::call, other));

    runTask(a.sounds.setVolume(10, SoundSlot::notification));
    runTask(a.sounds.setVolume(10, SoundSlot::sent));
    runTask(a.sounds.setVolume(10, SoundSlot::notification));
    // Three calls leave two entries, as the third sets 10 where 10 is already stored.
    EXPECT_EQ(a.rebuilt, std::vector<SoundSlot>({SoundSlot::notification, SoundSlot::sent}))
        << "only a volume that changed asks for a rebuild";
    // The rebuild is also run for sent, a slot with no conversation file of its own, and must do
    // no harm to the others.
    for (const SoundSlot slot : a.rebuilt)
        runTask(a.conversations.rebuildSounds(slot));
    const QByteArray quiet = readAll(a.file(SoundSlot::notification, chat));
    ASSERT_TRUE(parlume::clipwave::isValid(quiet));
    // The volume is worked into the samples and not into the length, so the size stays while the
    // content differs.
    EXPECT_EQ(quiet.size(), loud.size());
    EXPECT_NE(quiet, loud);
    EXPECT_EQ(readAll(a.file(SoundSlot::call, other)), mute) << "the call slot's volume did not change";
}

// A's own ring, cut from an imported file, rings on A2 through a null output of the test's own
// sound server: the monitor carries its 660 Hz.
TEST_F(AccountSoundSyncTest, AnImportedRingCutOnOneDeviceRingsOnTheOther)
{
    ASSERT_TRUE(soundStarted);
    // Eight seconds of one channel at 44,100 samples per second, a rate other than the clips'
    // 24,000, so the import has to convert it.
    const QString file = soxSound(QDir(dir.path()), QStringLiteral("ring.wav"), {"-r", "44100", "-c", "1"},
                                  QStringLiteral("8 sine 660"));
    onePass(a);
    SoundSettingsModel page(&a.sounds);
    // Names the slot before a file is given, as importClip receives nothing but the path.
    page.requestImport(SoundSlot::call);
    runTask(page.importClip(file));
    ASSERT_EQ(page.error(), QString());
    // The editor is used through a pointer just below, so the test must stop here if the import
    // made none.
    ASSERT_TRUE(page.editor());
    page.editor()->setStart(1);
    page.editor()->setLength(5);
    runTask(page.editor()->useNow());
    ASSERT_EQ(a.sounds.choice(SoundSlot::call), "custom");

    // The second device never sees the imported file; the clip reaches it in the relay's record.
    onePass(a2);
    ASSERT_EQ(a2.sounds.choice(SoundSlot::call), "custom");
    SlotCallSoundOutput ring(a2.sounds, &a2.conversations);
    const auto ringing = ring.startFor(QStringLiteral("call"), true, chat);
    ASSERT_TRUE(ringing);
    // A sine crosses zero twice per cycle, so 660 Hz over 0.5 seconds gives 660 x 2 x 0.5 = 660
    // crossings. The margin accepts 620 to 700.
    EXPECT_NEAR(PrivateSoundServer::zeroCrossingsOfNullOutput(0.5), 660, 40) << "zero crossings in half a second";
    ringing->stop();
}
