/*
 * Folds a message's extras into its decorations and works out which emoji each participant holds
 * now and when they chose them. Reactions exist in a newer and an older form side by side: reads
 * go through currentSelections() and occurrences(), which fall back to the older form, while
 * apply() writes the newer one and keeps the single legacy emoji in step. The JSON functions carry
 * each map under its own key, `legacyReactions` under "reactions".
 */
#include "ZelvoChat/Conversation/MessageDecorations.h"

#include "ParlumeCore/Messages/SingleEmoji.h"

#include <algorithm>

namespace zelvo {

using namespace parlume;

std::map<QUuid, std::vector<QString>> MessageDecorations::currentSelections() const
{
    if (reactionSelections) return *reactionSelections;
    std::map<QUuid, std::vector<QString>> selections;
    for (const auto& [participant, emoji] : legacyReactions)
        selections[participant] = {emoji};
    return selections;
}

MessageDecorations::Occurrences MessageDecorations::occurrences(const QUuid& participant) const
{
    const std::map<QUuid, std::vector<QString>> selections = currentSelections();
    const auto chosen = selections.find(participant);
    if (chosen == selections.end()) return {};

    const Occurrences* listed = nullptr;
    if (reactionOccurrences) {
        if (const auto entry = reactionOccurrences->find(participant); entry != reactionOccurrences->end())
            listed = &entry->second;
    }
    const std::map<QString, std::int64_t>* times = nullptr;
    if (reactionTimes) {
        if (const auto entry = reactionTimes->find(participant); entry != reactionTimes->end()) times = &entry->second;
    }

    Occurrences result;
    // The selection decides what is reported: times kept for an emoji no longer chosen are left
    // out. With A and B chosen, lists {A: [10, 20]} and older times {A: 10, B: 5}, the result is
    // {A: [10, 20], B: [5]}.
    for (const QString& emoji : chosen->second) {
        if (result.contains(emoji)) continue;
        if (listed) {
            if (const auto list = listed->find(emoji); list != listed->end()) {
                result.emplace(emoji, list->second);
                continue;
            }
        }
        Time time;
        if (times) {
            if (const auto entry = times->find(emoji); entry != times->end()) time = entry->second;
        }
        result.emplace(emoji, std::vector<Time>{time});
    }
    return result;
}

std::map<QUuid, MessageDecorations::Occurrences> MessageDecorations::allOccurrences() const
{
    std::map<QUuid, Occurrences> result;
    for (const auto& [participant, emojis] : currentSelections())
        result.emplace(participant, occurrences(participant));
    return result;
}

void MessageDecorations::apply(const MessageExtra& extra, const QString& text)
{
    const QUuid participant = extra.sender();
    switch (extra.kind) {
    case MessageExtra::Kind::edit: {
        auto& edits = editHistory[participant];
        // Only the last edit is compared, so A, B, A keeps three entries. The text is stored as it
        // came; normalization serves the comparison alone.
        if (!edits.empty() &&
            edits.back().normalized(QString::NormalizationForm_C) == text.normalized(QString::NormalizationForm_C))
            return;
        edits.push_back(text);
        return;
    }
    case MessageExtra::Kind::reaction: {
        const auto selection = MessageReactions::Selection::fromReactionText(text);
        std::vector<QString> chosen;
        for (const QString& emoji : selection.emojis) {
            // Two skin tones of one emoji become the same dark form here, so the second is dropped
            // and the first keeps its place.
            QString dark = SingleEmoji::withDarkSkinTone(emoji);
            if (std::find(chosen.begin(), chosen.end(), dark) == chosen.end()) chosen.push_back(std::move(dark));
        }
        // Read before any map below changes: occurrences() draws on the selections, lists and
        // older times as they stood before this choice.
        const Occurrences times = selection.timesByEmoji(occurrences(participant));

        auto occurrenceMap = reactionOccurrences.value_or(std::map<QUuid, Occurrences>{});
        if (times.empty())
            occurrenceMap.erase(participant);
        else
            occurrenceMap[participant] = times;
        // An empty map goes back to absent, so its key is not written.
        reactionOccurrences = occurrenceMap.empty() ? std::nullopt : std::optional(std::move(occurrenceMap));

        // The participant's times now live in the occurrence lists; an older time left here could
        // come back for an emoji without a list.
        if (reactionTimes) reactionTimes->erase(participant);

        // On the first reaction this starts from the legacy emoji of all participants. Without
        // that, the others' choices would vanish once `reactionSelections` is present and takes
        // precedence.
        auto selections = currentSelections();
        if (chosen.empty())
            selections.erase(participant);
        else
            selections[participant] = chosen;
        reactionSelections = std::move(selections);

        // The legacy form holds one emoji: a choice of A then B leaves B.
        if (chosen.empty())
            legacyReactions.erase(participant);
        else
            legacyReactions[participant] = chosen.back();
        return;
    }
    case MessageExtra::Kind::sticker:
        if (const auto position = StickerPosition::fromPlacementText(text))
            stickerPositions[participant] = *position;
        else
            stickerPositions.erase(participant);
        return;
    }
}

void to_json(Json& j, const MessageDecorations& decorations)
{
    put(j, "editHistory", decorations.editHistory);
    put(j, "reactions", decorations.legacyReactions);
    putOptional(j, "reactionSelections", decorations.reactionSelections);
    putOptional(j, "reactionTimes", decorations.reactionTimes);
    putOptional(j, "reactionOccurrences", decorations.reactionOccurrences);
    put(j, "stickerPositions", decorations.stickerPositions);
}

void from_json(const Json& j, MessageDecorations& decorations)
{
    using Participants = std::map<QUuid, std::vector<QString>>;
    decorations.editHistory = required<Participants>(j, "editHistory");
    decorations.legacyReactions = required<std::map<QUuid, QString>>(j, "reactions");
    decorations.reactionSelections = optional<Participants>(j, "reactionSelections");
    decorations.reactionTimes = optional<std::map<QUuid, std::map<QString, std::int64_t>>>(j, "reactionTimes");
    decorations.reactionOccurrences =
        optional<std::map<QUuid, MessageDecorations::Occurrences>>(j, "reactionOccurrences");
    decorations.stickerPositions = required<std::map<QUuid, StickerPosition>>(j, "stickerPositions");
}

} // namespace zelvo
