// The application icon: the catalogue is read whole or not at all, the stored choice resolves per
// mode through the link, the legacy choice and the defaults, and the chooser writes only the key
// its state names, never one for a picture that does not draw, and sets the windows' icon after
// each change.

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Preferences/AppIconCatalog.h"
#include "ZelvoChat/Preferences/AppIconSettings.h"

using namespace zelvo;
using parlume::SettingsStore;

namespace {

// The resolution tests below rely on particular entries here: ZelvoIcon-Feuille1 is the expected
// light default and ZelvoIcon-HorizonSombre1 the dark one, and Horizon must stay second because
// the tests reach it as families()[1]. "Cassee" is a well-formed entry, so it passes the parser
// and fails only when its picture is drawn.
const QByteArray catalogueJson = R"([
  {"name": "Feuille", "icons": [{"id": "ZelvoIcon-Feuille1", "name": "Feuille"},
                                {"id": "ZelvoIcon-Feuille2", "name": "Menthe"}]},
  {"name": "Horizon", "icons": [{"id": "ZelvoIcon-HorizonSombre1", "name": "Horizon sombre"},
                                {"id": "Cassee", "name": "Cassée"}]}
])";

const QByteArray square = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)"
                          R"(<rect width="8" height="8" fill="#2F80ED"/></svg>)";

// A folder of pictures: every icon drawn but "Cassee", whose file is no picture at all.
struct Pictures {
    // The directory is deleted with this object, so a test keeps its Pictures alive for as long as
    // a catalogue made from its path is in use.
    QTemporaryDir folder;
    Pictures()
    {
        // An icon's file is its catalogue id plus ".svg", the name the chooser's preview is later
        // expected to end with.
        for (const char* name : {"ZelvoIcon-Feuille1", "ZelvoIcon-Feuille2", "ZelvoIcon-HorizonSombre1"})
            write(QString::fromLatin1(name), square);
        write(QStringLiteral("Cassee"), "not a picture");
    }
    void write(const QString& name, const QByteArray& bytes) const
    {
        // The QFile closes at the end of this function, which flushes the bytes before a catalogue
        // looks for them.
        QFile file(folder.filePath(name + QStringLiteral(".svg")));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
};

// The folder is declared before the store because members are built in that order and the store's
// path comes from the folder. On destruction the store goes first, while its directory still
// exists. A new instance starts with no key stored.
struct TestStore {
    QTemporaryDir folder;
    SettingsStore store{folder.filePath(QStringLiteral("settings.json"))};
};

// The store keys of the modes' own choices, where the flag passed to modeKey is true for dark.
const QString light = AppIconCatalog::modeKey(false);
const QString dark = AppIconCatalog::modeKey(true);

} // namespace

