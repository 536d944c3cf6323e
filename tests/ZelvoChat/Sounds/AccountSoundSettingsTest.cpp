/*
 * Checks how sound settings turn into volumes, files and players for one device, with a real
 * settings file and sound folder in a temporary directory. Stored values are looked up under keys
 * that contain the current scope, so setScope changes which choices and volumes are seen. A choice
 * leads to a shipped resource, to the slot's own clip file or to nothing, and makePlayer builds on
 * that result and on the volume. SlotCallSoundOutput is tried on top of the same settings.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ParlumeCore/Account/ClipWave.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/SlotCallSoundOutput.h"

#include "support/QtPrinters.h"

using namespace zelvo;

namespace {

// The members are built in this order because store and sounds both need a path inside dir. Each
// test gets a new fixture, so nothing stored passes from one to the next.
class AccountSoundSettingsTest : public ::testing::Test {
protected:
    // An ASSERT that fails here leaves this helper and not the test that called it. The file is
    // closed as the helper returns, so its bytes are on disk before a player is made from them.
    void writeClip(SoundSlot slot, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(sounds.folder()));
        QFile file(sounds.customClipPath(slot));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
    parlume::SettingsStore store{dir.filePath(QStringLiteral("settings.json"))};
    AccountSoundSettings sounds{store, dir.filePath(QStringLiteral("sounds"))};
};

} // namespace

// A volume is taken from the slot's own stored value, then, for a quick reaction, from the general
// reaction, then from the default. With 80 stored for reactionHeart and 25 for reaction the answer
// is 80; without the 80 it is 25; with neither it is 60.
TEST_F(AccountSoundSettingsTest, VolumesFollowTheStoreTheReactionAndTheTable)
{
    // Without an account every key carries an empty scope.
    EXPECT_EQ(sounds.key(SoundSlot::sent, "volume"), "account-sounds..sent.volume");
    struct Case {
        const char* what;
        std::vector<std::pair<QString, parlume::Json>> stored;
        SoundSlot slot;
        int volume;
    };
    // A stored value that cannot be used counts as absent: 140 is not cut down to 100 but replaced
    // by the slot's default, and the text "40" is not parsed. Zero is a real volume and must not
    // be mistaken for a missing one.
    const Case cases[] = {
        {"the table's own", {}, SoundSlot::settingsNavigation, 30},
        {"sharing", {}, SoundSlot::stoppedSharing, 50},
        {"a reaction follows the general one's default", {}, SoundSlot::reactionHeart, 60},
        {"a reaction follows the general one", {{"account-sounds..reaction.volume", 25}}, SoundSlot::reactionHeart, 25},
        {"its own wins",
         {{"account-sounds..reactionHeart.volume", 80}, {"account-sounds..reaction.volume", 25}},
         SoundSlot::reactionHeart,
         80},
        {"text is no volume", {{"account-sounds..sent.volume", "40"}}, SoundSlot::sent, 100},
        {"out of range is no volume", {{"account-sounds..sent.volume", 140}}, SoundSlot::sent, 100},
        {"zero", {{"account-sounds..sent.volume", 0}}, SoundSlot::sent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one store, so the 25 of an earlier case would otherwise still apply to a
        // later one.
        for (const QString& key : store.keys())
            store.remove(key);
        for (const auto& [key, value] : c.stored)
            store.setValue(key, parlume::Json(value));
        EXPECT_EQ(sounds.volume(c.slot), c.volume);
    }
}

TEST_F(AccountSoundSettingsTest, AChoiceBecomesAShippedFileOrTheSlotsOwnClip)
{
    const QString shipped = QStringLiteral(":/ZelvoChat/CallEffects/");
    EXPECT_EQ(sounds.filePath(SoundSlot::sent), shipped + "message-send.wav");
    EXPECT_EQ(sounds.filePath(SoundSlot::notification), shipped + "message-chime.wav");
    // No platform ringtone replaces the call's own at full volume.
    EXPECT_EQ(sounds.filePath(SoundSlot::call), shipped + "call-retro.wav");
    EXPECT_EQ(sounds.filePath(SoundSlot::reactionThumbsUp), shipped + "notification-click-melodic-tone.wav");
    // This slot draws its file from a pool, so the check is for membership and not for one name.
    const auto laugh = sounds.filePath(SoundSlot::reactionLaugh);
    ASSERT_TRUE(laugh);
    EXPECT_NE(std::find(SoundPreset::laughPool().begin(), SoundPreset::laughPool().end(), *laugh),
              SoundPreset::laughPool().end());

    sounds.storeChoice(SoundSlot::sent, QStringLiteral("silent"));
    EXPECT_EQ(sounds.filePath(SoundSlot::sent), std::nullopt);
    EXPECT_EQ(sounds.makePlayer(SoundSlot::sent), nullptr);
    // A stored text that names no known sound is never taken for a path.
    sounds.storeChoice(SoundSlot::sent, dir.filePath(QStringLiteral("settings.json")));
    EXPECT_EQ(sounds.filePath(SoundSlot::sent), std::nullopt);

    sounds.setScope(QStringLiteral("0123456789abcdef01234567"));
    sounds.storeChoice(SoundSlot::call, QStringLiteral("custom"), QStringLiteral("Mon riddim"));
    EXPECT_EQ(sounds.customClipPath(SoundSlot::call),
              dir.filePath("sounds/ZelvoChat-0123456789abcdef01234567-call.wav"));
    EXPECT_EQ(sounds.makePlayer(SoundSlot::call), nullptr) << "the clip file is missing";
    writeClip(SoundSlot::call, parlume::clipwave::header(100) + QByteArray(201, '\0'));
    EXPECT_EQ(sounds.makePlayer(SoundSlot::call), nullptr) << "bytes not of the clip form";
    // header(100) announces 100 samples of two bytes each, so 200 bytes fit it, while the 201
    // above are one too many.
    writeClip(SoundSlot::call, parlume::clipwave::header(100) + QByteArray(200, '\0'));
    const auto player = sounds.makePlayer(SoundSlot::call, true);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->sound().format.sampleRate(), 24'000);

    // The call's sounds come from their slots, at their volumes.
    sounds.storeVolume(SoundSlot::waiting, 35);
    // The output reads the settings when a sound starts, so the volume stored for ended after its
    // construction still counts.
    SlotCallSoundOutput calls(sounds);
    EXPECT_EQ(sounds.makePlayer(SoundSlot::waiting)->volume(), 0.35);
    EXPECT_EQ(calls.start(QStringLiteral("sent"), false), nullptr) << "only the call's own slots";
    // At volume 0 no playback is created at all, rather than one that plays silently.
    sounds.storeVolume(SoundSlot::ended, 0);
    EXPECT_EQ(calls.start(QStringLiteral("ended"), false), nullptr);
    EXPECT_EQ(sounds.importedName(SoundSlot::call), "Mon riddim");
    EXPECT_EQ(sounds.importedName(SoundSlot::sent), "Son importé");
}

// A scope is 24 characters in lower case, derived from the address and the device identifier.
// Since it is part of the setting keys, a change in how it is derived would leave earlier settings
// out of reach.
TEST_F(AccountSoundSettingsTest, TheScopeIsTheAccountsRelayAndDevice)
{
    parlume::RelayConfiguration configuration;
    configuration.address = QStringLiteral("https://relay.example");
    configuration.deviceID = QStringLiteral("A11CE000-3C1D-4B8A-A6F2-1D2E3F405161");
    const QString scope = AccountSoundSettings::scope(configuration);
    EXPECT_EQ(scope.size(), 24);
    EXPECT_EQ(scope, scope.toLower());
    configuration.deviceID = configuration.deviceID.toLower();
    EXPECT_EQ(AccountSoundSettings::scope(configuration), scope) << "the device id is taken in lower case";
    configuration.address = QStringLiteral("https://other.example");
    EXPECT_NE(AccountSoundSettings::scope(configuration), scope);

    // Two accounts on one machine keep their own settings.
    sounds.setScope(scope);
    sounds.storeChoice(SoundSlot::sent, QStringLiteral("message-drop.wav"));
    // The configuration now has the other address, so this is a second scope. Finding "default"
    // shows that the first account's choice does not leak into it, and going back shows that the
    // choice was kept.
    sounds.setScope(AccountSoundSettings::scope(configuration));
    EXPECT_EQ(sounds.choice(SoundSlot::sent), "default");
    sounds.setScope(scope);
    EXPECT_EQ(sounds.choice(SoundSlot::sent), "message-drop.wav");
}
