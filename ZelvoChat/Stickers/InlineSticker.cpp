/*
 * Turns stickers into plain text and finds them again. encodedText() defines the written form, and
 * byText() recognises a sticker by comparing a whole character with that form, so encoding and
 * search cannot drift apart. occurrences() applies byText() to each character of a message, and
 * strippingStickers() and bubbleEdges() cut text by the ranges it reports. The tables are built on
 * first use and then stay unchanged, which lets occurrences hold bare pointers into them.
 */
#include "ZelvoChat/Stickers/InlineSticker.h"

#include "ZelvoChat/Stickers/OptionalArtwork.h"

#include "ParlumeCore/Messages/UnicodeText.h"
#include "ZelvoChat/Stickers/BuiltInSticker.h"

#include <QHash>

#include <algorithm>

namespace zelvo {

namespace {

QString scalarText(char32_t scalar)
{
    return QString::fromUcs4(&scalar, 1);
}

QStringList words(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* word : list)
        out.append(QString::fromUtf8(word));
    return out;
}

std::vector<InlineSticker> buildAll()
{
    std::vector<InlineSticker> stickers = InlineSticker::featured();
    const QString label = scalarText(0x1F3F7) + scalarText(0xFE0F);
    for (const BuiltInSticker::Row& row : BuiltInSticker::table()) {
        const QString id = BuiltInSticker::id(row);
        // The search covers the rows added so far as well as the featured stickers, so each id
        // enters once and a featured sticker keeps its own emoji and number.
        const bool isFeatured =
            std::any_of(stickers.begin(), stickers.end(), [&](const InlineSticker& s) { return s.id == id; });
        if (isFeatured) continue;
        stickers.push_back({id, QLatin1Char(':') + id, label, QString::fromUtf8(row.title), {}});
    }
    return stickers;
}

} // namespace

QString InlineSticker::encodedText() const
{
    QString text = emoji;
    // Tag "1" gives the scalars z, c, 1, written as U+E007A, U+E0063, U+E0031. With an emoji of
    // two UTF-16 units and CANCEL TAG, that makes 2 + 6 + 2 = 10 units. A scalar above 0x2FFFF
    // would pass the end of Unicode and is left out.
    for (const char32_t scalar : parlume::unicode::scalars(QStringLiteral("zc") + tag)) {
        if (tagBase + scalar <= 0x10FFFF) text += scalarText(tagBase + scalar);
    }
    return text + scalarText(cancelTag);
}

const std::vector<InlineSticker>& InlineSticker::featured()
{
    // Emoji and tag both enter encodedText(), so changing either one makes messages already
    // written stop matching.
    static const std::vector<InlineSticker> stickers{
        {"Sticker-Photo-36", "1", scalarText(0x1F62E), QString::fromUtf8("Chat étonné"),
         words({"surpris", "surprise", "étonné", "étonnée", "incroyable"})},
        {"Sticker-Photo-35", "2", scalarText(0x1F612), "Chat ronchon", words({"ronchon", "je boude", "bouder"})},
        {"Sticker-Photo-17", "3", scalarText(0x1F602), "Fou rire", words({"mdr", "ptdr", "fou rire"})},
        {"Sticker-Photo-15", "4", scalarText(0x1F44D), "Double pouce", words({"bravo", "super", "parfait"})},
        {"Sticker-Photo-31", "5", scalarText(0x1F973), QString::fromUtf8("Chapeau de fête"),
         words({"joyeux anniversaire", "bon anniversaire"})},
        {"Sticker-Photo-30", "6", scalarText(0x1F92B), "Chut, aux lunettes", words({"chut", "silence"})},
        {"Sticker-SapinDeNawel", "7", scalarText(0x1F384), "Sapin de Nawel", words({"joyeux Noël", "noël"})},
        {"Sticker-Photo-04", "8", scalarText(0x1F9F3), "Les valises", words({"vacances", "en voyage"})},
    };
    return stickers;
}

const std::vector<InlineSticker>& InlineSticker::all()
{
    // Starts from a copy of featured(), so the same sticker has a different address in each list.
    // Compare ids or values across them, not pointers.
    static const std::vector<InlineSticker> stickers = buildAll();
    return stickers;
}

const InlineSticker* InlineSticker::byText(QStringView text)
{
    static const QHash<QString, const InlineSticker*> table = [] {
        QHash<QString, const InlineSticker*> out;
        // The loop variable must stay a reference, because its address is kept in the table.
        for (const InlineSticker& sticker : all())
            out.insert(sticker.encodedText(), &sticker);
        return out;
    }();
    return table.value(text.toString(), nullptr);
}

std::vector<InlineSticker::Occurrence> InlineSticker::occurrences(QStringView text)
{
    // This is only a quick filter: flag emoji such as Scotland's also end in CANCEL TAG, and
    // byText() then finds nothing for them.
    static const QString terminator = scalarText(cancelTag);
    if (!text.contains(terminator)) return {};
    std::vector<Occurrence> found;
    for (const QStringView character : parlume::unicode::characters(text)) {
        if (const InlineSticker* sticker = byText(character))
            found.push_back({character.data() - text.data(), character.size(), sticker});
    }
    return found;
}

QString InlineSticker::strippingStickers(const QString& text, const std::optional<std::vector<Occurrence>>& given)
{
    // An empty list that was given counts as an answer: the text comes back unchanged, without a
    // search.
    const std::vector<Occurrence> found = given ? *given : occurrences(text);
    if (found.empty()) return text;
    QString result = text;
    // Works from the back so that earlier offsets stay valid; the list must therefore be in text
    // order. With 10-unit stickers at 1 and 12, removing the one at 12 first leaves the other at
    // 1.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        result.remove(it->location, it->length);
    return result;
}

bool InlineSticker::hasArtwork(const Occurrence& occurrence, const OptionalArtwork* artwork)
{
    if (!artwork || !occurrence.sticker) return false;
    const std::optional<QImage> picture = artwork->stickerPreviewImage(occurrence.sticker->id);
    return picture && !picture->isNull();
}

std::optional<InlineSticker::BubbleEdges>
InlineSticker::bubbleEdges(const QString& text, const std::vector<Occurrence>& occurrences,
                           const std::function<bool(const Occurrence&)>& hasArtwork)
{
    std::vector<Occurrence> drawn;
    for (const Occurrence& occurrence : occurrences) {
        // A third sticker with artwork stays in the text.
        if (drawn.size() == 2) break;
        if (hasArtwork(occurrence)) drawn.push_back(occurrence);
    }
    if (drawn.empty()) return std::nullopt;
    BubbleEdges edges;
    edges.trailing = drawn.back().sticker;
    if (drawn.size() == 2) edges.leading = drawn.front().sticker;
    QString rest = text;
    // In "a S T b" with 10-unit stickers, T at 13 goes with one space, then S at 2 with another,
    // leaving "a b".
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        qsizetype length = it->length;
        const qsizetype end = it->location + length;
        // A sticker between two spaces leaves one of them.
        if (it->location > 0 && end < rest.size() && rest[it->location - 1] == QLatin1Char(' ') &&
            rest[end] == QLatin1Char(' '))
            ++length;
        rest.remove(it->location, length);
    }
    edges.text = rest.trimmed();
    // Searches afresh because the given offsets no longer fit. Stickers still in the text do not
    // count as words.
    if (strippingStickers(edges.text).trimmed().isEmpty()) return std::nullopt;
    return edges;
}

} // namespace zelvo
