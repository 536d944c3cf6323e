// The model's data, its stored state, and the two operations that end every synchronisation
// step: pruning what expired, then publishing counts and badge and writing the state.

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <limits>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

using parlume::CancellationSource;
using parlume::CancellationToken;
using parlume::ContinuousClock;
using parlume::DecodingError;
using parlume::Json;

namespace {

// The stored form is written by hand: keys in the order of the record, compact, every value plain
// ASCII (numbers and UUID texts). It is made after every synchronisation step, with up to tens of
// thousands of entries, so it avoids building a document first.
void appendUuid(QByteArray& out, const QUuid& id)
{
    out += '"';
    out += id.toByteArray(QUuid::WithoutBraces).toUpper();
    out += '"';
}

// Where the 64-bit nanoseconds of a clock stay far from overflowing: a century.
constexpr std::int64_t longestWaitSeconds = std::int64_t(100) * 366 * 24 * 3600;

} // namespace

// ----- Stored form ---------------------------------------------------------------------------

QByteArray InboxNotifications::State::encoded() const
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
struct Codec<zelvo::InboxNotifications::GroupCursor> {
    static zelvo::InboxNotifications::GroupCursor decode(const Json& j)
    {
        if (!j.is_object()) throw DecodingError::invalid("expected a group cursor object");
        return {required<std::int64_t>(j, "sequence"), required<std::int64_t>(j, "change")};
    }
};

template <>
struct Codec<zelvo::InboxNotifications::Unread> {
    static zelvo::InboxNotifications::Unread decode(const Json& j)
    {
        if (!j.is_object()) throw DecodingError::invalid("expected an unread object");
        return {required<QUuid>(j, "id"), required<std::int64_t>(j, "sequence"), optional<std::int64_t>(j, "expires")};
    }
};

} // namespace parlume

