// The sidebar's lists on plain values: the order (activity, then titles with digits by value, then
// ids), the hidden conversations that a later message or call brings back, the search, and the
// classification into calls, pinned, others and archive.

#include "ZelvoChat/Inbox/InboxSections.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using zelvo::InboxCandidate;
using zelvo::InboxConversation;
using zelvo::InboxSections;

namespace {

// Candidates named by their title; the ids are fixed so that ties on the title are reproducible.
struct Account {
    std::vector<InboxCandidate> candidates;
    std::map<QString, QUuid> ids;

    InboxCandidate& contact(const QString& title, std::optional<std::int64_t> sentAt = std::nullopt)
    {
        const QUuid id = QUuid::fromString(
            QStringLiteral("00000000-0000-0000-0000-%1").arg(candidates.size() + 1, 12, 10, QLatin1Char('0')));
        ids[title] = id;
        parlume::ConversationSettings::Contact contact{id, QString(), title, std::nullopt, std::nullopt};
        InboxCandidate candidate{.conversation = {contact}, .title = title};
        candidate.previewSentAt = sentAt;
        if (sentAt) candidate.previewSequence = 1;
        candidates.push_back(candidate);
        return candidates.back();
    }

    InboxCandidate& group(const QString& title, std::optional<std::int64_t> sentAt = std::nullopt)
    {
        InboxCandidate& candidate = contact(title, sentAt);
        parlume::GroupChat group;
        group.id = candidate.conversation.id();
        group.title = title;
        candidate.conversation = {group};
        return candidate;
    }

    // The lists as titles.
    std::vector<std::vector<QString>> lists(const QString& search = {},
                                            const std::optional<QString>& activeCall = std::nullopt) const
    {
        const InboxSections sections =
            zelvo::inboxSections(candidates, search, activeCall ? std::optional(ids.at(*activeCall)) : std::nullopt);
        std::vector<std::vector<QString>> titles;
        for (const auto* list : {&sections.inCall, &sections.pinned, &sections.others, &sections.archived}) {
            titles.emplace_back();
            for (const InboxConversation& conversation : *list)
                titles.back().push_back(conversation.ownName());
        }
        return titles;
    }
};

using Lists = std::vector<std::vector<QString>>;

} // namespace