TEST(AppIconCatalogTest, TheCatalogueIsWholeOrEmpty)
{
    // families is the expected count, and 0 means the catalogue was refused as a whole or had
    // nothing in it.
    struct Case {
        const char* name;
        QByteArray json;
        int families;
    };
    // The icon without its name stands beside a complete one, "a", and the count is still 0: one
    // malformed entry empties the whole result and is not merely skipped. Unknown keys such as "x"
    // and "y" do no harm.
    const Case cases[] = {
        {"two families", catalogueJson, 2},
        {"a key of its own is not read", R"([{"name": "F", "icons": [{"id": "a", "name": "A", "x": 1}], "y": 2}])", 1},
        {"no families", "[]", 0},
        {"an icon without its name", R"([{"name": "F", "icons": [{"id": "a", "name": "A"}, {"id": "b"}]}])", 0},
        {"an id that is a number", R"([{"name": "F", "icons": [{"id": 7, "name": "A"}]}])", 0},
        {"icons that are no list", R"([{"name": "F", "icons": {"id": "a", "name": "A"}}])", 0},
        {"a family that is a text", R"(["F"])", 0},
        {"an object, not a list", R"({"name": "F", "icons": []})", 0},
        {"not JSON", "[{", 0},
        {"no file", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The picture folder is left empty because reading the families does not depend on any
        // picture being there.
        EXPECT_EQ(AppIconCatalog::fromJson(c.json, QString()).families().size(), c.families);
    }
    const auto read = AppIconCatalog::fromJson(catalogueJson, QString());
    // Order is kept from the JSON, so index 1 is Horizon. The extra parentheses keep the
    // preprocessor from splitting the macro argument at the comma inside the braces.
    EXPECT_EQ(read.families()[1].icons[0], (AppIconChoice{"ZelvoIcon-HorizonSombre1", "Horizon sombre"}));
    // One id has an artwork name different from itself; an ordinary id comes back unchanged.
    EXPECT_EQ(AppIconCatalog::artworkName(QStringLiteral("ZelvoIcon-FlatOriginal")), QStringLiteral("Original"));
    EXPECT_EQ(AppIconCatalog::artworkName(QStringLiteral("ZelvoIcon-Feuille1")), QStringLiteral("ZelvoIcon-Feuille1"));
}

// What the application ships: both modes' defaults, and every icon's picture draws.
TEST(AppIconCatalogTest, EveryShippedIconDraws)
{
    const AppIconCatalog& shipped = AppIconCatalog::shipped();
    // Stops here on an empty catalogue, since the loop below would then pass without checking a
    // single picture.
    ASSERT_FALSE(shipped.isEmpty());
    EXPECT_EQ(shipped.defaultChoice(false).id, AppIconCatalog::lightDefaultId);
    EXPECT_EQ(shipped.defaultChoice(true).id, AppIconCatalog::darkDefaultId);
    for (const AppIconFamily& family : shipped.families())
        for (const AppIconChoice& icon : family.icons)
            EXPECT_FALSE(shipped.iconImage(icon.id).isNull()) << icon.id.toStdString();
    EXPECT_TRUE(shipped.shippedIconPath(QStringLiteral("../catalog")).isEmpty()) << "an id is never a path";
}

TEST(AppIconCatalogTest, TheStoredChoiceResolvesPerMode)
{
    // lightId and darkId are what each mode ends up showing, while linkedId is the icon of the
    // link in force, or none when the modes go their own way.
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> stored;
        QString lightId, darkId;
        std::optional<QString> linkedId;
    };
    const QString leaf = QStringLiteral("ZelvoIcon-Feuille1"), mint = QStringLiteral("ZelvoIcon-Feuille2"),
                  horizon = QStringLiteral("ZelvoIcon-HorizonSombre1");
    // The rows fix the order of precedence: a usable link, then the mode's own key, then the
    // earlier single choice, then the default. A missing link key and an empty one differ: with
    // mint as the earlier choice, a missing key counts as linked to mint, while an empty key means
    // unlinked, so light falls back to mint and dark keeps horizon.
    const Case cases[] = {
        {"nothing stored: the modes' defaults", {}, leaf, horizon, std::nullopt},
        {"only the earlier single choice: both modes, linked", {{AppIconCatalog::key, mint}}, mint, mint, mint},
        {"the link turned off: each mode's own, else the earlier choice",
         {{AppIconCatalog::key, mint}, {AppIconCatalog::linkedKey, QString()}, {dark, horizon}},
         mint,
         horizon,
         std::nullopt},
        {"linked over the modes' own",
         {{AppIconCatalog::linkedKey, mint}, {light, leaf}, {dark, horizon}},
         mint,
         mint,
         mint},
        {"ids gone from the catalogue are passed over",
         {{AppIconCatalog::linkedKey, QStringLiteral("Ancienne")}, {light, QStringLiteral("Ancienne")}},
         leaf,
         horizon,
         std::nullopt},
    };
    const auto catalogue = AppIconCatalog::fromJson(catalogueJson, QString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A store made anew for each row keeps one row's keys from deciding the next.
        TestStore settings;
        for (const auto& [key, value] : c.stored)
            settings.store.setValue(key, value);
        EXPECT_EQ(catalogue.effectiveChoice(settings.store, false).id, c.lightId);
        EXPECT_EQ(catalogue.effectiveChoice(settings.store, true).id, c.darkId);
        const auto linked = catalogue.linkedChoice(settings.store);
        EXPECT_EQ(linked ? std::optional(linked->id) : std::nullopt, c.linkedId);
    }
    // A catalogue without the modes' defaults falls back to the application's own icon.
    TestStore settings;
    // Neither default id is in this catalogue, and its one icon "a" is not taken in their place.
    const auto bare = AppIconCatalog::fromJson(R"([{"name": "F", "icons": [{"id": "a", "name": "A"}]}])", QString());
    EXPECT_EQ(bare.effectiveChoice(settings.store, true),
              (AppIconChoice{AppIconCatalog::automaticId, QStringLiteral("Icône par défaut")}));
}

