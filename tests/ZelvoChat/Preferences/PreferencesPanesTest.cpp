// The preferences window's own models without a window: the twelve categories and the navigation
// sound, the appearance pane's theme and per-palette colours, the quiet hours' minutes, the cover
// traffic's schedule, and the call devices: their order, the merge of both listings, the picker
// rows of an unplugged choice, names of one's own and the two-second refresh on the injected clock;
// the microphone test's meter and verdict; the way the password vault is opened.

#include <gtest/gtest.h>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Preferences/AppearancePreferences.h"
#include "ZelvoChat/Preferences/CallDevicePreferences.h"
#include "ZelvoChat/Preferences/MicrophoneTestControls.h"
#include "ZelvoChat/Preferences/NotificationTestAlert.h"
#include "ZelvoChat/Preferences/PasswordVaultShortcut.h"
#include "ZelvoChat/Preferences/PreferencesCategories.h"
#include "ZelvoChat/Preferences/QuietHoursPreferences.h"

#include <QMutex>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include <cmath>

#include <memory>

#include "support/MemoryNotificationCenter.h"
#include "support/QmlWindow.h"
#include "support/QtWarnings.h"
#include "support/TaskRunner.h"

using namespace zelvo;
using parlume::ManualClock;
using parlume::NotificationQuietHours;
using parlume::SettingsStore;
using parlume::testing::processEventsUntil;
using parlume::testing::runTask;

namespace {

// A settings file of the test's own.
struct TestStore {
    // Member order matters: the folder is built first because the store's path comes from it, and
    // it is destroyed last, so the store is gone before the directory is removed.
    QTemporaryDir folder;
    SettingsStore store{folder.filePath(QStringLiteral("settings.json"))};
};

// Reduces a device list to its names, in order, so that one comparison checks both content and
// sorting.
QStringList names(const std::vector<DeviceChoice>& choices)
{
    QStringList out;
    for (const DeviceChoice& choice : choices)
        out << choice.name;
    return out;
}

// The same reduction to ids, which tell apart devices whose names compare as equal and so show
// whether a sort kept their order.
QStringList ids(const std::vector<DeviceChoice>& choices)
{
    QStringList out;
    for (const DeviceChoice& choice : choices)
        out << choice.id;
    return out;
}

} // namespace

TEST(PreferencesCategoriesTest, TwelveRowsInTheirOrderEachClickPlaysTheNavigationSound)
{
    // The callback given to the model stands in for the sound player, so the counter grows by one
    // for each sound asked for.
    int sounds = 0;
    PreferencesCategories categories([&] { ++sounds; });
    const QStringList expected{"Profil",
                               "Compte et appareils",
                               "Gestion des amis",
                               "Apparence",
                               "Conversations",
                               "Paramètres des appels",
                               "Confidentialité et sécurité",
                               "Mots de passe",
                               "ZelvoBeat",
                               "Notifications",
                               "Autorisations",
                               "À propos"};
    EXPECT_EQ(categories.titles(), expected);
    EXPECT_EQ(categories.symbols().size(), 12);
    EXPECT_EQ(categories.symbols().front(), QStringLiteral("person.crop.circle"));
    // Each category must survive the trip to its raw text and back. Two categories sharing a raw
    // text would fail here, because one of them would come back as the other.
    for (PreferencesCategory category : allPreferencesCategories)
        EXPECT_EQ(preferencesCategoryFromRawValue(rawValue(category)), category);
    EXPECT_FALSE(preferencesCategoryFromRawValue(QStringLiteral("profil")));
    EXPECT_FALSE(preferencesCategoryFromRawValue(QString()));

    // Nothing chosen yet: the profile.
    EXPECT_EQ(categories.currentTitle(), QStringLiteral("Profil"));
    EXPECT_EQ(categories.currentIndex(), 0);

    // Signals are counted apart from sounds because the two differ: a click on the current row
    // plays the sound but emits no change.
    int changes = 0;
    QObject::connect(&categories, &PreferencesCategories::currentChanged, [&] { ++changes; });
    // Rows count from zero, so 3 is the fourth title, "Apparence".
    categories.select(3);
    EXPECT_EQ(categories.currentTitle(), QStringLiteral("Apparence"));
    EXPECT_EQ(sounds, 1);
    // The row already shown plays again and changes nothing.
    categories.select(3);
    EXPECT_EQ(sounds, 2);
    EXPECT_EQ(changes, 1);
    // Rows that do not exist: no sound, no change.
    categories.select(12);
    // With twelve rows the valid indexes run from 0 to 11, so 12 is the first one past the end and
    // -1 the last one before the start. Both leave row 3 selected.
    categories.select(-1);
    EXPECT_EQ(sounds, 2);
    EXPECT_EQ(categories.currentIndex(), 3);
}

TEST(AppearancePreferencesTest, APickWritesOnlyTheEditedPalettesOverride)
{
    TestStore file;
    SettingsStore& store = file.store;
    // The model receives a callback, not a value. The lambda captures this variable by reference,
    // so changing it later is seen by the model as the window changing its appearance.
    bool windowDark = true;
    AppearancePreferences appearance(store, [&] { return windowDark; });

    // Nothing stored: the default colours in both palettes, nothing to reset.
    EXPECT_EQ(appearance.paletteIndex(), 1) << "the window is dark: its palette is edited first";
    EXPECT_EQ(appearance.fill(), QColor(0x00, 0x7C, 0xE8));
    EXPECT_EQ(appearance.ink(), QColor(Qt::white));
    EXPECT_FALSE(appearance.canReset());

    // The red is given an opacity of 0.3 to show that the stored number holds three colour
    // channels and no alpha: the result is 0xFF0000, as for an opaque red.
    appearance.pickFill(QColor::fromRgbF(1, 0, 0, 0.3));
    EXPECT_EQ(store.value(QStringLiteral("chat.outgoingBubbleColor.dark"), 0), 0xFF0000) << "opacity is dropped";
    // A pick touches one key, that of the palette being edited. Writing the light key or the key
    // without a suffix would change the other palette too.
    EXPECT_FALSE(store.contains(QStringLiteral("chat.outgoingBubbleColor.light")));
    EXPECT_FALSE(store.contains(QStringLiteral("chat.outgoingBubbleColor")));
    EXPECT_TRUE(appearance.canReset());

    // The user's choice of palette stays when the window changes.
    windowDark = false;
    EXPECT_EQ(appearance.paletteIndex(), 1);
    appearance.setPaletteIndex(0);
    // The light palette has no override and there is no base colour to fall back on, so it still
    // shows the default although the dark one is now red.
    EXPECT_EQ(appearance.fill(), QColor(0x00, 0x7C, 0xE8));
    EXPECT_FALSE(appearance.canReset());
}

