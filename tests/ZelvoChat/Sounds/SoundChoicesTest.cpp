/*
 * Checks the tables that tie each sound slot to its key, title, default and offered sounds, and
 * the JSON forms of the catalogue and of a stored choice. Tests that pass a small or empty
 * catalogue by hand isolate the filtering rules, while calls that leave it out go against the
 * shipped sounds. Keys and file names match exactly, and one bad entry empties a decoded
 * catalogue. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Stickers/OptionalArtwork.h"

#include <QFile>

#include <algorithm>

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"
#include "ZelvoChat/Sounds/SoundPreset.h"

#include "support/QtPrinters.h"

using namespace zelvo;
using Group = SoundPreset::Group;

namespace {

// Keeps the order of the options, so comparing the result checks position and count as well as
// membership.
std::vector<QString> ids(const std::vector<SoundOption>& options)
{
    std::vector<QString> out;
    for (const auto& option : options)
        out.push_back(option.id);
    return out;
}

bool lists(const std::vector<SoundOption>& options, const QString& id)
{
    const auto all = ids(options);
    return std::find(all.begin(), all.end(), id) != all.end();
}

// Each preset gets the same title, so tests tell them apart by file. Without a duration it stands
// for a catalogue entry of unknown length.
SoundPreset preset(const char* file, Group group, std::optional<double> duration = std::nullopt)
{
    return {QString::fromLatin1(file), QStringLiteral("Titre"), group, duration};
}

} // namespace

TEST(SoundChoicesTest, SlotKeysAreExactAndInTableOrder)
{
    // A slot added to the table changes this count, so the number is updated along with it.
    ASSERT_EQ(allSoundSlots().size(), 26u);
    for (std::size_t i = 0; i < allSoundSlots().size(); ++i) {
        const SoundSlot slot = allSoundSlots()[i];
        // The enum value doubles as the index in the table: the slot at position 3 has the value
        // 3. A slot inserted at different places in the two fails here.
        EXPECT_EQ(static_cast<std::size_t>(slot), i);
        // The way back also proves the keys distinct: if two slots shared one, one of them would
        // come back as the other.
        EXPECT_EQ(soundSlotFromRawValue(rawValue(slot)), slot);
    }
    // Near misses of real keys: the lookup neither trims spaces nor folds case.
    for (const char* text : {"Notification", " notification", "notification ", "reactionlaugh", ""})
        EXPECT_EQ(soundSlotFromRawValue(QString::fromLatin1(text)), std::nullopt) << text;
    EXPECT_EQ(rawValue(SoundSlot::stoppedSharing), "stoppedSharing");
    EXPECT_EQ(title(SoundSlot::replyClick), "Clic pour répondre sur cet ordinateur");
    EXPECT_EQ(title(SoundSlot::reactionHeart), "❤️ Cœur");
    EXPECT_EQ(defaultChoice(SoundSlot::reactionLaugh), "random-laugh");
    // "inherit" makes a single reaction follow the general reaction sound; the laugh has a default
    // of its own.
    EXPECT_EQ(defaultChoice(SoundSlot::reactionHeart), "inherit");
    // In seconds. The clip editor opens with this length when the file is longer: a 60 s file for
    // the waiting slot starts at 24.
    EXPECT_EQ(defaultClipLength(SoundSlot::waiting), 24);
    EXPECT_EQ(defaultClipLength(SoundSlot::sent), 3);
}

TEST(SoundChoicesTest, TheCatalogueDecodesWholeOrNotAtAll)
{
    EXPECT_EQ(SoundPreset::decode(R"([{"file":"a.wav","title":"A","group":"call","duration":6}])"),
              (std::vector{SoundPreset{"a.wav", "A", Group::call, 6.0}}));
    EXPECT_EQ(SoundPreset::decode(R"([{"file":"a.wav","title":"A","group":"call"},
                                      {"file":"b.wav","title":"B","group":"jingles"}])"),
              std::vector<SoundPreset>{})
        << "one unknown group empties the catalogue";
    // A missing title and text that is not JSON end the same way, in an empty list, so a caller
    // cannot tell a broken catalogue from an empty one.
    EXPECT_EQ(SoundPreset::decode(R"([{"file":"a.wav","group":"all"}])"), std::vector<SoundPreset>{});
    EXPECT_EQ(SoundPreset::decode("pas du json"), std::vector<SoundPreset>{});
}

TEST(SoundChoicesTest, PresetsAreOfferedByGroupAndSlot)
{
    // Two entries are here for their file names, not only their groups: the general reaction
    // leaves out the melodic tone though its group is "all", and the reply click takes the
    // typewriter alone.
    const std::vector<SoundPreset> catalogue{
        preset("laugh.wav", Group::laughter),
        preset("wait.wav", Group::waiting),
        preset("note.wav", Group::notifications),
        preset("fx.wav", Group::effects),
        preset("end.wav", Group::ended),
        preset("ring.wav", Group::call, 4.9),
        preset("ring5.wav", Group::call, 5.0),
        preset("ringless.wav", Group::call),
        preset("everywhere.wav", Group::all),
        preset("notification-click-melodic-tone.wav", Group::all),
        preset("notification-typewriter.wav", Group::notifications),
    };
    struct Case {
        SoundSlot slot;
        std::vector<QString> offered;
    };
    // The expected files stand in catalogue order, since presets() filters without sorting. The
    // group "all" does not reach every slot: the ended call gets its own group only, and the heart
    // only the notifications.
    const Case cases[] = {
        {SoundSlot::reactionLaugh, {"laugh.wav", "note.wav", "notification-typewriter.wav"}},
        {SoundSlot::waiting, {"wait.wav", "fx.wav", "everywhere.wav", "notification-click-melodic-tone.wav"}},
        {SoundSlot::notification,
         {"note.wav", "fx.wav", "everywhere.wav", "notification-click-melodic-tone.wav",
          "notification-typewriter.wav"}},
        {SoundSlot::reaction, {"note.wav", "fx.wav", "everywhere.wav", "notification-typewriter.wav"}},
        {SoundSlot::reactionHeart, {"note.wav", "notification-typewriter.wav"}},
        {SoundSlot::call,
         {"ring.wav", "ring5.wav", "ringless.wav", "everywhere.wav", "notification-click-melodic-tone.wav"}},
        {SoundSlot::ended, {"end.wav"}},
        {SoundSlot::replyClick, {"notification-typewriter.wav"}},
        {SoundSlot::callback, {}},
        {SoundSlot::settingsNavigation, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.slot).toStdString());
        std::vector<QString> files;
        for (const auto& p : SoundPreset::presets(c.slot, catalogue))
            files.push_back(p.file);
        EXPECT_EQ(files, c.offered);
    }

    // A ringtone under five seconds, or of unknown length, stays valid but is not in the menu.
    EXPECT_TRUE(lists(soundChoices(SoundSlot::call, catalogue), "ring.wav"));
    EXPECT_TRUE(lists(soundChoices(SoundSlot::call, catalogue), "ringless.wav"));
    // The bound is inclusive: 4.9 is out and 5.0 is in. everywhere.wav and the melodic tone, which
    // presets() gives the call, drop out too because they have no duration.
    EXPECT_EQ(ids(soundMenuChoices(SoundSlot::call, catalogue)), (std::vector<QString>{"default", "ring5.wav"}));
    EXPECT_EQ(ids(soundMenuChoices(SoundSlot::call, {})), std::vector<QString>{"default"});
    // With an empty catalogue only the built-in options remain, so the first, last and fifth
    // positions checked here are fixed by the slot's own table.
    EXPECT_EQ(soundChoices(SoundSlot::reactionThumbsUp, {}).front(),
              (SoundOption{"inherit", "Son général des réactions"}));
    EXPECT_EQ(ids(soundChoices(SoundSlot::reactionLaugh, {})).back(), "random-laugh");
    EXPECT_EQ(soundChoices(SoundSlot::callback, {})[4], (SoundOption{"callback-saut-retro.wav", "Saut rétro"}));
    EXPECT_EQ(soundChoices(SoundSlot::replyClick, {}).front(), (SoundOption{"default", "Clic clavier"}));
}

TEST(SoundChoicesTest, ChoicesAreCheckedAgainstTheTableAndNeverBecomePaths)
{
    struct Case {
        SoundSlot slot;
        const char* choice;
        bool known;
    };
    // A choice is judged per slot: message-drop.wav is known for a sent message but not for the
    // callback, and "inherit" for a single reaction but not for the general one, which has nothing
    // above it.
    const Case cases[] = {
        {SoundSlot::sent, "message-drop.wav", true},       {SoundSlot::sent, "silent", true},
        {SoundSlot::sent, "call-soft.wav", false},         {SoundSlot::callback, "message-drop.wav", false},
        {SoundSlot::call, "call-soft.wav", true},          {SoundSlot::sent, "../../etc/passwd", false},
        {SoundSlot::sent, "/tmp/message-drop.wav", false}, {SoundSlot::reaction, "inherit", false},
        {SoundSlot::reactionCry, "inherit", true},         {SoundSlot::sent, "Message-drop.wav", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isKnownChoice(c.slot, QString::fromLatin1(c.choice), {}), c.known) << c.choice;

    // Folder parts, a resource prefix, another extension and a missing one each give no path, even
    // around the name of a real sound.
    for (const char* name : {"../CallEffects/message-drop.wav", "/etc/passwd", "presets.json", "message-drop",
                             ":/ZelvoChat/CallEffects/message-drop.wav", ""})
        EXPECT_EQ(SoundPreset::localPath(QString::fromLatin1(name)), std::nullopt) << name;
}

TEST(SoundChoicesTest, EveryNamedSoundShipsAsAPlayableWave)
{
    // The shipped catalogue, every built-in file, every option of every slot and the laugh pool.
    const auto& catalogue = SoundPreset::all();
    // A catalogue with one bad entry decodes to nothing, and the loops below would then pass
    // without checking a single preset.
    ASSERT_FALSE(catalogue.empty());
    std::vector<QString> names = builtInSoundFiles();
    for (const SoundSlot slot : allSoundSlots()) {
        names.push_back(builtInFile(slot));
        // Identifiers without the extension, such as "default" or "silent", name no file.
        for (const auto& option : soundChoices(slot))
            if (option.id.endsWith(QLatin1String(".wav"))) names.push_back(option.id);
    }
    // A catalogue sound that does not ship is one the artwork catalogue offers, by its file name
    // (the relay program serves every such file: OptionalArtworkTest).
    const auto media = zelvo::OptionalArtwork::shippedMobileCatalog();
    ASSERT_TRUE(media);
    std::size_t downloadable = 0;
    for (const auto& p : catalogue) {
        // A missing duration counts as 0 and fails: a ringtone of unknown length would be left out
        // of the menu.
        if (p.group == Group::call) EXPECT_GE(p.duration.value_or(0), 5) << p.file.toStdString();
        names.push_back(p.file);
        if (QFile::exists(soundResourceFolder + p.file)) continue;
        EXPECT_TRUE(media->sounds.contains(p.file)) << p.file.toStdString();
        ++downloadable;
    }
    // At least one sound must come from the artwork catalogue, or the download branch above would
    // have checked nothing.
    EXPECT_GT(downloadable, 0u);
    for (const QString& name : names) {
        // A downloadable sound has no local file to decode. A name found in neither place is not
        // skipped; it goes on and fails below.
        if (!QFile::exists(soundResourceFolder + name) && media->sounds.contains(name)) continue;
        SCOPED_TRACE(name.toStdString());
        const auto path = SoundPreset::localPath(name);
        ASSERT_TRUE(path);
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto wave = decodeWave(file.readAll());
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->format.sampleFormat(), QAudioFormat::Int16);
    }
    // A random pick needs two laughs or more to vary.
    EXPECT_GE(SoundPreset::laughPool().size(), 2u);
    EXPECT_TRUE(lists(soundMenuChoices(SoundSlot::call), "call-marimba.wav"));
}

TEST(SoundChoicesTest, ARecordKeepsOnlyTheFieldsItHas)
{
    // The unknown key is ignored and the absent fields stay empty. Encoding then writes neither,
    // so "extra" does not survive a round trip.
    const auto bare = parlume::decodeJson<SoundChoice>(R"({"choice":"message-drop.wav","extra":1})");
    EXPECT_EQ(bare, (SoundChoice{"message-drop.wav", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(parlume::encodeJson(bare), R"({"choice":"message-drop.wav"})");
    // All four fields are set, the raw bytes included, and must come back equal from the JSON
    // text.
    const SoundChoice custom{"custom", QStringLiteral("Mon riddim"), QByteArray("RIFF"),
                             QStringLiteral("random-laugh")};
    EXPECT_EQ(parlume::decodeJson<SoundChoice>(parlume::encodeJson(custom)), custom);
}
