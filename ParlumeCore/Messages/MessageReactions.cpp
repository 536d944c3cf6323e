/*
 * Checks, reads and writes the set of emoji one sender has put on a message, and looks up the
 * reaction catalogue. A Selection holds parallel lists, and converts to and from a table of times
 * keyed by emoji: fromTimesByEmoji() builds it, encodedText() validates and serialises it,
 * fromJson() or fromReactionText() reads it back, and timesByEmoji() restores the table. Validity
 * is checked on the way out and on the way in, not while a selection is being built. The catalogue
 * is separate, loaded from a resource and shared by all callers.
 */
#include "ParlumeCore/Messages/MessageReactions.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ParlumeCore/Messages/UnicodeText.h"

#include <QFile>

#include <unicode/uchar.h>

#include <algorithm>
#include <set>

namespace parlume {

namespace {

constexpr char32_t variationSelector16 = 0xFE0F;

// An absent time passes, as a time may be unknown; a present one must lie between 1 and
// latestTime, so 0 is refused.
bool isTimeInRange(const MessageReactions::Time& time)
{
    return !time || (*time >= 1 && *time <= MessageReactions::Selection::latestTime);
}

bool areTimesInRange(const std::vector<MessageReactions::Time>& times)
{
    return std::all_of(times.begin(), times.end(), isTimeInRange);
}

// The order in which a table's emoji are listed: Unicode scalar values of the composed form, so
// every device lists the same table the same way (UTF-16 order would put some BMP symbols after
// the supplementary planes).
std::u32string sortKey(const QString& emoji)
{
    return unicode::scalars(emoji.normalized(QString::NormalizationForm_C));
}

} // namespace

// ----- Reaction emoji ------------------------------------------------------------------------

bool MessageReactions::isReactionEmoji(QStringView text)
{
    // One character may be several scalars, hence the separate limit on bytes.
    if (unicode::characters(text).size() != 1 || unicode::utf8Length(text) > maximumEmojiBytes) return false;
    const auto scalars = unicode::scalars(text);
    // One scalar shown as an emoji by default, or the selector asking for that form, is enough.
    // U+2764 alone is refused, U+2764 U+FE0F is accepted, and a plain letter or digit fails.
    return std::any_of(scalars.begin(), scalars.end(), [](char32_t scalar) {
        return scalar == variationSelector16 ||
               u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI_PRESENTATION);
    });
}

// ----- Selections ----------------------------------------------------------------------------

bool MessageReactions::Selection::isValid() const
{
    std::set<QString> seen;
    for (const auto& emoji : emojis) {
        // Duplicates are compared as exact text, so one emoji in two skin tones counts as two
        // entries.
        if (!seen.insert(emoji).second) return false;
    }
    if (!std::all_of(emojis.begin(), emojis.end(), [](const QString& emoji) { return isReactionEmoji(emoji); }))
        return false;
    if (added && !seen.contains(*added)) return false;
    if (occurrences) {
        // The two forms of times exclude each other, and either runs parallel to the emoji: three
        // emoji need three lists, none of them empty.
        if (timestamps || occurrences->size() != emojis.size()) return false;
        return std::all_of(occurrences->begin(), occurrences->end(),
                           [](const std::vector<Time>& times) { return !times.empty() && areTimesInRange(times); });
    }
    if (timestamps) return timestamps->size() == emojis.size() && areTimesInRange(*timestamps);
    return true;
}

