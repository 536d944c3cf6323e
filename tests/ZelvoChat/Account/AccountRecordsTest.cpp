#include <gtest/gtest.h>

#include "ZelvoChat/Account/ChatPresentation.h"
#include "ZelvoChat/Account/LinkedAccount.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/ScopedEnvironment.h"

#include <QTemporaryDir>

using namespace parlume;
using zelvo::ChatPresentation;
using zelvo::ChatPresentations;
using zelvo::LinkedAccount;

namespace {

ConversationSettings someSettings()
{
    ConversationSettings settings;
    settings.address = QStringLiteral("https://relais.parlume.fr");
    settings.device = QUuid::fromString(QStringLiteral("6b1d4c8e-2f3a-4e5b-9c7d-1a2b3c4d5e6f"));
    settings.token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
    return settings;
}

TEST(LinkedAccount, KeepsOnlyThePresentFieldsAndReadsThemBack)
{
    LinkedAccount enrolment;
    enrolment.enrollmentKey = QByteArray(32, '\x07');
    EXPECT_EQ(encodeJson(enrolment), QByteArray(R"({"enrollmentKey":"BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc="})"));

    LinkedAccount pending;
    pending.transfer = zelvo::AccountTransfer{QByteArray(32, '\x01'), someSettings()};
    pending.pendingLink = QUrl(QStringLiteral("parlume://associer?id=1&relais=https://relais.parlume.fr&code=x&cle=y"));
    EXPECT_EQ(decodeJson<LinkedAccount>(encodeJson(pending)), pending);

    // Unknown keys are ignored; a transfer without settings or a link that is no URL is refused.
    const auto extra = decodeJson<LinkedAccount>(R"({"enrollmentKey":"AAAA","other":1})");
    EXPECT_EQ(extra.enrollmentKey, QByteArray(3, '\0'));
    EXPECT_FALSE(extra.transfer);
    EXPECT_THROW(decodeJson<LinkedAccount>(R"({"transfer":{"key":"AAAA"}})"), DecodingError);
    EXPECT_THROW(decodeJson<LinkedAccount>(R"({"pendingLink":"pas une adresse"})"), DecodingError);
}

TEST(EnrollmentRelayAddress, FallsBackToTheDefaultRelay)
{
    // Whatever relay the shell names, none is named here.
    const parlume::testing::ScopedEnvironment environment(zelvo::relayEnvironmentVariable);
    const struct {
        const char* stored;
        const char* expected;
    } cases[] = {
        {nullptr, "https://relais.parlume.fr"},
        {"", "https://relais.parlume.fr"},
        {"relais.exemple.fr", "https://relais.exemple.fr"},
        {"  https://relais.exemple.fr:8443  ", "https://relais.exemple.fr:8443"},
        {"http://relais.exemple.fr", "https://relais.parlume.fr"},
        {"http://127.0.0.1:8765", "http://127.0.0.1:8765"},
    };
    QTemporaryDir folder;
    for (const auto& c : cases) {
        SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
        if (c.stored) {
            settings.setValue(zelvo::enrollmentRelayKey, QString::fromUtf8(c.stored));
        } else {
            settings.remove(zelvo::enrollmentRelayKey);
        }
        EXPECT_EQ(zelvo::enrollmentRelayAddress(settings), QString::fromUtf8(c.expected)) << (c.stored ? c.stored : "");
    }
}

TEST(EnrollmentRelayAddress, TheEnvironmentsRelayComesBeforeTheDefaultOne)
{
    parlume::testing::ScopedEnvironment environment(zelvo::relayEnvironmentVariable);
    const struct {
        const char* stored;
        const char* environment;
        const char* expected;
    } cases[] = {
        {nullptr, " http://127.0.0.1:8765 ", "http://127.0.0.1:8765"},
        {"relais.exemple.fr", "http://127.0.0.1:8765", "https://relais.exemple.fr"},
        {nullptr, "http://relais.exemple.fr", "https://relais.parlume.fr"},
        {nullptr, "   ", "https://relais.parlume.fr"},
    };
    QTemporaryDir folder;
    for (const auto& c : cases) {
        SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
        if (c.stored)
            settings.setValue(zelvo::enrollmentRelayKey, QString::fromUtf8(c.stored));
        else
            settings.remove(zelvo::enrollmentRelayKey);
        environment.set(QByteArray(c.environment));
        EXPECT_EQ(zelvo::enrollmentRelayAddress(settings), QString::fromUtf8(c.expected)) << c.environment;
    }
}

TEST(ChatPresentation, WritesOptionalFieldsOnlyWhenPresent)
{
    EXPECT_EQ(encodeJson(ChatPresentation{}), QByteArray(R"({"hidden":false,"pinned":false})"));
    ChatPresentation full;
    full.createdAt = 1767225600123;
    full.lastCallAt = 1767225600;
    full.lastCallID = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
    full.pinned = true;
    full.archived = true;
    full.removedThrough = 55;
    full.customTitle = QStringLiteral("Famille");
    full.wallpaperTransparency = 0.25;
    full.bubbleColors = zelvo::ChatBubbleColors{0xff0000, std::nullopt, 0x000000};
    EXPECT_EQ(decodeJson<ChatPresentation>(encodeJson(full)), full);
    EXPECT_EQ(decodeJson<ChatPresentation>(R"({"pinned":false,"hidden":false,"archived":false})").archived, false);
    EXPECT_EQ(zelvo::presentationKey(*full.lastCallID, std::nullopt),
              QStringLiteral("11111111-2222-4333-8444-555555555555/broadcast"));
}

// One damaged record costs nothing of the others, and is written back as it was.
TEST(ChatPresentations, DecodesRecordByRecord)
{
    const Json stored = parseJson(R"({
        "A/1": {"pinned": true, "hidden": false, "customTitle": "Travail"},
        "A/2": {"pinned": true},
        "A/3": {"pinned": false, "hidden": false, "removedThrough": "55"},
        "B/1": {"pinned": false, "hidden": true, "removedThrough": 12}
    })");
    const auto document = ChatPresentations::decode(stored);
    ASSERT_EQ(document.records.size(), 2u);
    EXPECT_EQ(document.records.at(QStringLiteral("A/1")).customTitle, QStringLiteral("Travail"));
    EXPECT_EQ(document.records.at(QStringLiteral("B/1")).removedThrough, 12);
    EXPECT_EQ(document.encode(), stored);

    auto changed = document;
    changed.records[QStringLiteral("A/2")] = ChatPresentation{};
    const Json written = changed.encode();
    EXPECT_EQ(written["A/2"], parseJson(R"({"pinned":false,"hidden":false})"));
    EXPECT_EQ(written["A/3"], stored["A/3"]);

    EXPECT_TRUE(ChatPresentations::decode(parseJson(R"([1,2])")).records.empty());
}

} // namespace
