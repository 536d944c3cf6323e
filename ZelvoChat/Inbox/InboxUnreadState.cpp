// The stored form is written by hand: keys in the order of the record, compact, every value plain
// ASCII (numbers and UUID texts). It is made after every synchronisation step, with up to tens of
// thousands of entries, so it avoids building a document first.

#include "ZelvoChat/Inbox/InboxUnreadState.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Codec/JsonEventReader.h"
#include "ParlumeCore/Settings/SettingsStore.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace zelvo {

using parlume::DecodingError;
using parlume::Json;

using parlume::appendJsonInteger;
using parlume::appendJsonUuid;

// ----- Stored form ---------------------------------------------------------------------------

QByteArray InboxUnreadState::State::encoded() const
{
    QByteArray out;
    std::size_t entries = 0;
    for (const auto& [chat, list] : unread)
        entries += list.size() + 1;
    out.reserve(static_cast<qsizetype>(64 + entries * 80));
    out += "{\"cursor\":";
    appendJsonInteger(out, cursor);
    out += ",\"changeCursor\":";
    appendJsonInteger(out, changeCursor);
    out += ",\"unread\":[";
    bool firstChat = true;
    for (const auto& [chat, list] : unread) {
        if (!firstChat) out += ',';
        firstChat = false;
        appendJsonUuid(out, chat);
        out += ",[";
        bool firstEntry = true;
        for (const auto& entry : list) {
            if (!firstEntry) out += ',';
            firstEntry = false;
            out += "{\"id\":";
            appendJsonUuid(out, entry.id);
            out += ",\"sequence\":";
            appendJsonInteger(out, entry.sequence);
            if (entry.expires) {
                out += ",\"expires\":";
                appendJsonInteger(out, *entry.expires);
            }
            out += '}';
        }
        out += ']';
    }
    out += ']';
    if (groups) {
        out += ",\"groups\":[";
        bool firstGroup = true;
        for (const auto& [group, position] : *groups) {
            if (!firstGroup) out += ',';
            firstGroup = false;
            appendJsonUuid(out, group);
            out += ",{\"sequence\":";
            appendJsonInteger(out, position.sequence);
            out += ",\"change\":";
            appendJsonInteger(out, position.change);
            out += '}';
        }
        out += ']';
    }
    out += '}';
    return out;
}

namespace {

// Reads the stored form as the parser walks it, without building a document first: a state
// of tens of thousands of entries is read at every start, and the document would cost more than
// the reading. The rules are those of the record: "cursor", "changeCursor" and "unread" required,
// "groups" optional, null counting as absent, integers only, UUIDs in either case, maps as arrays
// alternating a UUID text and a value with no key twice; keys it does not know are passed over.
class StateReader : public nlohmann::json_sax<Json> {
public:
    using State = InboxUnreadState::State;

    std::optional<State> result() &&
    {
        if (!done_ || !cursor_ || !changeCursor_ || !unreadSeen_) return std::nullopt;
        state_.cursor = *cursor_;
        state_.changeCursor = *changeCursor_;
        return std::move(state_);
    }

