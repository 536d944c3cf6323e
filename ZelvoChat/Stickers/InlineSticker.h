#pragma once

// Stickers that travel inside the text of a message. One is written as an ordinary emoji followed
// by invisible Unicode tag characters that spell "zc" and the sticker's tag, closed by CANCEL TAG
// (U+E007F); by the segmentation rules the whole sequence is one user-perceived character, so
// editors and the search below treat it as one.
//
// The table holds eight featured stickers with short numeric tags and their own emoji, then one
// sticker for every other row of the built-in library, tagged ":" and its id, behind the label
// emoji. It is built once per process and may be read from any thread.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace zelvo {

class OptionalArtwork;

struct InlineSticker {
    // The sticker id of the library ("Sticker-Photo-36").
    QString id;
    // The short code spelled in tag characters.
    QString tag;
    // The visible emoji in front of the tag characters.
    QString emoji;
    // French name, for accessibility.
    QString name;
    QStringList keywords;

    bool operator==(const InlineSticker&) const = default;

    // One sticker found in a text: its range in UTF-16 code units, and the sticker.
    struct Occurrence {
        qsizetype location = 0;
        qsizetype length = 0;
        const InlineSticker* sticker = nullptr;

        bool operator==(const Occurrence&) const = default;
    };

    static constexpr char32_t tagBase = 0xE0000;
    static constexpr char32_t cancelTag = 0xE007F;

    // The emoji, then "zc" and the tag written in tag characters, then CANCEL TAG.
    QString encodedText() const;

    // The eight featured stickers, in their order.
    static const std::vector<InlineSticker>& featured();
    // The featured ones, then one per remaining library row in table order: 56 in all.
    static const std::vector<InlineSticker>& all();
    // The sticker whose encoded text is exactly `text`, or null.
    static const InlineSticker* byText(QStringView text);

    // The stickers of a text, in text order. Returns at once for a text without U+E007F.
    static std::vector<Occurrence> occurrences(QStringView text);
    // The text without its inline stickers (searched for when none are given); nothing else,
    // surrounding spaces included, is touched.
    static QString strippingStickers(const QString& text,
                                     const std::optional<std::vector<Occurrence>>& occurrences = std::nullopt);

    // The side, in points, of a sticker hanging beside its bubble.
    static constexpr int edgeArtworkSide = 62;
    // A message's text split for the bubble: the text it shows, and up to two stickers that hang
    // before it (`leading`) and after it (`trailing`).
    struct BubbleEdges {
        QString text;
        const InlineSticker* leading = nullptr;
        const InlineSticker* trailing = nullptr;

        bool operator==(const BubbleEdges&) const = default;
    };
    // Whether the catalogue can draw the occurrence's sticker.
    static bool hasArtwork(const Occurrence& occurrence, const OptionalArtwork* artwork);
    // The first two stickers that have artwork leave the text (one: trailing; two: leading and
    // trailing), a sticker between two spaces leaving one; the rest is trimmed. None when no
    // sticker has artwork, or when the text has no words besides its stickers.
    static std::optional<BubbleEdges> bubbleEdges(const QString& text, const std::vector<Occurrence>& occurrences,
                                                  const std::function<bool(const Occurrence&)>& hasArtwork);
};

} // namespace zelvo