TEST(AppIconSettingsTest, AChoiceWritesOnlyTheKeyItsStateNamesAndSetsTheWindowsIcon)
{
    Pictures pictures;
    const auto catalogue = AppIconCatalog::fromJson(catalogueJson, pictures.folder.path());
    TestStore settings;
    SettingsStore& store = settings.store;
    // The edited mode and the scheme on screen are kept apart on purpose: the test edits dark
    // while the windows show light, so mixing up the two callbacks would show. The chooser's
    // callbacks refer to these locals, which are declared first and so outlive it.
    bool editsDark = true;
    QList<bool> applied;
    AppIconSettings chooser({.store = store,
                             .catalogue = catalogue,
                             .targetIsDark = [&] { return editsDark; },
                             .schemeIsDark = [] { return false; },
                             .applyWindowIcon = [&](bool scheme) { applied.append(scheme); }});
    ASSERT_TRUE(chooser.available());

    // The dark mode with nothing stored: its default, marked in the gallery.
    chooser.openGallery();
    EXPECT_TRUE(chooser.galleryShown());
    EXPECT_EQ(chooser.heading(), QStringLiteral("Choisir pour le mode sombre"));
    EXPECT_EQ(chooser.currentId(), QStringLiteral("ZelvoIcon-HorizonSombre1"));
    const AppIconTile marked = chooser.families()[1].icons[0];
    EXPECT_TRUE(marked.selected);
    EXPECT_TRUE(marked.preview.endsWith(QStringLiteral("ZelvoIcon-HorizonSombre1.svg")));
    EXPECT_FALSE(chooser.linked());

    // Not linked: only the edited mode's key.
    chooser.select(QStringLiteral("ZelvoIcon-Feuille2"));
    // editsDark is true, so the choice lands under the dark key.
    EXPECT_EQ(store.value(dark, QString()), QStringLiteral("ZelvoIcon-Feuille2"));
    EXPECT_FALSE(store.contains(light));
    EXPECT_FALSE(store.contains(AppIconCatalog::linkedKey));
    EXPECT_EQ(chooser.currentName(), QStringLiteral("Menthe"));
    EXPECT_EQ(applied, QList<bool>{false}) << "the windows take the icon of the scheme they show";

    // A picture that does not draw: nothing stored, the alert once, the windows' icon untouched.
    chooser.select(QStringLiteral("Cassee"));
    EXPECT_TRUE(chooser.showError());
    // The refused choice is over, not left pending.
    EXPECT_FALSE(chooser.applying());
    EXPECT_EQ(store.value(dark, QString()), QStringLiteral("ZelvoIcon-Feuille2"));
    EXPECT_EQ(applied.size(), 1);
    chooser.dismissError();
    EXPECT_FALSE(chooser.showError());

    // Linked: the shown icon serves both modes, and a choice writes the link only.
    chooser.setLinked(true);
    EXPECT_TRUE(chooser.linked());
    EXPECT_EQ(chooser.heading(), QStringLiteral("Choisir pour les deux modes"));
    // Linking stores the icon shown at that moment, here dark's Feuille2, without waiting for
    // another choice.
    EXPECT_EQ(store.value(AppIconCatalog::linkedKey, QString()), QStringLiteral("ZelvoIcon-Feuille2"));
    chooser.select(QStringLiteral("ZelvoIcon-Feuille1"));
    EXPECT_EQ(store.value(AppIconCatalog::linkedKey, QString()), QStringLiteral("ZelvoIcon-Feuille1"));
    // Dark's own key survives the linked choice, which is what lets it come back when the link is
    // turned off.
    EXPECT_EQ(store.value(dark, QString()), QStringLiteral("ZelvoIcon-Feuille2"));
    EXPECT_FALSE(store.contains(light));

    // Turned off: the empty link, and each mode's own choice back.
    chooser.setLinked(false);
    // The fallback "?" tells an empty stored value from a missing key, which would return "?"
    // here.
    EXPECT_EQ(store.value(AppIconCatalog::linkedKey, QStringLiteral("?")), QString());
    EXPECT_EQ(chooser.currentId(), QStringLiteral("ZelvoIcon-Feuille2"));
    editsDark = false;
    // The callback now answers light, and retarget makes the chooser follow it. Light has no key
    // of its own and there is no earlier choice, so the default Feuille1 shows.
    chooser.retarget();
    EXPECT_EQ(chooser.heading(), QStringLiteral("Choisir pour le mode clair"));
    EXPECT_EQ(chooser.currentId(), QStringLiteral("ZelvoIcon-Feuille1"));
    // Four changes: the dark choice, linking, the linked choice and unlinking. The refused picture
    // and the retarget add none.
    EXPECT_EQ(applied.size(), 4);

    chooser.closeGallery();
    EXPECT_FALSE(chooser.galleryShown());
}

TEST(AppIconSettingsTest, AnEmptyCatalogueShowsNoRow)
{
    TestStore settings;
    const auto empty = AppIconCatalog::fromJson("[]", QString());
    // No callbacks are given, so both answers below must come without them.
    AppIconSettings chooser({.store = settings.store, .catalogue = empty});
    EXPECT_FALSE(chooser.available());
    EXPECT_EQ(chooser.currentId(), AppIconCatalog::automaticId);
}