TEST(AppearancePreferencesTest, AnOldBaseColourShowsInBothUntilAPaletteIsReset)
{
    TestStore file;
    SettingsStore& store = file.store;
    // The key without a suffix is the base colour. A palette with no override of its own reads it
    // before falling back to the built-in default, so 0x336699 shows in both.
    store.setValue(QStringLiteral("chat.outgoingBubbleColor"), 0x336699);
    AppearancePreferences appearance(store, [] { return false; });
    EXPECT_EQ(appearance.fill(), QColor(0x33, 0x66, 0x99));
    appearance.setPaletteIndex(1);
    EXPECT_EQ(appearance.fill(), QColor(0x33, 0x66, 0x99));

    appearance.setPaletteIndex(0);
    // A reset is offered although the light palette has no override: the colour it shows comes
    // from the base and differs from the default.
    ASSERT_TRUE(appearance.canReset());
    // The reset writes the defaults as overrides instead of removing keys. Removing the light
    // override would let the base colour show through again, and the palette would still read
    // 0x336699.
    appearance.reset();
    EXPECT_EQ(appearance.fill(), QColor(0x00, 0x7C, 0xE8));
    EXPECT_FALSE(appearance.canReset());
    // The overrides are written; the old base colour stays for the dark palette.
    EXPECT_EQ(store.value(QStringLiteral("chat.outgoingBubbleColor.light"), 0), 0x007CE8);
    EXPECT_EQ(store.value(QStringLiteral("chat.bubbleTextColor.light"), 0), 0xFFFFFF);
    EXPECT_EQ(store.value(QStringLiteral("chat.outgoingBubbleColor"), 0), 0x336699);
    // The dark palette still has no override, so it keeps reading the base colour. Deleting the
    // base during the light palette's reset would change this one without the user asking.
    appearance.setPaletteIndex(1);
    EXPECT_EQ(appearance.fill(), QColor(0x33, 0x66, 0x99));
}

TEST(AppearancePreferencesTest, ThemeIsStoredAsItsRawText)
{
    TestStore file;
    SettingsStore& store = file.store;
    AppearancePreferences appearance(store, [] { return false; });
    // The position in this list is the theme index: 0 follows the device, 1 is light and 2 is
    // dark.
    EXPECT_EQ(appearance.themeTitles(), (QStringList{"Réglage de l’appareil", "Clair", "Sombre"}));
    EXPECT_EQ(appearance.themeIndex(), 0);
    appearance.setThemeIndex(2);
    EXPECT_EQ(store.value(ChatAppearance::themeKey, QString()), QStringLiteral("dark"));
    // An index past the last title is ignored, so the earlier "dark" stays stored.
    appearance.setThemeIndex(7);
    EXPECT_EQ(store.value(ChatAppearance::themeKey, QString()), QStringLiteral("dark"));
    store.setValue(ChatAppearance::themeKey, QStringLiteral("sepia"));
    EXPECT_EQ(appearance.themeIndex(), 0) << "an unknown theme reads as the device's setting";
}

