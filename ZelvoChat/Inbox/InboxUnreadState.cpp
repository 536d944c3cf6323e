// The stored form is written by hand: keys in the order of the record, compact, every value plain
// ASCII (numbers and UUID texts). It is made after every synchronisation step, with up to tens of
// thousands of entries, so it avoids building a document first.

#include "ZelvoChat/Inbox/InboxUnreadState.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Settings/SettingsStore.h"

namespace zelvo {

using parlume::DecodingError;
using parlume::Json;

namespace {

void appendUuid(QByteArray& out, const QUuid& id)
{
    out += '"';
    out += id.toByteArray(QUuid::WithoutBraces).toUpper();
    out += '"';
}

} // namespace

// ----- Stored form ---------------------------------------------------------------------------

QByteArray InboxUnreadState::State::encoded() const
{
    QByteArray out;
    std::size_t entries = 0;
    for (const auto& [chat, list] : unread)
        entries += list.size() + 1;
    out.reserve(static_cast<qsizetype>(64 + entries * 80));
    out += "{\"cursor\":" + QByteArray::number(cursor) + ",\"changeCursor\":" + QByteArray::number(changeCursor) +
           ",\"unread\":[";
    bool firstChat = true;
    for (const auto& [chat, list] : unread) {
        if (!firstChat) out += ',';
        firstChat = false;
        appendUuid(out, chat);
        out += ",[";
        bool firstEntry = true;
        for (const auto& entry : list) {
            if (!firstEntry) out += ',';
            firstEntry = false;
            out += "{\"id\":";
            appendUuid(out, entry.id);
            out += ",\"sequence\":" + QByteArray::number(entry.sequence);
            if (entry.expires) out += ",\"expires\":" + QByteArray::number(*entry.expires);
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
            appendUuid(out, group);
            out += ",{\"sequence\":" + QByteArray::number(position.sequence) +
                   ",\"change\":" + QByteArray::number(position.change) + '}';
        }
        out += ']';
    }
    out += '}';
    return out;
}

} // namespace zelvo

namespace parlume {

template <>
struct Codec<zelvo::InboxUnreadState::GroupCursor> {
    static zelvo::InboxUnreadState::GroupCursor decode(const Json& j)
    {
        if (!j.is_object()) throw DecodingError::invalid("expected a group cursor object");
        return {required<std::int64_t>(j, "sequence"), required<std::int64_t>(j, "change")};
    }
};

template <>
struct Codec<zelvo::InboxUnreadState::Unread> {
    static zelvo::InboxUnreadState::Unread decode(const Json& j)
    {
        if (!j.is_object()) throw DecodingError::invalid("expected an unread object");
        return {required<QUuid>(j, "id"), required<std::int64_t>(j, "sequence"), optional<std::int64_t>(j, "expires")};
    }
};

} // namespace parlume

namespace zelvo {

std::optional<InboxUnreadState::State> InboxUnreadState::State::decode(QByteArrayView data)
{
    try {
        const Json j = parlume::parseJson(data);
        if (!j.is_object()) return std::nullopt;
        State state;
        state.cursor = parlume::required<std::int64_t>(j, "cursor");
        state.changeCursor = parlume::required<std::int64_t>(j, "changeCursor");
        const Json* unread = parlume::detail::member(j, "unread");
        if (!unread) return std::nullopt;
        state.unread = parlume::decodeUuidMap<std::map<QUuid, std::vector<Unread>>>(*unread);
        if (const Json* groups = parlume::detail::member(j, "groups"))
            state.groups = parlume::decodeUuidMap<std::map<QUuid, GroupCursor>>(*groups);
        return state;
    } catch (...) {
        return std::nullopt;
    }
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
