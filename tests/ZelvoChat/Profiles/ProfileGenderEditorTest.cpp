// The gender sheet over a real directory and the test relay: how it opens for an entry, an own
// gender and a private one; « Autre » without words, « Ne pas renseigner »; the 80-scalar limit
// and a tab; the search by title, by entry, without accents, and for nothing; a failed save.

#include "ZelvoChat/Profiles/ProfileGenderEditor.h"

#include <QSignalSpy>

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ProfileGenderEditor;

namespace {

// Googletest builds a new fixture for each test, so a gender stored in one test is gone in the
// next. The relay is declared before the device and so destroyed after it: the device never
// outlives the server it talks to.
struct GenderTest : ::testing::Test {
    TestRelay relay;
    const TestDevice a = alice();
    std::unique_ptr<TestInstallation> device;

    void SetUp() override
    {
        relay.addDevice(a.configuration(relay.address()));
        device = std::make_unique<TestInstallation>(
            a.identity, ConversationSettings::fromConfiguration(a.configuration(relay.address())));
        runTask(device->directory->enrollment().enroll(QStringLiteral("alice")));
    }
    // Puts a gender in place through the directory, without the editor. Call it before building
    // the editor whose opening state is under test.
    void store(std::optional<QString> gender, std::optional<bool> shared)
    {
        runTask(device->directory->profiles().saveProfile({.gender = gender, .shareGender = shared}));
    }
    // Later matches overwrite earlier ones, so the newest profile PUT wins; with none recorded the
    // result is a null JSON value. The relay's records are not cleared here, so a PUT made while
    // preparing a test counts too.
    nlohmann::json lastPut() const
    {
        nlohmann::json last;
        for (const auto& request : relay.requests())
            if (request.method == "PUT" && request.path == "/v1/profile") last = nlohmann::json::parse(request.body);
        return last;
    }
    // Keeps the order of the rows after the search filter, so comparing with a list checks the
    // order as well.
    QStringList titles(const ProfileGenderEditor& editor) const
    {
        QStringList out;
        for (const auto& row : editor.categories())
            out.append(row.title);
        return out;
    }
};

TEST_F(GenderTest, HowTheSheetOpens)
{
    {
        ProfileGenderEditor nothing(*device->directory);
        EXPECT_EQ(nothing.choice(), QString());
        EXPECT_FALSE(nothing.showsClear());
        EXPECT_FALSE(nothing.canSave());
        EXPECT_EQ(nothing.visibilityNote(), ProfileGenderEditor::sharedNote);
    }
    store(QStringLiteral("Agenre"), true);
    {
        ProfileGenderEditor entry(*device->directory);
        EXPECT_EQ(entry.choice(), QStringLiteral("Agenre"));
        EXPECT_FALSE(entry.showsCustom());
        // Unchanged and already shown: nothing to save.
        EXPECT_FALSE(entry.canSave());
    }
    store(QStringLiteral("Fluide comme l’eau"), true);
    {
        // A stored text that is no entry of the list opens as « Autre », with the text itself in
        // the custom field.
        ProfileGenderEditor own(*device->directory);
        EXPECT_EQ(own.choice(), QStringLiteral("Autre"));
        EXPECT_TRUE(own.showsCustom());
        EXPECT_EQ(own.custom(), QStringLiteral("Fluide comme l’eau"));
    }
    store(QStringLiteral("Homme"), false);
    {
        ProfileGenderEditor hidden(*device->directory);
        EXPECT_TRUE(hidden.hasPrivateGender());
        EXPECT_EQ(hidden.visibilityNote(), ProfileGenderEditor::privateNote);
        // Saving the same gender shows it.
        EXPECT_TRUE(hidden.canSave());
        // The setup stored the same gender with sharing off, so the true in the body below can
        // only come from this save.
        runTask(hidden.saveNow());
        EXPECT_EQ(lastPut(), nlohmann::json({{"gender", "Homme"}, {"shareGender", true}}));
    }
}

TEST_F(GenderTest, ChoicesAndTheirSave)
{
    ProfileGenderEditor editor(*device->directory);
    QSignalSpy closed(&editor, &ProfileGenderEditor::closed);
    editor.select(QStringLiteral("Autre"));
    EXPECT_TRUE(editor.showsCustom());
    // « Autre » with blank words saves « Autre ».
    editor.setCustom(QStringLiteral("   "));
    EXPECT_EQ(editor.resolvedGender(), QStringLiteral("Autre"));
    struct Case {
        const char* name;
        QString custom;
        bool valid;
    };
    // The limit counts Unicode scalars, not QString's UTF-16 units: 79 letters and one emoji are
    // 80 scalars but 81 units, and still pass. Trimming comes before the check for control
    // characters, so a line break at the end is accepted while a tab between two words is refused.
    for (const Case& c : std::vector<Case>{{"80 scalars", QString(79, u'x') + QString::fromUcs4(U"\U0001F308"), true},
                                           {"81 scalars", QString(80, u'x') + QString::fromUcs4(U"\U0001F308"), false},
                                           {"a tab inside", QStringLiteral("un\tdeux"), false},
                                           {"a line break at its end is trimmed", QStringLiteral("libre\n"), true}}) {
        editor.setCustom(c.custom);
        EXPECT_EQ(editor.isValid(), c.valid) << c.name;
        EXPECT_EQ(editor.canSave(), c.valid) << c.name;
    }
    editor.setCustom(QStringLiteral("  Lune  "));
    runTask(editor.saveNow());
    EXPECT_EQ(lastPut(), nlohmann::json({{"gender", "Lune"}, {"shareGender", true}}));
    EXPECT_EQ(closed.count(), 1);
    ASSERT_TRUE(device->directory->context().ownProfile());
    // The save also updates the directory's own profile, from which the next editor opens with «
    // Lune ».
    EXPECT_EQ(device->directory->context().ownProfile()->gender, QStringLiteral("Lune"));

    // « Ne pas renseigner »: nothing is shown.
    ProfileGenderEditor again(*device->directory);
    // Clearing sends an empty gender and turns sharing off, both written out in the body instead
    // of left out.
    again.clearChoice();
    EXPECT_FALSE(again.showsClear());
    EXPECT_EQ(again.custom(), QString());
    runTask(again.saveNow());
    EXPECT_EQ(lastPut(), nlohmann::json({{"gender", ""}, {"shareGender", false}}));
}

TEST_F(GenderTest, AFailedSaveSaysWhy)
{
    ProfileGenderEditor editor(*device->directory);
    QSignalSpy closed(&editor, &ProfileGenderEditor::closed);
    editor.select(QStringLiteral("Femme"));
    // Must be set before the save, as it applies to the next matching request.
    relay.failNext("PUT", "/v1/profile", 500);
    runTask(editor.saveNow());
    EXPECT_EQ(editor.error(),
              QStringLiteral("Impossible d’enregistrer le genre. Le serveur a répondu avec une erreur (500)."));
    // After a failure the sheet stays open with its choice and is no longer saving, so the user
    // can try again.
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(editor.choice(), QStringLiteral("Femme"));
    EXPECT_FALSE(editor.saving());
}

TEST_F(GenderTest, TheSearch)
{
    // A small list of its own keeps the expected counts independent of the list the editor uses by
    // default.
    ProfileGenderEditor editor(*device->directory,
                               {{QStringLiteral("Femme"), {QStringLiteral("Femme"), QStringLiteral("Femme trans")}},
                                {QStringLiteral("Non binaire"), {QStringLiteral("Agenre"), QStringLiteral("Bigenre")}},
                                {QStringLiteral("Été"), {QStringLiteral("Éphémère")}}});
    struct Case {
        const char* name;
        QString search;
        QStringList titles;
        // Entries left in the first category found, not in all of them.
        qsizetype firstChoices;
    };
    // « binaire » is trimmed and found inside the title « Non binaire », so both entries stay
    // though neither contains it. « BIG » matches no title, only « Bigenre », so one entry of two
    // is left.
    for (const Case& c : std::vector<Case>{
             {"nothing searched", QString(), {"Femme", "Non binaire", "Été"}, 2},
             {"a title shows the whole category", QStringLiteral(" binaire "), {"Non binaire"}, 2},
             {"an entry", QStringLiteral("BIG"), {"Non binaire"}, 1},
             {"without accents", QStringLiteral("ephem"), {"Été"}, 1},
             {"nothing found", QStringLiteral("zzz"), {}, 0},
         }) {
        // One editor serves all cases, so each search has to start from the full list: « ephem »
        // finds « Été » although the search before it had left only « Non binaire ».
        editor.setSearch(c.search);
        EXPECT_EQ(titles(editor), c.titles) << c.name;
        // With nothing found there is no first category, and calling front() on an empty list is
        // undefined.
        if (!c.titles.isEmpty()) EXPECT_EQ(editor.categories().front().choices.size(), c.firstChoices) << c.name;
    }
}

} // namespace
