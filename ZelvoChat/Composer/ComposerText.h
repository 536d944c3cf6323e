#pragma once

// The composer's text rules, apart from any view: the mention being typed at the caret, which
// members it names, whether a sent text mentions a member, the request that inserts text into the
// field, and the alternating case of styled reply excerpts. Pure functions; ranges are UTF-16.

#include "ZelvoChat/Directory/ParticipantNames.h"
#include "ZelvoChat/Stickers/InlineSticker.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace zelvo {

// A range of the draft in UTF-16 units.
struct ComposerTextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    bool operator==(const ComposerTextRange&) const = default;
};

// A request to insert text into the message field, applied once per id: two equal texts are two
// requests. Without `replacement` the text replaces the field's selection.
struct ComposerInsertion {
    QUuid id = QUuid::createUuid();
    QString text;
    std::optional<ComposerTextRange> replacement;
    std::optional<InlineSticker> inlineSticker;

    bool operator==(const ComposerInsertion&) const = default;
};

// The "@" word at the caret: what follows the "@" up to the caret, and the whole word from the
// "@" on, which a chosen member replaces.
struct MentionQuery {
    QString query;
    ComposerTextRange range;

    bool operator==(const MentionQuery&) const = default;
};

// None unless the caret is collapsed right behind an "@" word that is not glued to a word, an
// address or another "@".
std::optional<MentionQuery> mentionQuery(const QString& text, const std::optional<ComposerTextRange>& caret);

// The members a query selects, in their order: all for an empty query, else those whose name or
// handle contains it, whatever the case and the accents.
std::vector<ComposerMention> mentionSuggestions(const std::vector<ComposerMention>& members, const QString& query);

// The word that stands for a member: its handle, else its name.
QString mentionToken(const ComposerMention& member);

// Whether `text` holds "@" and the member's token as a word of its own, matched literally and with
// case: not inside an address, a longer pseudonym or a domain name.
bool isMentioned(const ComposerMention& member, const QString& text);

// The cased letters alternately upper- and lower-case, upper first; other characters unchanged.
QString alternatingCase(const QString& text);

} // namespace zelvo