std::optional<MessageReactions::Selection> MessageReactions::Selection::fromJson(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The limit is on UTF-8 bytes and is applied before parsing, so an oversized text never
    // reaches the decoder.
    if (bytes.size() > maximumEncodedBytes) return std::nullopt;
    try {
        auto selection = decodeJson<Selection>(bytes);
        if (!selection.isValid()) return std::nullopt;
        return selection;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

MessageReactions::Selection MessageReactions::Selection::fromReactionText(const QString& text)
{
    // JSON is tried first; what is not a valid selection is taken as one emoji, marked as added
    // and without times. That text is not checked here: isValid() still decides whether it is a
    // reaction emoji.
    if (auto selection = fromJson(text)) return *selection;
    if (text.isEmpty()) return Selection{};
    return Selection{{text}, text, std::nullopt, std::nullopt};
}

MessageReactions::Selection MessageReactions::Selection::fromTimesByEmoji(const TimesByEmoji& timesByEmoji,
                                                                          const std::optional<QString>& added)
{
    std::vector<std::pair<std::u32string, const TimesByEmoji::value_type*>> listed;
    for (const auto& entry : timesByEmoji) {
        // Emoji without times are dropped, which is what lets front() be called on every list
        // below. The stored pointers refer to the caller's table, so it must stay unchanged until
        // the loop over them ends.
        if (!entry.second.empty()) listed.emplace_back(sortKey(entry.first), &entry);
    }
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    Selection selection;
    selection.added = added;
    std::vector<std::vector<Time>> lists;
    bool severalTimes = false;
    for (const auto& [key, entry] : listed) {
        selection.emojis.push_back(entry->first);
        lists.push_back(entry->second);
        severalTimes = severalTimes || entry->second.size() >= 2;
    }
    // One emoji with two times is enough to switch the whole selection to occurrences. With U+2764
    // at 200 and 300 and U+1F44D at 100, the lists are [[200, 300], [100]]; without the 300 they
    // shrink to the timestamps [200, 100].
    if (severalTimes) {
        selection.occurrences = std::move(lists);
    } else {
        std::vector<Time> firstTimes;
        for (const auto& list : lists)
            firstTimes.push_back(list.front());
        selection.timestamps = std::move(firstTimes);
    }
    return selection;
}

QString MessageReactions::Selection::encodedText() const
{
    // Catches what the builders let through, such as an added emoji that is not in the list.
    if (!isValid()) throw MessagingError(MessagingError::Case::invalidMessage);
    const QByteArray json = encodeJson(*this);
    if (json.size() > maximumEncodedBytes) throw MessagingError(MessagingError::Case::invalidMessage);
    return QString::fromUtf8(json);
}

MessageReactions::TimesByEmoji MessageReactions::Selection::timesByEmoji(const TimesByEmoji& previous) const
{
    TimesByEmoji result;
    for (std::size_t i = 0; i < emojis.size(); ++i) {
        const QString key = SingleEmoji::withDarkSkinTone(emojis[i]);
        // Two skin tones of an emoji share one key, so this list may already hold times from an
        // earlier entry; each branch appends and none replaces.
        auto& times = result[key];
        // Times are sought in order: this selection's own, one already found for the key, the
        // first one in the previous table, then unknown. Two tones without times, with [500, 700]
        // known before, give [500, 500]: one time per entry, so the count survives. The size
        // checks send an entry beyond a short list on to the next source.
        if (occurrences && i < occurrences->size()) {
            const auto& chosen = (*occurrences)[i];
            times.insert(times.end(), chosen.begin(), chosen.end());
        } else if (timestamps && i < timestamps->size()) {
            times.push_back((*timestamps)[i]);
        } else if (!times.empty() && times.front()) {
            // The same emoji in another skin tone, listed earlier in this selection.
            times.push_back(times.front());
        } else if (const auto known = previous.find(key); known != previous.end() && !known->second.empty()) {
            times.push_back(known->second.front());
        } else {
            times.push_back(std::nullopt);
        }
    }
    return result;
}

void to_json(Json& j, const MessageReactions::Selection& selection)
{
    put(j, "emojis", selection.emojis);
    putOptional(j, "added", selection.added);
    putOptional(j, "timestamps", selection.timestamps);
    putOptional(j, "occurrences", selection.occurrences);
}

void from_json(const Json& j, MessageReactions::Selection& selection)
{
    // Only the shape is read here; ranges, duplicates and matching lengths are left to isValid(),
    // which fromJson() calls afterwards.
    selection.emojis = required<std::vector<QString>>(j, "emojis");
    selection.added = optional<QString>(j, "added");
    selection.timestamps = optional<std::vector<MessageReactions::Time>>(j, "timestamps");
    selection.occurrences = optional<std::vector<std::vector<MessageReactions::Time>>>(j, "occurrences");
}

// ----- The catalogue -------------------------------------------------------------------------

void from_json(const Json& j, MessageReactions::Quick& quick)
{
    quick.emoji = required<QString>(j, "emoji");
    quick.name = required<QString>(j, "name");
    quick.soundSlot = required<QString>(j, "soundSlot");
    quick.defaultSound = optional<QString>(j, "defaultSound");
}

void from_json(const Json& j, MessageReactions::Group& group)
{
    group.title = required<QString>(j, "title");
    group.emojis = required<std::vector<QString>>(j, "emojis");
}

void from_json(const Json& j, MessageReactions::Catalog& catalog)
{
    catalog.quick = required<std::vector<MessageReactions::Quick>>(j, "quick");
    catalog.groups = required<std::vector<MessageReactions::Group>>(j, "groups");
}

MessageReactions::Catalog MessageReactions::Catalog::decode(const QByteArray& json)
{
    try {
        return decodeJson<Catalog>(json);
    } catch (const DecodingError&) {
        // One unreadable entry empties the whole catalogue, not just its own group.
        return {};
    }
}

std::optional<MessageReactions::Quick> MessageReactions::Catalog::quickReaction(QStringView emoji) const
{
    static const QString heart = QStringLiteral("\u2764");
    static const QString presentedHeart = QStringLiteral("\u2764\uFE0F");
    // Only the emoji asked for is normalised, so a catalogue entry must already be written in that
    // form to be found.
    const QString normalized = SingleEmoji::withDarkSkinTone(emoji);
    for (const auto& entry : quick) {
        // The heart also matches without its U+FE0F selector, but only against the entry that has
        // it.
        if (entry.emoji == normalized || (entry.emoji == presentedHeart && normalized == heart)) return entry;
    }
    return std::nullopt;
}

const MessageReactions::Catalog& MessageReactions::catalog()
{
    // Read once, whichever thread asks first; a missing or broken file is not retried.
    static const Catalog loaded = [] {
        QFile file(QStringLiteral(":/parlume/ReactionEmojis.json"));
        if (!file.open(QIODevice::ReadOnly)) return Catalog{};
        return Catalog::decode(file.readAll());
    }();
    return loaded;
}

} // namespace parlume