TEST(InboxSectionsTest, LatestActivityFirstThenTitlesWithNumbersByValueThenIds)
{
    Account account;
    account.group(QStringLiteral("Groupe 10"));
    account.group(QStringLiteral("Groupe 9"));
    account.contact(QStringLiteral("zoé"));
    account.contact(QStringLiteral("Zoé"));
    account.contact(QStringLiteral("Bastien"));
    account.contact(QStringLiteral("Élodie"));
    account.contact(QStringLiteral("Yann"), 1'700'000'000);
    // Same title, other letter case: the ids decide (zoé was made first, its id is smaller).
    EXPECT_EQ(account.lists(),
              (Lists{{}, {}, {"Yann", "Bastien", "Élodie", "Groupe 9", "Groupe 10", "zoé", "Zoé"}, {}}));
}

TEST(InboxSectionsTest, TheLatestActivityTakesTheLargestKnownMoment)
{
    struct Row {
        const char* what;
        zelvo::ChatPresentation presentation;
        std::optional<std::int64_t> sentAt;
        std::optional<std::int64_t> missedAt;
        std::optional<std::int64_t> addedAt;
        double expected;
    };
    constexpr double nothing = double(std::numeric_limits<std::int64_t>::min()) / 1000.0;
    const std::vector<Row> rows{
        {"nothing known", {}, {}, {}, {}, nothing},
        {"creation in milliseconds", {.createdAt = 1'700'000'000'000}, 1'700'000'100, {}, {}, 1'700'000'100},
        {"a call as late as the removal", {.lastCallAt = 1'000, .removedAt = 1'000}, {}, {}, 10, 10},
        {"a call after the removal", {.lastCallAt = 1'001, .removedAt = 1'000}, {}, {}, 10, 1'001},
        {"a call at 0 without removal", {.lastCallAt = 0}, {}, {}, {}, nothing},
        {"a missed call", {}, 50, 60, 40, 60},
    };
    for (const Row& row : rows) {
        InboxCandidate candidate{.presentation = row.presentation};
        candidate.previewSentAt = row.sentAt;
        candidate.missedCallAt = row.missedAt;
        candidate.addedAt = row.addedAt;
        EXPECT_EQ(zelvo::inboxLatestActivity(candidate), row.expected) << row.what;
    }
}

TEST(InboxSectionsTest, AHiddenConversationComesBackOnlyThroughSomethingNewer)
{
    struct Row {
        const char* what;
        std::optional<std::int64_t> previewSequence;
        std::optional<std::int64_t> missedAt;
        bool listed;
    };
    const std::vector<Row> rows{
        {"no preview, nothing after the removal", {}, {}, false},
        {"the preview the removal covered", 7, {}, false},
        {"a later preview", 8, {}, true},
        {"a missed call after the removal", {}, 150, true},
        {"a missed call before the removal", {}, 90, false},
    };
    for (const Row& row : rows) {
        Account account;
        InboxCandidate& hidden = account.contact(QStringLiteral("Bruno"));
        hidden.presentation = {.hidden = true, .removedThrough = 7, .removedAt = 100};
        hidden.previewSequence = row.previewSequence;
        hidden.missedCallAt = row.missedAt;
        const Lists lists = account.lists();
        EXPECT_EQ(lists[2].size(), row.listed ? 1u : 0u) << row.what;
    }

    // The call in progress lists it whatever its removal.
    Account account;
    account.contact(QStringLiteral("Bruno")).presentation = {.hidden = true, .removedAt = 100};
    EXPECT_EQ(account.lists({}, QStringLiteral("Bruno")), (Lists{{"Bruno"}, {}, {}, {}}));
}

TEST(InboxSectionsTest, CallsComeFirstThenPinnedOthersAndTheArchive)
{
    Account account;
    account.group(QStringLiteral("Chorale"), 500).groupCall = true;
    account.contact(QStringLiteral("Anouk"), 100).presentation.archived = true;
    account.contact(QStringLiteral("Basile"), 400).presentation.pinned = true;
    auto& removedPinned = account.contact(QStringLiteral("Camille"), 300);
    removedPinned.presentation.pinned = true;
    removedPinned.stopped = true;
    account.contact(QStringLiteral("Dédé"), 200).stopped = true;
    account.contact(QStringLiteral("Ernest"), 150);
    // Never stored as archived: not archived.
    account.contact(QStringLiteral("Fanny"), 140).presentation.archived = std::nullopt;

    EXPECT_EQ(account.lists(), (Lists{{"Chorale"}, {"Basile", "Camille"}, {"Ernest", "Fanny"}, {"Dédé", "Anouk"}}));
    // The call running here leads, archived as it is, before a group call that sorts earlier.
    EXPECT_EQ(account.lists({}, QStringLiteral("Anouk")),
              (Lists{{"Anouk", "Chorale"}, {"Basile", "Camille"}, {"Ernest", "Fanny"}, {"Dédé"}}));
    // Pinned, it is still only in the calls.
    EXPECT_EQ(account.lists({}, QStringLiteral("Basile")),
              (Lists{{"Basile", "Chorale"}, {"Camille"}, {"Ernest", "Fanny"}, {"Dédé", "Anouk"}}));
}

TEST(InboxSectionsTest, TheSearchKeepsTitlesAndHandlesThatContainTheTrimmedText)
{
    Account account;
    account.contact(QStringLiteral("Élodie"), 300).handle = QStringLiteral("@lodie_b");
    account.contact(QStringLiteral("Marc"), 200).handle = QStringLiteral("@zorro");
    account.group(QStringLiteral("Zoo du dimanche"), 100);
    account.contact(QStringLiteral("Anouk"), 50).presentation.archived = true;

    struct Row {
        QString search;
        Lists lists;
    };
    const std::vector<Row> rows{
        {QStringLiteral("   "), {{}, {}, {"Élodie", "Marc", "Zoo du dimanche"}, {"Anouk"}}},
        {QStringLiteral(""), {{}, {}, {"Élodie", "Marc", "Zoo du dimanche"}, {"Anouk"}}},
        {QStringLiteral("  ÉLO \n"), {{}, {}, {"Élodie"}, {}}},
        // Accents count: "elo" is not "Élo", but the handle "@lodie_b" holds "lo".
        {QStringLiteral("elo"), {{}, {}, {}, {}}},
        {QStringLiteral("zo"), {{}, {}, {"Marc", "Zoo du dimanche"}, {}}},
        {QStringLiteral("@zor"), {{}, {}, {"Marc"}, {}}},
        {QStringLiteral("nou"), {{}, {}, {}, {"Anouk"}}},
        {QStringLiteral("personne"), {{}, {}, {}, {}}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(account.lists(row.search), row.lists) << row.search.toStdString();
}
