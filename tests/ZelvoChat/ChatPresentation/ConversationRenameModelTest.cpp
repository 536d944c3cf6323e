// The rename sheet: which names it takes (trimmed, 1 to 120 bytes of UTF-8, no control or
// direction-override character), what it stores (the trimmed name, nothing for the default name or
// « Rétablir le nom d’origine »), one save at a time, and its one sentence for any failure.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/ChatPresentation/ConversationRenameModel.h"
#include "support/TaskRunner.h"

using zelvo::ConversationRenameModel;

namespace {

TEST(ConversationRenameModelTest, TakesOnlyNamesThatFit)
{
    const struct {
        QString title;
        bool acceptable;
    } cases[] = {
        {QStringLiteral("La famille"), true},
        {QStringLiteral("   "), false},
        {QString(), false},
        {QStringLiteral("  x  "), true},
        {QString(120, QLatin1Char('a')), true},
        {QString(121, QLatin1Char('a')), false},
        // Two bytes each: 60 fit, 61 do not.
        {QString(60, QChar(0x00E9)), true},
        {QString(61, QChar(0x00E9)), false},
        // Spaces around do not count.
        {QStringLiteral("  ") + QString(120, QLatin1Char('a')) + QStringLiteral("\n"), true},
        {QStringLiteral("Bo\u0007b"), false},
        {QStringLiteral("Bob\u202Egnp.exe"), false},
        {QStringLiteral("\u2067Bob\u2069"), false},
        {QStringLiteral("Zoé 🎉"), true},
    };
    for (const auto& [title, acceptable] : cases) {
        SCOPED_TRACE(title.toStdString());
        EXPECT_EQ(ConversationRenameModel::acceptable(title), acceptable);
    }
}

TEST(ConversationRenameModelTest, StoresTheTrimmedNameOrNone)
{
    std::vector<std::optional<QString>> saved;
    const auto save = [&](std::optional<QString> title) -> QCoro::Task<void> {
        saved.push_back(std::move(title));
        co_return;
    };
    // A conversation without a name of its own: the field starts with the default name.
    ConversationRenameModel fresh(QStringLiteral("Les Cousins"), std::nullopt, false, save);
    EXPECT_EQ(fresh.title(), QStringLiteral("Les Cousins"));
    EXPECT_FALSE(fresh.showsRestore());
    EXPECT_EQ(fresh.heading(), QStringLiteral("Renommer la conversation"));
    EXPECT_EQ(fresh.caption(), QStringLiteral("Ce nom s’affiche sur les appareils de ton compte."));
    QSignalSpy done(&fresh, &ConversationRenameModel::done);
    fresh.setTitle(QStringLiteral("  La famille \t"));
    parlume::testing::runTask(fresh.submitNow());
    // The default name typed again clears the own name.
    fresh.setTitle(QStringLiteral(" Les Cousins "));
    parlume::testing::runTask(fresh.submitNow());
    // A name that does not fit stores nothing.
    fresh.setTitle(QStringLiteral("   "));
    EXPECT_FALSE(fresh.canSave());
    parlume::testing::runTask(fresh.submitNow());
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], std::optional(QStringLiteral("La famille")));
    EXPECT_EQ(saved[1], std::nullopt);
    EXPECT_EQ(done.size(), 2);

    // A contact with its own name: the field starts with it, and « Rétablir le nom d’origine »
    // clears it whatever the field holds.
    ConversationRenameModel named(QStringLiteral("bob_b"), QStringLiteral("Bobby"), true, save);
    EXPECT_EQ(named.title(), QStringLiteral("Bobby"));
    EXPECT_TRUE(named.showsRestore());
    EXPECT_EQ(named.heading(), QStringLiteral("Renommer le contact"));
    EXPECT_EQ(named.fieldLabel(), QStringLiteral("Nom du contact"));
    EXPECT_EQ(named.caption(), QStringLiteral("Ce nom s’affiche sur cet appareil."));
    named.setTitle(QStringLiteral("Robert"));
    parlume::testing::runTask(named.saveNow(std::nullopt));
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[2], std::nullopt);
}

TEST(ConversationRenameModelTest, OneSaveAtATimeAndOneSentenceForAnyFailure)
{
    int calls = 0;
    bool fail = true;
    // The relay's answer: held until the test opens the gate.
    parlume::Completion<> gate;
    ConversationRenameModel sheet(QStringLiteral("Les Cousins"), std::nullopt, false,
                                  [&](std::optional<QString>) -> QCoro::Task<void> {
                                      ++calls;
                                      co_await gate;
                                      if (fail) throw std::runtime_error("relay: 500 internal");
                                  });
    QSignalSpy done(&sheet, &ConversationRenameModel::done);
    sheet.setTitle(QStringLiteral("La famille"));
    parlume::testing::Started<void> running(sheet.submitNow());
    EXPECT_TRUE(sheet.saving());
    // A second press while the first runs does nothing; the field cannot change meanwhile.
    sheet.submit();
    sheet.setTitle(QStringLiteral("Autre"));
    gate.resolve();
    running.finish();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(sheet.saving());
    EXPECT_EQ(sheet.error(), ConversationRenameModel::failureText);
    EXPECT_EQ(sheet.title(), QStringLiteral("La famille"));
    EXPECT_EQ(done.size(), 0);
    // The next save clears the sentence.
    fail = false;
    parlume::testing::runTask(sheet.submitNow());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(sheet.error(), QString());
    EXPECT_EQ(done.size(), 1);
}

} // namespace
