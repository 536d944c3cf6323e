#pragma once

// Reactions to messages, apart from their display: one participant's selection on one message,
// the one-emoji rule every reaction obeys, the conversions the conversation and inbox models use
// to merge the reactions they receive, and the catalogue of quick reactions and picker groups.
//
// Every emoji that enters a table of times is first put in its dark-skin-tone form, so the same
// gesture chosen with different skin tones counts as one reaction.

#include "ParlumeCore/Codec/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace parlume {

class MessageReactions {
public:
    // A time at which an emoji was chosen, in Unix seconds; none where it is not known.
    using Time = std::optional<std::int64_t>;
    // Emoji (dark-skin-tone form) -> one time per choice of that emoji.
    using TimesByEmoji = std::map<QString, std::vector<Time>>;

    // The state of one participant's reactions on one message, as it travels in the reaction box
    // of a reaction extra.
    struct Selection {
        // The distinct emoji the participant has on the message.
        std::vector<QString> emojis;
        // The emoji the change that produced this selection added; one of `emojis`.
        std::optional<QString> added;
        // One time per emoji, when no emoji has more than one.
        std::optional<std::vector<Time>> timestamps;
        // Every time each emoji was chosen, when one has several.
        std::optional<std::vector<std::vector<Time>>> occurrences;

        bool operator==(const Selection&) const = default;

        static constexpr qsizetype maximumEncodedBytes = 8192;
        // The last second of the year 9999, UTC.
        static constexpr std::int64_t latestTime = 253'402'300'799;

        // A valid selection from its JSON text, or none (a text over 8192 UTF-8 bytes, bad JSON
        // or a selection that breaks a rule). Never throws.
        static std::optional<Selection> fromJson(const QString& text);
        // A reaction payload read either way: a selection's JSON, else the text as the one emoji
        // just added (untested here), else, for the empty text, no emoji at all. Never fails.
        static Selection fromReactionText(const QString& text);
        // The selection of a table of times: emoji in ascending order of their Unicode scalars
        // (canonically composed), `timestamps` while every emoji has one time, `occurrences` as
        // soon as one has several.
        static Selection fromTimesByEmoji(const TimesByEmoji& timesByEmoji, const std::optional<QString>& added);

        // Checks, in order: distinct emoji, each a reaction emoji, `added` among them, and times
        // of the right count within 1 to latestTime (null times allowed).
        bool isValid() const;
        // The compact JSON text. MessagingError::invalidMessage for an invalid selection or a text
        // over 8192 bytes.
        QString encodedText() const;
        // The selection's times by emoji, merged with what was known before for this sender and
        // message: an emoji that comes without a time keeps the first time already known for it.
        TimesByEmoji timesByEmoji(const TimesByEmoji& previous) const;
    };

    // A quick reaction: one tap in the bubble's menu, with a sound slot of its own.
    struct Quick {
        QString emoji;
        QString name;
        // The key of its slot in the sound settings ("reactionThumbsUp", ...).
        QString soundSlot;
        std::optional<QString> defaultSound;

        bool operator==(const Quick&) const = default;
    };

    // A titled group of the reaction picker.
    struct Group {
        QString title;
        std::vector<QString> emojis;

        bool operator==(const Group&) const = default;
    };

    struct Catalog {
        std::vector<Quick> quick;
        std::vector<Group> groups;

        bool operator==(const Catalog&) const = default;

        // The catalogue of a resource file; both lists empty when the bytes do not decode.
        static Catalog decode(const QByteArray& json);
        // The first quick reaction for the emoji once put in its dark-skin-tone form; the heart
        // with and without its emoji-presentation selector count as one.
        std::optional<Quick> quickReaction(QStringView emoji) const;
    };

    // The catalogue shipped with the library, read once per process on first use; empty when it
    // cannot be read.
    static const Catalog& catalog();
    static const std::vector<Quick>& quick() { return catalog().quick; }
    static const std::vector<Group>& groups() { return catalog().groups; }
    static std::optional<Quick> quickReaction(QStringView emoji) { return catalog().quickReaction(emoji); }

    // Exactly one character (extended grapheme cluster) of at most 64 UTF-8 bytes, with at least
    // one scalar that has Emoji_Presentation or is U+FE0F.
    static bool isReactionEmoji(QStringView text);

    static constexpr qsizetype maximumEmojiBytes = 64;
};

void to_json(Json& j, const MessageReactions::Selection& selection);
void from_json(const Json& j, MessageReactions::Selection& selection);
// The catalogue is only ever read.
void from_json(const Json& j, MessageReactions::Quick& quick);
void from_json(const Json& j, MessageReactions::Group& group);
void from_json(const Json& j, MessageReactions::Catalog& catalog);

} // namespace parlume
