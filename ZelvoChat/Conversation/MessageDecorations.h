#pragma once

// Everything the participants of a conversation attached to one message after it was sent: the
// texts of their edits, the reactions they chose with the times they chose them, and where they
// moved the sticker the message is. It is the fold of the message's extras, each applied once in
// the relay's extra order, and every map in it is keyed by the participant who sent the extra
// (the sender of its sealed packet).
//
// JSON form (kept by the offline history inside each thread):
//     {"editHistory": [P, ["text", ...], ...], "reactions": [P, "emoji", ...],
//      "stickerPositions": [P, {position}, ...], "reactionSelections": [P, ["emoji", ...], ...],
//      "reactionTimes": [P, {"emoji": seconds}, ...],
//      "reactionOccurrences": [P, {"emoji": [seconds or null, ...]}, ...]}
// Maps keyed by a participant are arrays alternating the upper-case UUID text and the value; maps
// keyed by an emoji are JSON objects. The first three keys are required, the other three are
// written only when present.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Messages/MessageReactions.h"
#include "ParlumeCore/Messages/StickerPosition.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace zelvo {

struct MessageDecorations {
    using Time = parlume::MessageReactions::Time;
    // Emoji (dark-skin-tone form) -> one time per choice of it.
    using Occurrences = parlume::MessageReactions::TimesByEmoji;

    // Per participant, the whole texts of their edits, oldest first.
    std::map<QUuid, std::vector<QString>> editHistory;
    // Per participant, the last emoji of their reaction choice: the single-reaction form that
    // older records hold. JSON key "reactions".
    std::map<QUuid, QString> legacyReactions;
    // Per participant, the emoji chosen, in choice order, without repeats. Absent until the first
    // reaction extra is applied; `legacyReactions` stands for it until then.
    std::optional<std::map<QUuid, std::vector<QString>>> reactionSelections;
    // Per participant, one time per emoji, Unix seconds: the older form of the times, read where
    // `reactionOccurrences` has no list for an emoji.
    std::optional<std::map<QUuid, std::map<QString, std::int64_t>>> reactionTimes;
    // Per participant and emoji, every time the emoji was chosen.
    std::optional<std::map<QUuid, Occurrences>> reactionOccurrences;
    // Per participant, where they moved the sticker this message is.
    std::map<QUuid, parlume::StickerPosition> stickerPositions;

    bool operator==(const MessageDecorations&) const = default;

    // `reactionSelections` when present (even empty), else each legacy emoji as a one-emoji list.
    std::map<QUuid, std::vector<QString>> currentSelections() const;
    // For each emoji of the participant's current selection: its occurrence list when there is
    // one, else its one older time (or null).
    Occurrences occurrences(const QUuid& participant) const;
    // occurrences() of every participant with a current selection, empty ones included.
    std::map<QUuid, Occurrences> allOccurrences() const;

    // Folds one extra in, given the text its packet opened to. Never fails: an edit is appended
    // unless it repeats the participant's last one (compared under canonical equivalence), a
    // reaction replaces the participant's whole choice, a placement text that does not read
    // removes the participant's sticker position.
    void apply(const parlume::MessageExtra& extra, const QString& text);
};

void to_json(parlume::Json& j, const MessageDecorations& decorations);
void from_json(const parlume::Json& j, MessageDecorations& decorations);

} // namespace zelvo

// Whole documents of decorations are read and written by MessageDecorationsEvents.cpp, without
// a document tree.
namespace parlume {

template <>
struct JsonText<zelvo::MessageDecorations> {
    static zelvo::MessageDecorations decode(QByteArrayView text);
    static QByteArray encode(const zelvo::MessageDecorations& decorations);
};

template <>
struct JsonText<std::vector<zelvo::MessageDecorations>> {
    static std::vector<zelvo::MessageDecorations> decode(QByteArrayView text);
    static QByteArray encode(const std::vector<zelvo::MessageDecorations>& list);
};

template <>
struct JsonText<std::map<QUuid, zelvo::MessageDecorations>> {
    static std::map<QUuid, zelvo::MessageDecorations> decode(QByteArrayView text);
    static QByteArray encode(const std::map<QUuid, zelvo::MessageDecorations>& byMessage);
};

} // namespace parlume
