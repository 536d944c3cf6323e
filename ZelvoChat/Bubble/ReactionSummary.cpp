/*
 * Turns the displayed occurrences, keyed by participant and then by emoji, into two summaries.
 * MessageReactionStickers::of keeps only counts, split between the author and the rest, while
 * reactionGroups turns the map inside out, to emoji first, and keeps each person with their times.
 * Both collect into a std::map keyed by emoji, which gives the results their text order. People
 * within a group go through sortedReactionPeople.
 */
#include "ZelvoChat/Bubble/ReactionSummary.h"

#include <QCollator>

#include <algorithm>

namespace zelvo {

namespace {

// Drops zero counts, which arise when a participant has an emoji entry with no times left: adding
// 0 still creates the key.
std::vector<MessageReactionStickers::Group> listed(const std::map<QString, int>& counts)
{
    std::vector<MessageReactionStickers::Group> groups;
    for (const auto& [emoji, count] : counts)
        if (count > 0) groups.push_back({emoji, count});
    return groups;
}

const QCollator& frenchCollator()
{
    static const QCollator collator = [] {
        QCollator made{QLocale(QLocale::French, QLocale::France)};
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

} // namespace

std::optional<MessageReactionStickers>
MessageReactionStickers::of(const std::map<QUuid, MessageDecorations::Occurrences>& displayed, const QUuid& author,
                            bool outgoing)
{
    if (displayed.empty()) return std::nullopt;
    std::map<QString, int> own;
    std::map<QString, int> others;
    for (const auto& [participant, occurrences] : displayed) {
        // If the author chose an emoji twice and two others chose it once each, the result is
        // author 2, others 2.
        std::map<QString, int>& counts = participant == author ? own : others;
        for (const auto& [emoji, times] : occurrences)
            counts[emoji] += int(times.size());
    }
    MessageReactionStickers stickers;
    stickers.author = listed(own);
    stickers.others = listed(others);
    stickers.outgoing = outgoing;
    return stickers;
}

// Names that differ only in case compare as 0 in the collator, so the ids decide and the order
// doesn't depend on the input's.
bool reactionPersonPrecedes(const ReactionPerson& a, const ReactionPerson& b)
{
    // QCollator is not safe to share between threads; the details are built on the GUI thread.
    const int order = frenchCollator().compare(a.name, b.name);
    if (order != 0) return order < 0;
    return a.device.toString(QUuid::WithoutBraces).toUpper() < b.device.toString(QUuid::WithoutBraces).toUpper();
}

std::vector<ReactionPerson> sortedReactionPeople(std::vector<ReactionPerson> people)
{
    std::stable_sort(people.begin(), people.end(), reactionPersonPrecedes);
    return people;
}

std::vector<ReactionGroup> reactionGroups(const std::map<QUuid, MessageDecorations::Occurrences>& displayed,
                                          const ReactionPersonLookup& lookup)
{
    std::map<QString, std::vector<ReactionPerson>> byEmoji;
    for (const auto& [participant, occurrences] : displayed) {
        // Looked up once per participant, then copied into each emoji's entry; the placeholder
        // stays when the look-up returns none.
        ReactionPersonLook look{unknownReactionPerson, {}};
        if (lookup) {
            if (auto found = lookup(participant)) look = std::move(*found);
        }
        for (const auto& [emoji, times] : occurrences) {
            // Skipped before byEmoji is touched, so an emoji without times creates no empty group.
            if (times.empty()) continue;
            byEmoji[emoji].push_back({participant, look.name, look.photo, times});
        }
    }
    std::vector<ReactionGroup> groups;
    for (auto& [emoji, people] : byEmoji)
        groups.push_back({emoji, sortedReactionPeople(std::move(people))});
    return groups;
}

} // namespace zelvo
