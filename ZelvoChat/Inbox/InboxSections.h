#pragma once

// The sidebar's four lists of conversations and the facts about one conversation that decide its
// place in them. The assembly is pure: the sidebar gathers the facts from the directory and the
// inbox model (InboxConversation::sections) and the lists follow from them alone, so the rules
// are tested on plain values.

#include <QLocale>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

#include "ZelvoChat/Account/ChatPresentation.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"

namespace zelvo {

struct InboxSections {
    // The conversation of the call running here first, then those with a group call.
    std::vector<InboxConversation> inCall;
    std::vector<InboxConversation> pinned;
    std::vector<InboxConversation> others;
    // Archived, and not-pinned contacts whose relationship was removed or blocked.
    std::vector<InboxConversation> archived;

    bool operator==(const InboxSections&) const = default;
};

// What the assembly knows of one conversation; times in whole seconds since 1970 but for the
// presentation's creation time, in milliseconds.
struct InboxCandidate {
    InboxConversation conversation;
    // The shown title (custom title, group title or contact's name).
    QString title;
    // "@" and the contact's pseudonym; none for groups and stopped relationships.
    std::optional<QString> handle;
    ChatPresentation presentation;
    // The contact's relationship was removed or blocked.
    bool stopped = false;
    // The last message's relay sequence and send time, when the inbox has a preview.
    std::optional<std::int64_t> previewSequence;
    std::optional<std::int64_t> previewSentAt;
    std::optional<std::int64_t> missedCallAt;
    // The inbox reports a group call in progress.
    bool groupCall = false;
    // The contact's date of addition; none for groups.
    std::optional<std::int64_t> addedAt;
};

// The moment of the conversation's latest activity in seconds; a very small number when nothing
// is known.
double inboxLatestActivity(const InboxCandidate& candidate);

// The comparison of titles the lists sort by: French, case-insensitive, digits by value.
QLocale inboxCollationLocale();

// The candidates in the lists' order (latest activity first, then titles, then ids), with their
// titles and handles folded for the search. A search keystroke filters these again without
// sorting anew.
struct InboxSortedCandidates {
    std::vector<InboxCandidate> candidates;
    std::vector<QString> foldedTitles;
    std::vector<QString> foldedHandles;
};
InboxSortedCandidates sortInboxCandidates(std::vector<InboxCandidate> candidates);

// Drops the hidden conversations nothing brought back, applies the search (trimmed; only spaces
// is no search) and splits into the four lists.
InboxSections inboxSections(const InboxSortedCandidates& sorted, QStringView search,
                            const std::optional<QUuid>& activeCallChat);
// Sorts, then as above.
InboxSections inboxSections(std::vector<InboxCandidate> candidates, QStringView search,
                            const std::optional<QUuid>& activeCallChat);

} // namespace zelvo