namespace zelvo {

std::optional<InboxNotifications::State> InboxNotifications::State::decode(QByteArrayView data)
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

// ----- The model -----------------------------------------------------------------------------

InboxNotifications::InboxNotifications(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      settings_(environment_.settings ? *environment_.settings : parlume::SettingsStore::standard()),
      clock_(environment_.clock ? *environment_.clock : ContinuousClock::system())
{
    fetchUnread = [](parlume::RelayConfiguration configuration, CancellationToken token) {
        return parlume::InboxPage::fetchUnread(std::move(configuration), std::move(token));
    };
}

InboxNotifications::~InboxNotifications()
{
    *alive_ = false;
    if (previewExpiryTask_) previewExpiryTask_->cancel();
}

QDateTime InboxNotifications::currentDate() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

InboxNotifications::Seconds InboxNotifications::now() const
{
    return currentDate().toSecsSinceEpoch();
}

QDateTime InboxNotifications::dateOf(Seconds seconds)
{
    constexpr Seconds latest = 253'402'300'799;
    constexpr Seconds earliest = -62'135'596'800; // 0001-01-01
    return parlume::dateFromUnixSeconds(std::clamp(seconds, earliest, latest));
}

qint64 InboxNotifications::totalUnread() const
{
    qint64 total = 0;
    for (const auto& [chat, count] : counts_)
        total += count;
    return total;
}

std::optional<QString> InboxNotifications::storageKeyFor(const parlume::RelayConfiguration& configuration)
{
    const auto device = parlume::parseUuidStrict(configuration.deviceID);
    if (!device) return std::nullopt;
    return QStringLiteral("inbox.v1.") + parlume::relayAddressAlias(configuration.address) + QLatin1Char('.') +
           parlume::uuidText(*device);
}

void InboxNotifications::loadState(const parlume::RelayConfiguration& configuration)
{
    storageKey_ = storageKeyFor(configuration);
    state_.reset();
    committedState_.reset();
    committedKey_.reset();
    committedText_.clear();
    if (!storageKey_) return;
    const auto stored = settings_.value<QString>(*storageKey_, QString());
    if (!stored.isEmpty()) state_ = State::decode(stored.toUtf8());
}

void InboxNotifications::pruneExpired()
{
    const Seconds current = now();
    const auto expired = [&](const std::optional<Seconds>& expiry) { return expiry && *expiry <= current; };

    const auto reactionsBefore = conversationReactions_.size();
    std::erase_if(conversationReactions_, [&](const auto& entry) { return expired(entry.second.expiresAt); });
    if (conversationReactions_.size() != reactionsBefore) Q_EMIT conversationReactionsChanged();

    bool previewsChangedNow = false;
    for (auto it = previews_.begin(); it != previews_.end();) {
        if (expired(it->second.expires)) {
            invalidatedPreviews_.insert(it->first);
            it = previews_.erase(it);
            previewsChangedNow = true;
            continue;
        }
        if (it->second.earlierText && expired(it->second.earlierText->expires)) {
            it->second.earlierText.reset();
            previewsChangedNow = true;
        }
        ++it;
    }
    if (previewsChangedNow) Q_EMIT previewsChanged();

    if (!state_) return;
    QStringList expiredIDs;
    for (auto it = state_->unread.begin(); it != state_->unread.end();) {
        std::erase_if(it->second, [&](const Unread& entry) {
            if (!expired(entry.expires)) return false;
            expiredIDs.append(parlume::uuidText(entry.id));
            return true;
        });
        it = it->second.empty() ? state_->unread.erase(it) : std::next(it);
    }
    if (!expiredIDs.isEmpty() && environment_.notifications) environment_.notifications->removeDelivered(expiredIDs);
}

void InboxNotifications::commitState()
{
    // The earliest expiry covers the unread entries too, so an ephemeral message that expires
    // unread leaves the counts, the badge and the notification centre at its expiry.
    std::optional<Seconds> earliest;
    const auto consider = [&](const std::optional<Seconds>& expiry) {
        if (expiry && (!earliest || *expiry < *earliest)) earliest = expiry;
    };
    for (const auto& [chat, preview] : previews_) {
        consider(preview.expires);
        if (preview.earlierText) consider(preview.earlierText->expires);
    }
    for (const auto& [chat, reaction] : conversationReactions_)
        consider(reaction.expiresAt);
    if (state_)
        for (const auto& [chat, entries] : state_->unread)
            for (const auto& entry : entries)
                consider(entry.expires);
    if (earliest != nextPreviewExpiry_) schedulePreviewExpiry(earliest);

    std::map<QUuid, qint64> counts;
    if (state_)
        for (const auto& [chat, entries] : state_->unread)
            if (!entries.empty()) counts.emplace(chat, static_cast<qint64>(entries.size()));
    if (counts != counts_) {
        counts_ = std::move(counts);
        updateDockBadge();
        Q_EMIT countsChanged();
    }

    if (!state_ || !storageKey_) return;
    // Only this model writes its key, so a state equal to the one last committed is stored already.
    if (committedState_ && committedKey_ == storageKey_ && *committedState_ == *state_) return;
    QString encoded = QString::fromLatin1(state_->encoded());
    // After a first commit under this key the stored text is known; before it, the store is read.
    const QString stored =
        committedKey_ == storageKey_ ? committedText_ : settings_.value<QString>(*storageKey_, QString());
    if (stored != encoded) settings_.setValue(*storageKey_, encoded);
    committedState_ = state_;
    committedKey_ = storageKey_;
    committedText_ = std::move(encoded);
}

void InboxNotifications::schedulePreviewExpiry(std::optional<Seconds> expiry)
{
    if (previewExpiryTask_) previewExpiryTask_->cancel();
    previewExpiryTask_.reset();
    nextPreviewExpiry_ = expiry;
    if (!expiry) return;

    // A relay's far-future expiry saturates at a century rather than overflow the clock.
    const Seconds wait = std::clamp<Seconds>(*expiry > now() ? *expiry - now() : 0, 0, longestWaitSeconds);
    previewExpiryTask_ = std::make_shared<CancellationSource>();
    const auto fire = [](QPointer<InboxNotifications> model, ContinuousClock& clock, ContinuousClock::Duration delay,
                         CancellationToken token) -> QCoro::Task<void> {
        const bool due = co_await clock.trySleep(delay, token);
        if (!due || !model) co_return;
        model->nextPreviewExpiry_.reset();
        model->previewExpiryTask_.reset();
        model->pruneExpired();
        model->commitState();
    };
    fire(QPointer(this), clock_, std::chrono::seconds(wait), previewExpiryTask_->token());
}

QCoro::Task<void> InboxNotifications::preloadModels(std::vector<QUuid> conversations,
                                                    std::shared_ptr<OfflineHistoryStore> history,
                                                    QPointer<ConversationDirectory> directory, CancellationToken token)
{
    for (const auto& conversation : conversations) {
        if (token.isCancelled() || !directory || directory->offlineHistory() != history) co_return;
        co_await directory->preloadModel(conversation);
    }
}

void InboxNotifications::updateDockBadge()
{
    if (environment_.badge) environment_.badge->setCount(totalUnread());
}

void InboxNotifications::withdrawNotifications(const std::set<QUuid>& messages)
{
    if (messages.empty()) return;
    if (messageNotice_ && messages.contains(messageNotice_->id)) setMessageNotice(std::nullopt);
    QStringList identifiers;
    for (const auto& id : messages)
        identifiers.append(parlume::uuidText(id));
    if (!environment_.notifications) return;
    environment_.notifications->removePending(identifiers);
    environment_.notifications->removeDelivered(identifiers);
}

void InboxNotifications::dismissNotice(const QUuid& id)
{
    if (messageNotice_ && messageNotice_->id == id) setMessageNotice(std::nullopt);
}

void InboxNotifications::setMessageNotice(std::optional<MessageNotice> notice)
{
    if (notice == messageNotice_) return;
    messageNotice_ = std::move(notice);
    Q_EMIT messageNoticeChanged();
}

} // namespace zelvo