    bool null() override
    {
        if (skipping_) return true;
        switch (at_) {
        case At::topValue:
            // Null is an absent key: a required one is then missing.
            if (key_ == Key::unread || key_ == Key::groups) {
                if (key_ == Key::unread)
                    unreadSeen_ = false;
                else
                    state_.groups.reset();
            } else if (key_ == Key::cursor) {
                cursor_.reset();
            } else if (key_ == Key::changeCursor) {
                changeCursor_.reset();
            }
            at_ = At::top;
            return true;
        case At::unreadEntry:
        case At::groupEntry:
            return field(std::nullopt);
        default:
            return false;
        }
    }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t value) override { return integer(value); }
    bool number_unsigned(number_unsigned_t value) override
    {
        if (value > number_unsigned_t(std::numeric_limits<std::int64_t>::max())) return scalar();
        return integer(std::int64_t(value));
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool string(string_t& value) override
    {
        if (skipping_) return true;
        if (at_ == At::unreadMap || at_ == At::groupMap) {
            if (!expectingKey_) return false;
            const auto id = parlume::parseUuidStrict(std::string_view(value));
            if (!id) return false;
            if (at_ == At::unreadMap ? state_.unread.contains(*id) : state_.groups->contains(*id)) return false;
            mapKey_ = *id;
            expectingKey_ = false;
            return true;
        }
        if (at_ == At::unreadEntry && field_ == Field::id) {
            const auto id = parlume::parseUuidStrict(std::string_view(value));
            if (!id) return false;
            entry_.id = *id;
            hasId_ = true;
            return true;
        }
        return scalar();
    }
    bool start_object(std::size_t) override
    {
        if (skipping_) return ++skipping_, true;
        switch (at_) {
        case At::start:
            at_ = At::top;
            return true;
        case At::unreadList:
            at_ = At::unreadEntry;
            entry_ = {};
            hasId_ = hasSequence_ = false;
            field_ = Field::other;
            return true;
        case At::groupMap:
            if (expectingKey_) return false;
            at_ = At::groupEntry;
            group_ = {};
            hasSequence_ = hasChange_ = false;
            field_ = Field::other;
            return true;
        default:
            return container();
        }
    }
    bool start_array(std::size_t) override
    {
        if (skipping_) return ++skipping_, true;
        if (at_ == At::topValue && key_ == Key::unread) {
            state_.unread.clear();
            unreadSeen_ = true;
            at_ = At::unreadMap;
            expectingKey_ = true;
            return true;
        }
        if (at_ == At::topValue && key_ == Key::groups) {
            state_.groups.emplace();
            at_ = At::groupMap;
            expectingKey_ = true;
            return true;
        }
        if (at_ == At::unreadMap && !expectingKey_) {
            list_ = &state_.unread[mapKey_];
            at_ = At::unreadList;
            return true;
        }
        return container();
    }
    bool key(string_t& name) override
    {
        if (skipping_) return true;
        if (at_ == At::top) {
            key_ = name == "cursor"         ? Key::cursor
                   : name == "changeCursor" ? Key::changeCursor
                   : name == "unread"       ? Key::unread
                   : name == "groups"       ? Key::groups
                                            : Key::other;
            at_ = At::topValue;
            return true;
        }
        if (at_ == At::unreadEntry)
            field_ = name == "id"         ? Field::id
                     : name == "sequence" ? Field::sequence
                     : name == "expires"  ? Field::expires
                                          : Field::other;
        else if (at_ == At::groupEntry)
            field_ = name == "sequence" ? Field::sequence : name == "change" ? Field::change : Field::other;
        else
            return false;
        return true;
    }
    bool end_object() override
    {
        if (skipping_) return leave();
        switch (at_) {
        case At::top:
            at_ = At::finished;
            done_ = true;
            return true;
        case At::unreadEntry:
            if (!hasId_ || !hasSequence_) return false;
            list_->push_back(entry_);
            at_ = At::unreadList;
            return true;
        case At::groupEntry:
            if (!hasSequence_ || !hasChange_) return false;
            state_.groups->emplace(mapKey_, group_);
            at_ = At::groupMap;
            expectingKey_ = true;
            return true;
        default:
            return false;
        }
    }
    bool end_array() override
    {
        if (skipping_) return leave();
        switch (at_) {
        case At::unreadMap:
        case At::groupMap:
            // An odd array ends on a key without its value.
            if (!expectingKey_) return false;
            at_ = At::top;
            return true;
        case At::unreadList:
            at_ = At::unreadMap;
            expectingKey_ = true;
            return true;
        default:
            return false;
        }
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class At {
        start,
        top,
        topValue,
        unreadMap,
        unreadList,
        unreadEntry,
        groupMap,
        groupEntry,
        finished
    };
    enum class Key {
        cursor,
        changeCursor,
        unread,
        groups,
        other
    };
    enum class Field {
        id,
        sequence,
        expires,
        change,
        other
    };

    bool integer(std::int64_t value)
    {
        if (skipping_) return true;
        if (at_ == At::topValue && (key_ == Key::cursor || key_ == Key::changeCursor)) {
            (key_ == Key::cursor ? cursor_ : changeCursor_) = value;
            at_ = At::top;
            return true;
        }
        if (at_ == At::unreadEntry || at_ == At::groupEntry) return field(value);
        return scalar();
    }
    // A number (or null, as none) for the current field of an entry.
    bool field(std::optional<std::int64_t> value)
    {
        if (at_ == At::unreadEntry) {
            if (field_ == Field::sequence) return value && (entry_.sequence = *value, hasSequence_ = true);
            if (field_ == Field::expires) return entry_.expires = value, true;
            if (field_ == Field::id) return value.has_value() ? false : (hasId_ = false, true);
            return true;
        }
        if (field_ == Field::sequence) return value && (group_.sequence = *value, hasSequence_ = true);
        if (field_ == Field::change) return value && (group_.change = *value, hasChange_ = true);
        return true;
    }
    // Any other scalar: the value of an unknown key, else a value of the wrong type.
    bool scalar()
    {
        if (skipping_) return true;
        if (at_ == At::topValue && key_ == Key::other) {
            at_ = At::top;
            return true;
        }
        return (at_ == At::unreadEntry || at_ == At::groupEntry) && field_ == Field::other;
    }
    // An object or array: passed over as the value of an unknown key, else of the wrong type.
    bool container()
    {
        const bool unknown = (at_ == At::topValue && key_ == Key::other) ||
                             ((at_ == At::unreadEntry || at_ == At::groupEntry) && field_ == Field::other);
        if (!unknown) return false;
        skipping_ = 1;
        return true;
    }
    bool leave()
    {
        if (--skipping_ == 0 && at_ == At::topValue) at_ = At::top;
        return true;
    }

    State state_;
    At at_ = At::start;
    Key key_ = Key::other;
    Field field_ = Field::other;
    int skipping_ = 0;
    bool expectingKey_ = true;
    bool done_ = false;
    bool unreadSeen_ = false;
    std::optional<std::int64_t> cursor_;
    std::optional<std::int64_t> changeCursor_;
    QUuid mapKey_;
    std::vector<InboxUnreadState::Unread>* list_ = nullptr;
    InboxUnreadState::Unread entry_;
    InboxUnreadState::GroupCursor group_;
    bool hasId_ = false;
    bool hasSequence_ = false;
    bool hasChange_ = false;
};

} // namespace

std::optional<InboxUnreadState::State> InboxUnreadState::State::decode(QByteArrayView data)
{
    if (data.isEmpty()) return std::nullopt;
    StateReader reader;
    if (!parlume::JsonEventReader(data, reader).read()) return std::nullopt;
    return std::move(reader).result();
}

// ----- Unread lists ----------------------------------------------------------------------------

InboxUnreadState::InboxUnreadState(InboxContext& context, QObject* parent) : QObject(parent), context_(context) {}

qint64 InboxUnreadState::totalUnread() const
{
    qint64 total = 0;
    for (const auto& [chat, count] : counts_)
        total += count;
    return total;
}

std::optional<QString> InboxUnreadState::storageKeyFor(const parlume::RelayConfiguration& configuration)
{
    const auto device = parlume::parseUuidStrict(configuration.deviceID);
    if (!device) return std::nullopt;
    return QStringLiteral("inbox.v1.") + parlume::relayAddressAlias(configuration.address) + QLatin1Char('.') +
           parlume::uuidText(*device);
}

void InboxUnreadState::load(const parlume::RelayConfiguration& configuration)
{
    storageKey_ = storageKeyFor(configuration);
    state_.reset();
    committedState_.reset();
    committedKey_.reset();
    committedText_.clear();
    if (!storageKey_) return;
    const auto stored = context_.settings().value<QString>(*storageKey_, QString());
    if (!stored.isEmpty()) state_ = State::decode(stored.toUtf8());
}

void InboxUnreadState::forget()
{
    state_.reset();
    storageKey_.reset();
    if (!counts_.empty()) {
        counts_.clear();
        Q_EMIT countsChanged();
    }
}

QStringList InboxUnreadState::pruneExpired(Seconds now)
{
    QStringList expiredIDs;
    if (!state_) return expiredIDs;
    for (auto it = state_->unread.begin(); it != state_->unread.end();) {
        std::erase_if(it->second, [&](const Unread& entry) {
            if (!entry.expires || *entry.expires > now) return false;
            expiredIDs.append(parlume::uuidText(entry.id));
            return true;
        });
        it = it->second.empty() ? state_->unread.erase(it) : std::next(it);
    }
    return expiredIDs;
}

std::optional<InboxUnreadState::Seconds> InboxUnreadState::earliestExpiry() const
{
    std::optional<Seconds> earliest;
    if (!state_) return earliest;
    for (const auto& [chat, entries] : state_->unread)
        for (const auto& entry : entries)
            if (entry.expires && (!earliest || *entry.expires < *earliest)) earliest = entry.expires;
    return earliest;
}

void InboxUnreadState::commit()
{
    std::map<QUuid, qint64> counts;
    if (state_)
        for (const auto& [chat, entries] : state_->unread)
            if (!entries.empty()) counts.emplace(chat, static_cast<qint64>(entries.size()));
    if (counts != counts_) {
        counts_ = std::move(counts);
        updateBadge();
        Q_EMIT countsChanged();
    }

    if (!state_ || !storageKey_) return;
    // Only this model writes its key, so a state equal to the one last committed is stored already.
    if (committedState_ && committedKey_ == storageKey_ && *committedState_ == *state_) return;
    QString encoded = QString::fromLatin1(state_->encoded());
    // After a first commit under this key the stored text is known; before it, the store is read.
    const QString stored =
        committedKey_ == storageKey_ ? committedText_ : context_.settings().value<QString>(*storageKey_, QString());
    if (stored != encoded) context_.settings().setValue(*storageKey_, encoded);
    committedState_ = state_;
    committedKey_ = storageKey_;
    committedText_ = std::move(encoded);
}

void InboxUnreadState::updateBadge()
{
    if (const auto badge = context_.environment().badge) badge->setCount(totalUnread());
}

} // namespace zelvo

#include "moc_InboxUnreadState.cpp"