TEST(AppearancePreferencesTest, ColoursPackEachChannelRoundedAndClamped)
{
    // Channels are given on a scale from 0 to 1, and the expected value packs them as 0xRRGGBB.
    struct Case {
        const char* what;
        double red, green, blue;
        int packed;
    };
    // Each channel is clamped, multiplied by 255 and rounded. 0.5 gives 127.5, which rounds up to
    // 128 or 0x80; 0.2 gives 51 or 0x33; 1.4 is held at 0xFF and -0.2 at 0. A channel that is not
    // a number counts as 0, so the other two still come through.
    const Case cases[] = {
        {"pure red", 1, 0, 0, 0xFF0000},
        {"a 0.5 grey", 0.5, 0.5, 0.5, 0x808080},
        {"beyond the range", 1.4, -0.2, 0.2, 0xFF0033},
        {"not a number", std::nan(""), 0, 1, 0x0000FF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(packedRGB(c.red, c.green, c.blue), c.packed) << c.what;
}

TEST(QuietHoursPreferencesTest, TimesAreMinutesOfTheDay)
{
    TestStore file;
    SettingsStore& store = file.store;
    // The zone is passed in by name so that the conversions between minutes and dates do not
    // depend on the zone of the machine running the test.
    const QTimeZone zone("Europe/Paris");
    QuietHoursPreferences quiet(store, zone);
    // Nothing stored: on, from 00:00 to 06:00, with the explanation.
    EXPECT_TRUE(quiet.enabled());
    EXPECT_EQ(quiet.startText(), QStringLiteral("00:00"));
    EXPECT_EQ(quiet.endText(), QStringLiteral("06:00"));
    const QString explanation = QStringLiteral(
        "Pendant cette plage, les notifications sont livrées en silence. Les appels entrants gardent leur sonnerie.");
    EXPECT_EQ(quiet.footer(), explanation);

    EXPECT_TRUE(quiet.setStartText(QStringLiteral("22:30")));
    // Times are stored as minutes since midnight: 22 × 60 + 30 = 1350.
    EXPECT_EQ(store.value(NotificationQuietHours::startKey, std::int64_t(0)), 1350);
    // The setter returns false for an hour that does not exist and for a field left without
    // digits, and neither attempt reaches the store.
    EXPECT_FALSE(quiet.setEndText(QStringLiteral("25:10")));
    EXPECT_FALSE(quiet.setEndText(QStringLiteral("  :  ")));
    // The fallback of -1 is no valid minute, so getting it back proves that the key was never
    // written.
    EXPECT_EQ(store.value(NotificationQuietHours::endKey, std::int64_t(-1)), -1) << "a refused time stores nothing";

    // The start is already 22:30, so this makes both ends equal. The time is accepted and stored,
    // and the footer is what tells the user that the range has no length.
    EXPECT_TRUE(quiet.setEndText(QStringLiteral("22:30")));
    EXPECT_EQ(quiet.footer(), QStringLiteral("Choisis deux heures différentes pour activer le silence."));
    // The warning about equal times matters while quiet hours are on. Once they are off the
    // ordinary explanation returns, although the two times are still equal.
    quiet.setEnabled(false);
    EXPECT_EQ(quiet.footer(), explanation);

    // A minute out of range shows midnight; the date part of a pick is never kept.
    store.setValue(NotificationQuietHours::startKey, 1440);
    // A day has the minutes 0 to 1439, so the stored 1440 is the first one out of range.
    EXPECT_EQ(quiet.startText(), QStringLiteral("00:00"));
    // 7 × 60 + 5 = 425, whatever the date. The next check goes the other way and looks at the time
    // alone, since the date of the result carries no meaning.
    EXPECT_EQ(quietHoursMinutes(QDateTime(QDate(2031, 7, 2), QTime(7, 5), zone), zone), 425);
    EXPECT_EQ(quietHoursDate(425, zone).time(), QTime(7, 5));
}

TEST(TrafficCoverSettingsTest, MondayToFridayNineToSixUntilChosenOtherwise)
{
    TestStore file;
    SettingsStore& store = file.store;
    const QTimeZone zone("Europe/Paris");
    TrafficCoverSettings cover(store, zone);
    EXPECT_EQ(cover.dayTitles(),
              (QStringList{"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"}));
    // The days are a bit mask with Sunday at bit 0, Monday at bit 1 and so on to Saturday at bit
    // 6. Monday to Friday is 2 + 4 + 8 + 16 + 32 = 62.
    EXPECT_EQ(cover.weekdays(), 62);
    // Rows follow the displayed week, not the bits: here row 0 is Monday (bit 1) and row 6 is
    // Sunday (bit 0).
    EXPECT_EQ(cover.days(), (QList<bool>{true, true, true, true, true, false, false}));
    EXPECT_EQ(cover.startText(), QStringLiteral("09:00"));
    EXPECT_EQ(cover.endText(), QStringLiteral("18:00"));
    EXPECT_EQ(cover.rangeNote(), QString());

    // A case switches one row and gives the whole mask expected in the store afterwards.
    struct Case {
        const char* what;
        int row;
        bool on;
        std::int64_t stored;
    };
    // Each case starts where the one before left.
    const Case cases[] = {
        {"Sunday in: bit 0", 6, true, 63},      {"Monday out: bit 1", 0, false, 61},
        {"Saturday in: bit 6", 5, true, 125},   {"a day already in", 5, true, 125},
        {"a row that is no day", 7, true, 125},
    };
    // Starting from 62, Sunday adds 1 to make 63, removing Monday takes 2 off to make 61, and
    // Saturday adds 64 to make 125. Setting Saturday again changes nothing, and neither does row
    // 7, since rows end at 6.
    for (const Case& c : cases) {
        cover.setDay(c.row, c.on);
        EXPECT_EQ(store.value(TrafficCoverSettings::weekdaysKey, std::int64_t(-1)), c.stored) << c.what;
    }

    // Bits beyond the seven days' are no day and stay as stored through an edit.
    store.setValue(TrafficCoverSettings::weekdaysKey, std::int64_t(190));
    // 190 is 128 + 62: Monday to Friday plus bit 7, which belongs to no day. The rows therefore
    // read as they do for 62.
    EXPECT_EQ(cover.days(), (QList<bool>{true, true, true, true, true, false, false}));
    // An edit sets or clears its own bit in the stored number and does not rebuild the mask from
    // the seven rows. Saturday gives 190 + 64 = 254, and dropping Monday gives 252, with bit 7
    // still present in both.
    cover.setDay(5, true);
    EXPECT_EQ(store.value(TrafficCoverSettings::weekdaysKey, std::int64_t(0)), 254);
    cover.setDay(0, false);
    EXPECT_EQ(store.value(TrafficCoverSettings::weekdaysKey, std::int64_t(0)), 252);

    // A week that starts on Sunday lists it first; each day keeps its bit.
    TrafficCoverSettings sundayFirst(store, zone, QLocale(QLocale::French, QLocale::Canada));
    // French as used in Canada starts its week on Sunday, so the rows shift by one against the
    // first model while both read the same stored mask.
    EXPECT_EQ(sundayFirst.dayTitles().front(), QStringLiteral("Dimanche"));
    EXPECT_EQ(sundayFirst.dayTitles().back(), QStringLiteral("Samedi"));
    // The stored 252 has bits 2 to 7 set. Sunday (bit 0) and Monday (bit 1) are off, and Tuesday
    // to Saturday are on.
    EXPECT_EQ(sundayFirst.days(), (QList<bool>{false, false, true, true, true, true, true}));
    // Row 0 is now Sunday, so this adds bit 0 and gives 253. Using the row number with a
    // Monday-first order would have set Monday's bit instead.
    sundayFirst.setDay(0, true);
    EXPECT_EQ(store.value(TrafficCoverSettings::weekdaysKey, std::int64_t(0)), 253);

    // The note depends on how the two times compare: equal times get one text, an end earlier than
    // the start means the range runs into the next day, and an end later than the start needs no
    // note.
    const struct {
        const char* start;
        const char* end;
        QString note;
    } ranges[] = {
        {"07:45", "07:45", TrafficCoverSettings::sameTimesText},
        {"22:00", "06:00", TrafficCoverSettings::nextDayText},
        {"00:00", "23:59", QString()},
    };
    for (const auto& r : ranges) {
        EXPECT_TRUE(cover.setStartText(QString::fromLatin1(r.start)));
        EXPECT_TRUE(cover.setEndText(QString::fromLatin1(r.end)));
        EXPECT_EQ(cover.rangeNote(), r.note) << r.start << " to " << r.end;
    }
    // The last range left the start at 00:00, which is stored as 0. The fallback of -1 tells that
    // apart from a key that was never written.
    EXPECT_EQ(store.value(TrafficCoverSettings::startKey, std::int64_t(-1)), 0);
    EXPECT_TRUE(cover.setEndText(QStringLiteral("23:30")));
    // 23 × 60 + 30 = 1410. The refused 24:00 that follows must leave this number in place.
    EXPECT_EQ(store.value(TrafficCoverSettings::endKey, std::int64_t(0)), 1410);
    EXPECT_FALSE(cover.setEndText(QStringLiteral("24:00")));
    EXPECT_EQ(store.value(TrafficCoverSettings::endKey, std::int64_t(0)), 1410);
    // A minute out of the day reads sensibly.
    store.setValue(TrafficCoverSettings::endKey, std::int64_t(5000));
    // 5000 lies beyond the last minute of a day, 1439, and is shown as midnight; it is not wrapped
    // around into some other time.
    EXPECT_EQ(cover.endText(), QStringLiteral("00:00"));
}

TEST(CallDeviceListsTest, DevicesSortByNameWithNumbersByValue)
{
    // The ids follow the order of insertion, and three of the names differ in nothing but case or
    // a leading zero. This makes the order of ties visible after the sort.
    std::vector<DeviceChoice> choices{{"a", "Micro 10"}, {"b", "micro 2"},  {"c", "Casque"},
                                      {"d", "Micro 2"},  {"e", "Micro 02"}, {"f", "Micro"}};
    // Case is ignored and digits compare as numbers, so 2 comes before 10 where a plain text sort
    // would put "10" first. "micro 2", "Micro 2" and "Micro 02" all compare equal and stay in the
    // order b, d, e, which requires a stable sort.
    sortDeviceChoicesByName(choices);
    EXPECT_EQ(names(choices), (QStringList{"Casque", "Micro", "micro 2", "Micro 2", "Micro 02", "Micro 10"}));
    EXPECT_EQ(ids(choices), (QStringList{"c", "f", "b", "d", "e", "a"})) << "equal names keep their order";
}

TEST(CallDeviceListsTest, MergingKeepsEachDeviceOnceAndNeverTheDefaultEntry)
{
    const std::vector<SoundServerDevice> headset{{"usb-headset", "Casque USB"}};
    // The two lists are what the sound server and the call engine each report. The `engineDefault`
    // field is the id of the engine's entry to leave out of the result.
    struct Case {
        const char* what;
        std::vector<SoundServerDevice> system;
        std::vector<SoundServerDevice> engine;
        QString engineDefault;
        QStringList ids;
    };
    // Devices are matched by id, not by name. The merged list is then sorted by name, which is why
    // "bt" (Bluetooth) comes before "usb-headset" (Casque USB) although the server's list is
    // passed first.
    const Case cases[] = {
        {"a headset lists in the direction it was asked for", headset, {}, {}, {"usb-headset"}},
        {"an engine duplicate",
         headset,
         {{"usb-headset", "Casque (moteur)"}, {"bt", "Bluetooth"}},
         {},
         {"bt", "usb-headset"}},
        {"the engine's default entry", {}, {{"default", "Par défaut"}, {"bt", "Bluetooth"}}, "default", {"bt"}},
        {"nothing at all", {}, {}, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(mergedAudioDevices(c.system, c.engine, c.engineDefault)), c.ids) << c.what;
    // When both listings know an id, the entry from the first argument is kept with its name, and
    // the engine's wording for the same device is dropped.
    const auto kept = mergedAudioDevices(headset, {{"usb-headset", "Casque (moteur)"}}, {});
    EXPECT_EQ(names(kept), QStringList{"Casque USB"}) << "the server's name wins";
}

TEST(CallDeviceListsTest, AnUnpluggedChoiceKeepsItsRowAndOffersTheDefault)
{
    const std::vector<DeviceChoice> devices{{"a", "Micro A"}};
    using Rows = std::vector<DevicePickerRow>;
    // A picker row is a title and the device id it stores. An empty id stands for the default
    // device, so choosing that row means having no device of one's own.
    EXPECT_EQ(callDevicePickerOptions(false, {}, devices), (Rows{{"Par défaut", ""}, {"Micro A", "a"}}));
    // Having chosen nothing is never a disconnection. A choice counts as disconnected when it has
    // an id and that id is not in the list.
    EXPECT_FALSE(isDisconnectedDevice({}, devices));
    EXPECT_FALSE(isDisconnectedDevice("a", devices));
    EXPECT_TRUE(isDisconnectedDevice("gone", devices));
    // This function cannot tell an empty machine from one not listed yet, so it reports a missing
    // device in both cases. The preferences model has to avoid asking before its first pass.
    EXPECT_TRUE(isDisconnectedDevice("gone", {}));
    // The first row carries the missing id, so the picker still has a row for the stored value and
    // keeps it. The default then needs a row of its own, added last with the empty id; without it
    // the user could not give up the missing device.
    EXPECT_EQ(callDevicePickerOptions(true, "gone", devices),
              (Rows{{"Par défaut · périphérique déconnecté", "gone"},
                    {"Micro A", "a"},
                    {"Toujours utiliser le périphérique par défaut", ""}}));
}

TEST(CallDeviceListsTest, NamesOfOnesOwnAreTrimmedKeptApartPerKindAndRemovable)
{
    TestStore file;
    SettingsStore& store = file.store;
    const auto audio = CallDeviceMedia::audio;
    const auto video = CallDeviceMedia::video;
    // Blanks at both ends are removed, the line break included; the spaces between the words stay.
    setCallDeviceCustomName(store, QStringLiteral("  Micro du bureau \n"), "dev", audio);
    // The second argument is the name the system gives the device. It is what comes back when the
    // user has stored no usable name for this id and kind.
    EXPECT_EQ(callDeviceDisplayName(store, "Système", "dev", audio), QStringLiteral("Micro du bureau"));
    EXPECT_EQ(callDeviceDisplayName(store, "Webcam", "dev", video), QStringLiteral("Webcam"))
        << "a camera sharing the id keeps its own name";
    // A name longer than 64 characters is cut on saving, so 70 become 64.
    setCallDeviceCustomName(store, QString(70, QChar('x')), "dev", video);
    EXPECT_EQ(callDeviceDisplayName(store, "Webcam", "dev", video).size(), 64);
    // The cut counts what the user sees: an emoji of eight code units at the 64th place is kept
    // whole, one past it goes whole.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // The family emoji is three emoji of two code units each, held together by two joiners: eight
    // code units that the user sees as one character. After 63 letters the first family is the
    // 64th character and stays; the second would be the 65th and goes. Cutting at 64 code units
    // would have split the first one.
    setCallDeviceCustomName(store, QString(63, QChar('x')) + family + family, "dev", video);
    EXPECT_EQ(callDeviceDisplayName(store, "Webcam", "dev", video), QString(63, QChar('x')) + family);
    // Saving a name made of blanks removes the stored one, so the system's name returns.
    setCallDeviceCustomName(store, QStringLiteral("   "), "dev", audio);
    EXPECT_EQ(callDeviceDisplayName(store, "Système", "dev", audio), QStringLiteral("Système"));
    // An empty id means the default device, which is not a device that can carry a name; nothing
    // is kept for it.
    setCallDeviceCustomName(store, QStringLiteral("Nom"), QString(), audio);
    EXPECT_EQ(callDeviceDisplayName(store, "Système", QString(), audio), QStringLiteral("Système"));
    // A name table that is not an object, or a name that is not a text, reads as none.
    store.setValue(QStringLiteral("call.microphoneNames"), QStringLiteral("abîmé"));
    EXPECT_EQ(callDeviceDisplayName(store, "Système", "dev", audio), QStringLiteral("Système"));
    // The table is now a proper object, but its entry is a number. The settings file can hold any
    // JSON, so each level is checked before it is used as text.
    store.setValue(QStringLiteral("call.microphoneNames"), parlume::Json{{"dev", 3}});
    EXPECT_EQ(callDeviceDisplayName(store, "Système", "dev", audio), QStringLiteral("Système"));
}

namespace {

// What the sound server and the camera monitor answer, changed by the test between passes.
struct MachineDevices {
    // The model lists devices away from the main thread while the test changes them on it, so the
    // mutex covers both sides. It is mutable so that reading could lock it even through a const
    // object.
    mutable QMutex mutex;
    SoundServerDevices audio;
    std::vector<CameraDevice> cameras;

    // Both callbacks hold a pointer to this object, so it must outlive the model that receives
    // them; the tests declare it first for that reason. Each callback returns a copy made under
    // the lock, so a pass works on one consistent answer.
    CallDevicePreferences::Sources sources()
    {
        return {.audio =
                    [this] {
                        QMutexLocker lock(&mutex);
                        return audio;
                    },
                .cameras =
                    [this] {
                        QMutexLocker lock(&mutex);
                        return cameras;
                    }};
    }
    // Replaces the whole audio answer at once. Fields left out of the argument become empty, so a
    // call that names no outputs also takes the outputs away.
    void set(SoundServerDevices devices)
    {
        QMutexLocker lock(&mutex);
        audio = std::move(devices);
    }
};

} // namespace

TEST(CallDevicePreferencesTest, AnUnpluggedMicrophoneShowsDisconnectedUntilTheNextPassFindsItBack)
{
    TestStore file;
    SettingsStore& store = file.store;
    ManualClock clock;
    MachineDevices machine;
    const SoundServerDevice usb{"alsa_input.usb", "Micro USB"};
    const SoundServerDevice builtIn{"alsa_input.pci", "Micro interne"};
    machine.set(
        {.inputs = {usb, builtIn}, .outputs = {{"alsa_output.pci", "Haut-parleurs"}}, .defaultInput = builtIn.id});
    CallDevicePreferences devices(store, clock, machine.sources());

    // Before any pass: the default row alone, and nothing reads as unplugged.
    store.setValue(CallDevicePreferences::microphoneKey, usb.id);
    // The USB microphone is already stored but no listing has run. Calling it unplugged now would
    // show a wrong warning each time the pane opens.
    EXPECT_EQ(devices.microphoneTitles(), QStringList{"Par défaut"});

    // Becoming active starts the first pass at once; the clock has not been advanced yet.
    devices.setActive(true);
    ASSERT_TRUE(processEventsUntil([&] { return devices.microphoneTitles().size() == 3; }));
    EXPECT_EQ(devices.microphoneTitles(), (QStringList{"Par défaut", "Micro interne", "Micro USB"}));
    // Row 0 is the default, and the devices follow by name, so "Micro USB" comes after "Micro
    // interne" and sits at row 2 although the server listed it first.
    EXPECT_EQ(devices.microphoneIndex(), 2);
    EXPECT_EQ(devices.outputTitles(), (QStringList{"Par défaut", "Haut-parleurs"}));
    // This reports the server's default input, which is not the stored USB choice here.
    EXPECT_EQ(devices.microphoneInUse(), QStringLiteral("Micro interne"));
    EXPECT_EQ(devices.cameraNotice(), QStringLiteral("Aucune caméra détectée."));
    EXPECT_FALSE(devices.rename()->canRenameCamera());

    // Unplugged: the next pass, two seconds on, keeps the choice on the disconnected row.
    machine.set({.inputs = {builtIn}, .defaultInput = builtIn.id});
    // The refresh sleeps on the manual clock, so the next pass runs only when the test moves the
    // time by a full period.
    clock.advance(CallDevicePreferences::refreshPeriod);
    // The row count alone cannot show that the new pass has arrived: there are three rows before
    // and three after. The index moving from 2 to 0 tells them apart.
    ASSERT_TRUE(
        processEventsUntil([&] { return devices.microphoneTitles().size() == 3 && devices.microphoneIndex() == 0; }));
    EXPECT_EQ(devices.microphoneTitles(), (QStringList{"Par défaut · périphérique déconnecté", "Micro interne",
                                                       "Toujours utiliser le périphérique par défaut"}));
    EXPECT_FALSE(devices.rename()->canRenameMicrophone());
    // The new answer named no outputs, so the former speakers are gone and the default row stands
    // alone. No output had been chosen, so nothing is shown as disconnected.
    EXPECT_EQ(devices.outputTitles(), QStringList{"Par défaut"});

    // Plugged back in: the normal rows again.
    machine.set({.inputs = {usb, builtIn}, .defaultInput = builtIn.id});
    clock.advance(CallDevicePreferences::refreshPeriod);
    // The stored id was never cleared while the device was away, so its return is enough to select
    // it again without any action by the user.
    ASSERT_TRUE(processEventsUntil([&] { return devices.microphoneIndex() == 2; }));
    EXPECT_EQ(devices.microphoneTitles(), (QStringList{"Par défaut", "Micro interne", "Micro USB"}));

    // Unplugged again, "Toujours utiliser le périphérique par défaut" clears the choice.
    machine.set({.inputs = {builtIn}, .defaultInput = builtIn.id});
    clock.advance(CallDevicePreferences::refreshPeriod);
    ASSERT_TRUE(
        processEventsUntil([&] { return devices.microphoneTitles().size() == 3 && devices.microphoneIndex() == 0; }));
    // Row 2 is the extra last row, which has the empty id. Choosing row 0 instead would have kept
    // the missing device.
    devices.chooseMicrophone(2);
    // The fallback "?" separates a key stored as an empty text from a key that is absent; the
    // choice is written as empty.
    EXPECT_EQ(store.value(CallDevicePreferences::microphoneKey, QStringLiteral("?")), QString());
    // The rows are rebuilt from the last listing as soon as the choice changes, with no further
    // pass to wait for.
    EXPECT_EQ(devices.microphoneTitles(), (QStringList{"Par défaut", "Micro interne"}));

    // Hidden, the pane lists no more.
    devices.setActive(false);
    machine.set({.inputs = {usb, builtIn}, .defaultInput = builtIn.id});
    // Three periods pass and the event queue gets time to run, so a refresh still alive would have
    // had its chance. The USB microphone is back in the machine and would have made the count 3.
    clock.advance(CallDevicePreferences::refreshPeriod * 3);
    parlume::testing::drainEvents(20);
    EXPECT_EQ(devices.microphoneTitles().size(), 2);
}

// The call's device menu, as its microphone and camera buttons open it on a right click: the
// machine's devices under « Par défaut », sorted as a file manager sorts names, the stored one
// checked (none for an unplugged one), a choice stored for the running call, and a line saying
// when there is none.
TEST(CallDevicePreferencesTest, TheCallsDeviceMenusListTheMachinesDevicesAndStoreTheChoice)
{
    // `checked` and `chosen` are positions among the visible entries, with -1 for no check mark.
    // `storedAfter` is the id expected in the settings once the chosen entry has been triggered.
    struct Row {
        const char* name;
        bool camera;
        SoundServerDevices audio;
        std::vector<CameraDevice> cameras;
        QString stored;
        QStringList shown;
        int checked;
        int chosen;
        QString storedAfter;
    };
    const SoundServerDevice ten{"alsa_input.10", "Micro 10"};
    const SoundServerDevice nine{"alsa_input.9", "Micro 9"};
    const CameraDevice webcam{.id = QStringLiteral("usb-webcam"), .name = QStringLiteral("Webcam")};
    // Without a device the notice takes position 0 and the default moves to 1, which is why those
    // rows expect 1 as the checked entry. For the unplugged camera nothing is checked, and
    // choosing the default at position 0 clears the stored id.
    const std::vector<Row> rows{
        {"no microphone", false, {}, {}, {}, {"Aucun micro détecté", "Par défaut"}, 1, 1, {}},
        {"9 before 10, the stored one checked, the other chosen",
         false,
         {.inputs = {ten, nine}},
         {},
         ten.id,
         {"Par défaut", "Micro 9", "Micro 10"},
         2,
         1,
         nine.id},
        {"the checked one again writes nothing",
         false,
         {.inputs = {ten}},
         {},
         ten.id,
         {"Par défaut", "Micro 10"},
         1,
         1,
         ten.id},
        {"no camera", true, {}, {}, {}, {"Aucune caméra détectée", "Par défaut"}, 1, 1, {}},
        {"a camera chosen", true, {}, {webcam}, {}, {"Par défaut", "Webcam"}, 0, 1, webcam.id},
        {"an unplugged choice marks nothing, not even the default",
         true,
         {},
         {webcam},
         QStringLiteral("usb-unplugged"),
         {"Par défaut", "Webcam"},
         -1,
         0,
         {}},
    };
    // One engine serves all the rows. It is declared outside the loop so that it outlives each
    // window loaded from it.
    QQmlEngine engine;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        parlume::testing::QtWarnings warnings;
        TestStore file;
        ManualClock clock;
        MachineDevices machine;
        machine.set(row.audio);
        machine.cameras = row.cameras;
        const QString key = row.camera ? CallDevicePreferences::cameraKey : CallDevicePreferences::microphoneKey;
        // A row with no stored id leaves the key out entirely, as in a new settings file.
        if (!row.stored.isEmpty()) file.store.setValue(key, row.stored);
        CallDevicePreferences devices(file.store, clock, machine.sources());
        // The model and the kind of menu enter as required properties, so loading fails if either
        // is missing. The alias on the window gives the test a way to reach the menu inside it.
        auto loaded =
            parlume::testing::loadQmlWindow(engine, R"(
            import QtQuick
            import ZelvoChat
            Window {
                id: root
                required property CallDevicePreferences devices
                required property bool camera
                width: 400; height: 400
                property alias menu: menu
                CallDeviceMenu { id: menu; devices: root.devices; camera: root.camera }
            }
        )",
                                            {{"devices", QVariant::fromValue(&devices)}, {"camera", row.camera}});
        ASSERT_TRUE(loaded.window()) << loaded.errors.toStdString();
        loaded.window()->show();
        auto* menu = loaded.root->property("menu").value<QObject*>();
        ASSERT_TRUE(menu);
        // The menu is a QML type with no C++ class to call here, so its methods, properties and
        // signals are reached by name through the meta-object system.
        QMetaObject::invokeMethod(menu, "open");
        // Opened, the menu lists the machine's devices off the main thread.
        const auto items = [&] {
            // Entries that exist but are hidden are skipped, so positions match what the user
            // sees. The list is fetched anew on each call because the entries can change when the
            // listing arrives.
            std::vector<QQuickItem*> out;
            const int count = menu->property("count").toInt();
            for (int index = 0; index < count; ++index) {
                QQuickItem* item = nullptr;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
                if (item && item->isVisible()) out.push_back(item);
            }
            return out;
        };
        const auto texts = [&] {
            QStringList out;
            for (QQuickItem* item : items())
                out << item->property("text").toString();
            return out;
        };
        // The listing arrives later through the event loop, so the expected texts are waited for.
        // The message after it is built only on failure and shows what the menu held at that time.
        ASSERT_TRUE(processEventsUntil([&] { return texts() == row.shown; }))
            << texts().join(u" | ").toStdString() << " of " << menu->property("count").toInt() << ", open "
            << menu->property("opened").toBool();
        // Opening the menu is what made the model active; the test itself never calls `setActive`.
        EXPECT_TRUE(devices.active());
        int checked = -1;
        for (std::size_t index = 0; index < items().size(); ++index) {
            if (items()[index]->property("checked").toBool()) checked = int(index);
        }
        EXPECT_EQ(checked, row.checked);
        // Emits the entry's own signal, as a click would, so the menu's handler stores the choice.
        QMetaObject::invokeMethod(items()[std::size_t(row.chosen)], "triggered");
        EXPECT_EQ(file.store.value(key, QString()), row.storedAfter);
        QMetaObject::invokeMethod(menu, "close");
        // The menu must release the model on closing, or the refresh would keep running behind a
        // menu nobody sees.
        EXPECT_TRUE(processEventsUntil([&] { return !devices.active(); })) << "closed, the menu lists no more";
        EXPECT_TRUE(warnings.empty()) << warnings.text();
    }
}

// A headset is a microphone and an output: the sound server lists it in both directions, and so
// do the pickers.
TEST(CallDevicePreferencesTest, AHeadsetShowsInBothPickers)
{
    TestStore file;
    ManualClock clock;
    MachineDevices machine;
    // The same headset has one id as an input and another as an output. The two lists are separate
    // choices, and the shared name is not used to join them.
    machine.set({.inputs = {{"bluez_input.casque", "Casque Bluetooth"}, {"alsa_input.pci", "Micro interne"}},
                 .outputs = {{"bluez_output.casque", "Casque Bluetooth"}}});
    CallDevicePreferences devices(file.store, clock, machine.sources());
    // Runs a single pass to its end without activating the model, so neither the clock nor any
    // waiting is involved.
    runTask(devices.refresh());
    EXPECT_EQ(devices.microphoneTitles(), (QStringList{"Par défaut", "Casque Bluetooth", "Micro interne"}));
    EXPECT_EQ(devices.outputTitles(), (QStringList{"Par défaut", "Casque Bluetooth"}));
    devices.chooseOutput(1);
    EXPECT_EQ(file.store.value(CallDevicePreferences::outputKey, QString()), QStringLiteral("bluez_output.casque"));
    EXPECT_FALSE(file.store.contains(CallDevicePreferences::microphoneKey)) << "the output alone was chosen";
}

TEST(CallDevicePreferencesTest, RenamingACameraOrTheDefaultMicrophone)
{
    TestStore file;
    SettingsStore& store = file.store;
    ManualClock clock;
    MachineDevices machine;
    machine.set({.inputs = {{"mic", "Micro interne"}}, .defaultInput = "mic"});
    // The cameras are written without the lock, which is possible because no pass has started yet.
    // Their order is deliberate: "Webcam HD" comes before "Autre", so a sort by name would show.
    machine.cameras = {{.id = "usb-cam", .name = "Webcam HD"}, {.id = "other", .name = "Autre"}};
    CallDevicePreferences devices(store, clock, machine.sources());
    runTask(devices.refresh());

    // No stored camera: the first listed one is renamed.
    ASSERT_TRUE(devices.rename()->canRenameCamera());
    // Starting a rename fixes the target and fills the draft with the name currently shown. With
    // no camera stored, the target is the first one listed.
    devices.rename()->beginCameraRename();
    EXPECT_TRUE(devices.rename()->renaming());
    EXPECT_EQ(devices.rename()->systemName(), QStringLiteral("Webcam HD"));
    EXPECT_EQ(devices.rename()->draft(), QStringLiteral("Webcam HD"));
    // The draft may have blanks around it; they are removed on saving, as the list below shows.
    devices.rename()->setDraft(QStringLiteral(" Caméra du salon "));
    devices.rename()->save();
    EXPECT_FALSE(devices.rename()->renaming());
    // The renamed camera keeps its place. Cameras stay in the order the monitor gives them, unlike
    // the audio devices, which are sorted by name.
    EXPECT_EQ(devices.cameraTitles(), (QStringList{"Par défaut", "Caméra du salon", "Autre"}));

    // No microphone is stored, so the rename applies to the device the server names as its default
    // input.
    devices.rename()->beginMicrophoneRename();
    EXPECT_EQ(devices.rename()->draft(), QStringLiteral("Micro interne"));
    devices.rename()->setDraft(QStringLiteral("Mon micro"));
    // Cancelling throws the draft away, so the list still shows the system's name.
    devices.rename()->cancel();
    EXPECT_EQ(devices.microphoneTitles(), (QStringList{"Par défaut", "Micro interne"}));
    devices.rename()->beginMicrophoneRename();
    devices.rename()->setDraft(QStringLiteral("Mon micro"));
    devices.rename()->save();
    EXPECT_EQ(devices.microphoneTitles(), (QStringList{"Par défaut", "Mon micro"}));
    // The user's name is applied in the line about the microphone in use as well as in the picker.
    EXPECT_EQ(devices.microphoneInUse(), QStringLiteral("Mon micro"));
    devices.rename()->beginMicrophoneRename();
    // A second rename starts from the user's own name, not from the system's.
    EXPECT_EQ(devices.rename()->draft(), QStringLiteral("Mon micro"));
    // Restoring removes the user's name at once, without a separate save, and the system's name
    // shows again.
    devices.rename()->restoreOriginalName();
    EXPECT_EQ(devices.microphoneTitles(), (QStringList{"Par défaut", "Micro interne"}));

    // A stored camera that is not listed has nothing to rename.
    store.setValue(CallDevicePreferences::cameraKey, QStringLiteral("gone"));
    EXPECT_FALSE(devices.rename()->canRenameCamera());
    // The pane's picker puts a missing choice on row 0, its disconnected row, whereas the call's
    // menu leaves such a choice without a check mark.
    EXPECT_EQ(devices.cameraIndex(), 0);

    // No server at all.
    machine.set({});
    runTask(devices.refresh());
    // Neither inputs nor a default are reported now, so the line falls back to its notice and
    // there is no microphone to rename.
    EXPECT_EQ(devices.microphoneInUse(), QStringLiteral("Aucun micro détecté"));
    EXPECT_FALSE(devices.rename()->canRenameMicrophone());
}

TEST(CallDevicePreferencesTest, TheCallsPaneSwitchesAreStoredUnderTheCallKeys)
{
    TestStore file;
    SettingsStore& store = file.store;
    ManualClock clock;
    // The sources are left empty, which works because nothing here starts a listing: the model is
    // neither activated nor refreshed.
    CallDevicePreferences devices(store, clock, {});
    EXPECT_TRUE(devices.mirrorCamera());
    devices.setMirrorCamera(false);
    // The fallback is the opposite of the expected value, here and for the classic video below, so
    // the check passes only if the switch was really written.
    EXPECT_FALSE(store.value(QStringLiteral("call.mirrorCamera"), true));
    devices.setVideoDisplayIndex(1);
    EXPECT_TRUE(store.value(QStringLiteral("call.classicVideo"), false));
}

TEST(NotificationTestAlertTest, TheOutcomeSaysWhatTheDesktopDidWithTheAlert)
{
    using Status = NotificationAuthorization;
    // `server` says whether a notification centre exists, `grant` what it answers when asked for
    // permission, and `accepting` whether it takes the alert it is given.
    struct Case {
        const char* what;
        bool server;
        Status status;
        bool grant;
        bool accepting;
        QString result;
        int posted;
        int settingsOpened;
    };
    // A refused alert still counts as posted, since it was handed over. A denial posts nothing and
    // opens the system's settings; with no server nothing opens either, whatever the status says.
    const Case cases[] = {
        {"a recording server", true, Status::authorized, true, true, NotificationTestAlert::sentText, 1, 0},
        {"a server asked first, which grants", true, Status::notDetermined, true, true, NotificationTestAlert::sentText,
         1, 0},
        {"a refusing server", true, Status::authorized, true, false, NotificationTestAlert::refusedText, 1, 0},
        {"a server without alerts", true, Status::denied, true, true, NotificationTestAlert::notAllowedText, 0, 1},
        {"no server", false, Status::authorized, true, true, NotificationTestAlert::notAllowedText, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestStore file;
        SettingsStore& store = file.store;
        // Whatever the hour, the alert goes with its sound.
        store.setValue(NotificationQuietHours::enabledKey, false);
        parlume::testing::MemoryNotificationCenter center;
        center.setAuthorization(c.status);
        center.grantOnRequest = c.grant;
        center.accepting = c.accepting;
        // The delivery is supplied by a callback rather than stored once. A null centre is how it
        // says that the desktop has no notification server.
        NotificationTestAlert test(
            [&] { return NotificationDelivery{.center = c.server ? &center : nullptr, .settings = &store}; });
        int changes = 0;
        QObject::connect(&test, &NotificationTestAlert::changed, [&] { ++changes; });
        runTask(test.sendNow());
        EXPECT_FALSE(test.testing());
        EXPECT_EQ(test.result(), c.result);
        EXPECT_EQ(changes, 2) << "once as it starts, once as it ends";
        // This stops the test on a mismatch because the lines below read the first posted alert,
        // which must exist. The cases that post nothing leave the loop round before that.
        ASSERT_EQ(center.posted.size(), c.posted);
        EXPECT_EQ(center.settingsOpened, c.settingsOpened);
        if (c.posted == 0) continue;
        EXPECT_EQ(center.posted.front().title, QStringLiteral("ZelvoChat"));
        EXPECT_EQ(center.posted.front().body, QStringLiteral("Notification de test"));
        EXPECT_TRUE(center.posted.front().sound);
    }
}

// The vault's own application first, its link only when that cannot start, the alert only when
// nothing takes the link; once per press, and « OK » lets the button work again.
TEST(PasswordVaultShortcutTest, TheInstalledVaultElseItsLinkElseTheAlert)
{
    // `launchRefused` matters only for an installed vault. `handler` says whether something on the
    // desktop takes the link, and `expected` lists what is tried, in order.
    struct Case {
        const char* name;
        bool installed;
        bool launchRefused;
        bool handler;
        QStringList expected;
        bool alert;
    };
    const Case cases[] = {
        {"installed", true, false, true, {"fr.parlume.coffre.desktop"}, false},
        {"installed but refused", true, true, true, {"fr.parlume.coffre.desktop", "zelvochat-coffre://ouvrir"}, false},
        {"handler only", false, false, true, {"fr.parlume.coffre.desktop", "zelvochat-coffre://ouvrir"}, false},
        {"none", false, false, false, {"fr.parlume.coffre.desktop", "zelvochat-coffre://ouvrir"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList asked;
        // Both callbacks record what they were asked and return whether it worked. A true from the
        // first ends the search, so the link is missing from the list in the "installed" case.
        PasswordVaultShortcut vault({.launchInstalled =
                                         [&](const QString& entry) {
                                             asked << entry;
                                             return c.installed && !c.launchRefused;
                                         },
                                     .openLink =
                                         [&](const QUrl& link) {
                                             asked << link.toString();
                                             return c.handler;
                                         }});
        int alerts = 0;
        // The signal comes both when the alert appears and when it is dismissed. Adding the flag
        // itself counts appearances alone, because a dismissal adds 0.
        QObject::connect(&vault, &PasswordVaultShortcut::unavailableChanged, [&] { alerts += vault.unavailable(); });
        vault.openVault();
        EXPECT_EQ(asked, c.expected);
        EXPECT_EQ(vault.unavailable(), c.alert);
        EXPECT_EQ(alerts, c.alert ? 1 : 0);
        vault.dismiss();
        EXPECT_FALSE(vault.unavailable());
        // A press after the dismissal goes through the whole search again, so with nothing to open
        // the vault the alert appears a second time and the count reaches 2.
        vault.openVault();
        EXPECT_EQ(alerts, c.alert ? 2 : 0);
    }
}

// The microphone test over a runner on the injected clock: it hands its readings, then waits for
// its time limit (or, `ignoresStop`, returns only then even when stopped), then returns `refusal`.
// A stop press judges at once from what was heard; a late return never overwrites it.
TEST(MicrophoneTestControlsTest, TheVerdictFollowsWhatWasHeardAndAStopIsJudgedAtOnce)
{
    // `verdict` is the text expected at the end, and `level` is the meter right after the
    // readings, before any time has passed.
    struct Case {
        const char* name;
        std::vector<float> readings;
        bool stopEarly;
        bool ignoresStop;
        std::optional<QString> refusal;
        QString verdict;
        double level;
    };
    const QString busy = QStringLiteral("Un test du micro est déjà en cours.");
    // The verdict depends on the loudest reading and the meter on the latest one. With 0.003 and
    // then 0 the meter is back at 0 but the microphone was heard; 0.003 is just enough and 0.0029
    // is not. The meter shows the square root of a reading, which lifts quiet sounds.
    const Case cases[] = {
        {"silence to the time limit",
         {0.0f, 0.001f},
         false,
         false,
         {},
         MicrophoneTestControls::silentText,
         std::sqrt(double(0.001f))},
        {"one reading of 0.003, then silence", {0.003f, 0.0f}, false, false, {}, MicrophoneTestControls::heardText, 0},
        {"just under the threshold",
         {0.0029f},
         false,
         false,
         {},
         MicrophoneTestControls::silentText,
         std::sqrt(double(0.0029f))},
        {"a refusal is the verdict word for word", {}, false, false, busy, busy, 0},
        {"stopped: judged at once",
         {0.5f},
         true,
         false,
         {},
         MicrophoneTestControls::heardText,
         std::sqrt(double(0.5f))},
        {"stopped before a late return",
         {0.5f},
         true,
         true,
         busy,
         MicrophoneTestControls::heardText,
         std::sqrt(double(0.5f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        int runs = 0;
        // The runner's frame reads this case after its sleep: the case waits for it to return
        // before the controls (which hold the runner) go.
        bool returned = false;
        // The runner captures the case's variables by reference and is itself owned by the
        // controls, so its coroutine must have finished before either goes away.
        MicrophoneTestControls controls([&](std::function<void(float)> onLevel,
                                            parlume::CancellationToken token) -> QCoro::Task<std::optional<QString>> {
            ++runs;
            // The readings are handed over before the first wait, while `toggle` is still running.
            // That is why the meter can be checked straight after it, with no events processed.
            for (const float reading : c.readings)
                onLevel(reading);
            // A plain sleep does not know the token and lasts the full twelve seconds, which
            // imitates a runner that is slow to stop. The other form ends early when the token is
            // cancelled.
            if (c.ignoresStop)
                co_await clock.sleep(std::chrono::seconds(12));
            else
                co_await clock.trySleep(std::chrono::seconds(12), token);
            returned = true;
            co_return c.refusal;
        });
        controls.toggle();
        EXPECT_TRUE(controls.testing());
        EXPECT_TRUE(controls.result().isEmpty());
        EXPECT_DOUBLE_EQ(controls.level(), c.level);
        if (c.stopEarly) {
            // While a test runs, the same button stops it. The verdict is there when the call
            // returns, without waiting for the runner.
            controls.toggle();
            EXPECT_FALSE(controls.testing());
            EXPECT_EQ(controls.result(), c.verdict);
        }
        // Reaches the time limit for the cases still running, and also wakes the runner that
        // ignored the stop, so that its late refusal arrives.
        clock.advance(std::chrono::seconds(12));
        EXPECT_TRUE(processEventsUntil([&] { return !controls.testing(); }));
        EXPECT_EQ(controls.result(), c.verdict);
        EXPECT_EQ(runs, 1);
        // A stopped case passes the earlier wait immediately, because testing has already ended.
        // This second wait is the one that lets the late return happen before the verdict is
        // checked again.
        EXPECT_TRUE(processEventsUntil([&] { return returned; }));
        EXPECT_EQ(controls.result(), c.verdict) << "a late return moves nothing";
    }
}

// A new test clears the last verdict and the meter before its first reading; leaving the pane
// ends a running one.
TEST(MicrophoneTestControlsTest, ANewTestStartsFromAnEmptyMeterAndNoVerdict)
{
    ManualClock clock;
    // Keeps each run's reading callback after the run is over, so the test can send a reading that
    // arrives too late.
    std::vector<std::function<void(float)>> meters;
    int returned = 0;
    MicrophoneTestControls controls([&](std::function<void(float)> onLevel,
                                        parlume::CancellationToken token) -> QCoro::Task<std::optional<QString>> {
        meters.push_back(onLevel);
        co_await clock.trySleep(std::chrono::seconds(12), token);
        ++returned;
        co_return std::nullopt;
    });
    controls.toggle();
    clock.advance(std::chrono::seconds(12));
    ASSERT_TRUE(processEventsUntil([&] { return !controls.testing(); }));
    // The runner gave no reading and no refusal, so the test ends as silence.
    EXPECT_EQ(controls.result(), MicrophoneTestControls::silentText);
    // This callback belongs to the finished run. Were it still connected, the meter would show the
    // square root of 0.25, which is 0.5.
    meters.back()(0.25f);
    EXPECT_DOUBLE_EQ(controls.level(), 0) << "a finished test's readings move nothing";
    controls.toggle();
    EXPECT_TRUE(controls.result().isEmpty());
    EXPECT_DOUBLE_EQ(controls.level(), 0);

    // The pane goes while a test runs: the test is cancelled and nothing of it is left.
    meters.back()(0.25f);
    // The second run's callback is live, so the same 0.25 now moves the meter to 0.5.
    EXPECT_DOUBLE_EQ(controls.level(), 0.5);
    // Unlike a stop press, a reset gives no verdict: it cancels the runner and clears both the
    // meter and the text.
    controls.reset();
    EXPECT_FALSE(controls.testing());
    EXPECT_DOUBLE_EQ(controls.level(), 0);
    EXPECT_TRUE(controls.result().isEmpty());
    // The cancelled token has already ended the runner's sleep, so nobody is left waiting on the
    // clock although the twelve seconds have not passed.
    EXPECT_EQ(clock.pendingSleepers(), 0u) << "the runner was told to stop";
    meters.back()(0.25f);
    EXPECT_DOUBLE_EQ(controls.level(), 0);
    // Both runners return before the controls that hold them go.
    EXPECT_TRUE(processEventsUntil([&] { return returned == 2; }));
}
