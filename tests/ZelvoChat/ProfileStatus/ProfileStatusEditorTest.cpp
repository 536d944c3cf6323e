// The status form over a real directory and the test relay: the counter and the limit, the
// templates around the own name, a save that sends the status and its runs alone, a failed save
// that keeps the form, and a save refused during an input method composition.

#include "ZelvoChat/ProfileStatus/ProfileStatusEditor.h"

#include <QSignalSpy>
#include <QTextDocument>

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
using zelvo::ProfileStatusEditing;
using zelvo::ProfileStatusEditor;

namespace {

struct EditorTest : ::testing::Test {
    TestRelay relay;
    const TestDevice a = alice();
    std::unique_ptr<TestInstallation> device;
    QTextDocument document;

    void SetUp() override
    {
        relay.addDevice(a.configuration(relay.address()));
        device = std::make_unique<TestInstallation>(
            a.identity, ConversationSettings::fromConfiguration(a.configuration(relay.address())));
    }
    std::vector<nlohmann::json> profilePuts() const
    {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : relay.requests())
            if (request.method == "PUT" && request.path == "/v1/profile")
                bodies.push_back(nlohmann::json::parse(request.body));
        return bodies;
    }
};

TEST_F(EditorTest, TheCounterAndTheTemplatesFollowTheTextAndTheName)
{
    ProfileStatusEditor editor(*device->directory);
    editor.editing()->attach(&document, std::nullopt);
    EXPECT_EQ(editor.counterText(), QStringLiteral("0 / 50"));
    // No name, no @ anywhere: « Pseudo ».
    EXPECT_EQ(editor.templates().front(), QStringLiteral("->(Pseudo) <-"));
    EXPECT_EQ(editor.templates().size(), 26);

    editor.editing()->applyTemplate(QString(50, u'x'));
    EXPECT_EQ(editor.counterText(), QStringLiteral("50 / 50"));
    EXPECT_FALSE(editor.overLimit());
    editor.editing()->paste(QStringLiteral("y"));
    EXPECT_EQ(editor.counterText(), QStringLiteral("51 / 50"));
    EXPECT_TRUE(editor.overLimit());
    EXPECT_FALSE(editor.editing()->composedStatus());

    // A long name: the templates that would pass 50 characters cannot be chosen.
    runTask(device->directory->profiles().saveProfile({.displayName = QString(36, u'N')}));
    const auto enabled = editor.templatesEnabled();
    const auto filled = editor.templates();
    ASSERT_EQ(enabled.size(), filled.size());
    for (qsizetype i = 0; i < filled.size(); ++i)
        EXPECT_EQ(enabled[i].toBool(), filled[i].toUcs4().size() <= 50) << filled[i].toStdString();
    EXPECT_TRUE(filled.front().contains(QString(36, u'N')));
    EXPECT_TRUE(enabled.front().toBool());
    EXPECT_FALSE(enabled[5].toBool());
}

TEST_F(EditorTest, ASaveSendsOnlyTheStatusAndItsRuns)
{
    ProfileStatusEditor editor(*device->directory);
    QSignalSpy closed(&editor, &ProfileStatusEditor::closed);
    editor.editing()->attach(&document, std::nullopt);
    editor.editing()->applyTemplate(QStringLiteral("Au soleil"));
    editor.editing()->select(0, 2);
    editor.editing()->setFormat(ProfileStatusEditing::Format::bold, true);
    editor.editing()->setInk(int(ProfileMessageStyle::Ink::red));

    // An input method composing: nothing is sent.
    editor.editing()->setComposing(true);
    runTask(editor.saveNow());
    EXPECT_TRUE(profilePuts().empty());
    editor.editing()->setComposing(false);

    // The relay refuses once: the form stays with its text and says so.
    relay.failNext("PUT", "/v1/profile", 500);
    runTask(editor.saveNow());
    EXPECT_EQ(editor.error(), ProfileStatusEditor::saveFailedText);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("Au soleil"));

    runTask(editor.saveNow());
    EXPECT_EQ(editor.error(), QString());
    EXPECT_EQ(closed.count(), 1);
    const auto sent = profilePuts();
    ASSERT_FALSE(sent.empty());
    const auto& body = sent.back();
    std::set<std::string> keys;
    for (const auto& [key, value] : body.items())
        keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"message", "messageStyles"}));
    EXPECT_EQ(body.at("message"), "Au soleil");
    ASSERT_EQ(body.at("messageStyles").size(), 1u);
    EXPECT_EQ(body.at("messageStyles")[0].at("bold"), true);
    EXPECT_EQ(body.at("messageStyles")[0].at("color"), "red");
    EXPECT_EQ(body.at("messageStyles")[0].at("length"), 2);
    ASSERT_TRUE(device->directory->context().ownProfile());
    EXPECT_EQ(device->directory->context().ownProfile()->message, QStringLiteral("Au soleil"));
}

} // namespace
