/*
 * Keeps one account's mutes in mutes_, with scope_ naming the account they belong to. watchMutes
 * loads the map stored on this device, then follows the relay in a loop; setMute sends changes one
 * after another through changes_, and both paths end in storeMutes. revision_ and changesRunning_
 * are shared between them so that a fetch begun before a change cannot overwrite its result.
 * Coroutines hold a copy of the lifetime token and check it before they touch members again.
 */
#include "ZelvoChat/Directory/ConversationMutes.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

using parlume::guarded;

using parlume::CancellationToken;
using parlume::ConversationMuteClient;
using parlume::isRelayStatus;
using parlume::RelayConfiguration;
using Topic = RelayEvents::Topic;

namespace {

// Between two cycles of the mutes loop, in seconds.
constexpr double mutesFallback = 120;

// Sent to the relay by sendMute and looked up by mutedUntil, so both must use the same text; no
// conversation stands for the broadcast entry.
QString conversationKey(const std::optional<QUuid>& conversation)
{
    return conversation ? parlume::uuidText(*conversation) : QStringLiteral("broadcast");
}

} // namespace

ConversationMutes::ConversationMutes(DirectoryContext& context, QObject* parent) : QObject(parent), context_(context) {}

QString ConversationMutes::conversationMutesKey(const RelayConfiguration& configuration)
{
    // The device ID is put in upper case so that "ab12" and "AB12" find the same stored entry.
    return QStringLiteral("conversation-mutes.v1.") + parlume::relayAddressAlias(configuration.address) +
           QLatin1Char('.') + configuration.deviceID.toUpper();
}

void ConversationMutes::storeMutes(MuteMap mutes, const QString& key)
{
    // An equal map is neither announced nor written, so a cycle that fetched nothing new stays
    // silent.
    if (mutes == mutes_) return;
    mutes_ = std::move(mutes);
    Q_EMIT conversationMutesChanged();
    context_.settingsStore().setValue(key, parlume::Codec<MuteMap>::encode(mutes_));
}

// No value means not muted, 0 muted without end, and any other number the second at which the mute
// ends. An entry of 1000 still mutes at 999.999 s, which truncates to 999, but no longer at 1000.
// Expired entries stay in the map and merely read as unmuted.
std::optional<std::int64_t> ConversationMutes::mutedUntil(const std::optional<QUuid>& conversation,
                                                          const QDateTime& at) const
{
    const auto& settings = context_.settings();
    // Between an account change and the next watchMutes the map is still the former account's, so
    // nothing counts as muted.
    if (!settings || scope_ != conversationMutesKey(settings->relayConfiguration())) return std::nullopt;
    const auto found = mutes_.find(conversationKey(conversation));
    if (found == mutes_.end()) return std::nullopt;
    if (found->second == 0) return 0;
    // Whole seconds, truncated toward zero also before 1970.
    const qint64 milliseconds = at.toMSecsSinceEpoch();
    const std::int64_t seconds = milliseconds / 1000;
    return seconds < found->second ? std::optional(found->second) : std::nullopt;
}

QCoro::Task<void> ConversationMutes::setMute(std::optional<std::int64_t> seconds, std::optional<QUuid> conversation)
{
    // A change made while another is on its way waits for it rather than being lost.
    if (changesRunning_++ == 0) Q_EMIT changingMuteChanged();
    const CancellationToken lifetime = lifetime_.token();
    std::exception_ptr failure;
    try {
        // Named first: a lambda made inside the co_await expression is destroyed too early.
        const auto send = [this, seconds, chat = conversationKey(conversation)] { return sendMute(seconds, chat); };
        co_await changes_.run(send);
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the counter because the object may be gone; the token is a local copy and needs
    // no member.
    lifetime.throwIfCancelled();
    // Lowered after a failure too, or watchMutes would discard its fetches from then on. Two
    // overlapping calls count 1, 2, 1, 0 and announce only the first and last step.
    if (--changesRunning_ == 0) Q_EMIT changingMuteChanged();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ConversationMutes::sendMute(std::optional<std::int64_t> seconds, QString chat)
{
    if (!context_.settings()) co_return;
    const RelayConfiguration start = context_.settings()->relayConfiguration();
    const ConversationMuteClient client{start};
    const MuteMap mutes = co_await guarded(lifetime_.token(), client.setMute(seconds, chat));
    // An answer for an account left meanwhile is dropped whole.
    if (!context_.sameAccount(start)) co_return;
    // Raised even if the map turns out equal, since a fetch already under way may carry the state
    // before this change.
    ++revision_;
    const QString key = conversationMutesKey(start);
    // Set before storeMutes emits, so that a slot calling mutedUntil finds the matching scope.
    scope_ = key;
    storeMutes(mutes, key);
    context_.relayEvents().signal({Topic::mutes});
}

QCoro::Task<void> ConversationMutes::watchMutes(std::optional<RelayConfiguration> configuration,
                                                CancellationToken token)
{
    const std::optional<QString> key =
        configuration ? std::optional(conversationMutesKey(*configuration)) : std::nullopt;
    if (key != scope_) {
        // Another account's mutes are known at once from this device's store, offline too.
        scope_ = key;
        MuteMap stored;
        if (key) {
            try {
                stored =
                    parlume::Codec<MuteMap>::decode(context_.settingsStore().rawValue(*key).value_or(parlume::Json()));
            } catch (const std::exception&) {
                // A damaged entry reads as no mutes; the relay's map replaces it.
            }
        }
        if (stored != mutes_) {
            // Assigned directly, not through storeMutes: the map came from the store, and without
            // an account there is no key to write under.
            mutes_ = std::move(stored);
            Q_EMIT conversationMutesChanged();
        }
    }
    if (!configuration) co_return;

    const CancellationToken lifetime = lifetime_.token();
    token = CancellationToken::combined(token, lifetime);
    RelayEvents& events = context_.relayEvents();
    while (true) {
        const bool foreground = co_await guarded(lifetime, events.waitUntilForeground(token));
        if (!foreground || token.isCancelled()) co_return;
        // Taken before the fetch, so a change signalled while it runs is not missed by the wait
        // below.
        const auto snapshot = events.revisions({Topic::mutes});
        const int revision = revision_;

        std::exception_ptr failure;
        try {
            const ConversationMuteClient client{*configuration};
            const MuteMap fetched = co_await guarded(lifetime, client.fetchMutes(token));
            if (token.isCancelled() || !context_.sameAccount(*configuration)) co_return;
            // A change of this device accepted or under way since the fetch began is newer.
            if (revision_ == revision && changesRunning_ == 0) storeMutes(fetched, *key);
        } catch (...) {
            failure = std::current_exception();
        }
        lifetime.throwIfCancelled();
        if (token.isCancelled()) co_return;
        // A relay without mutes keeps none: nothing to wait for.
        if (failure && isRelayStatus(failure, {404})) co_return;

        // Also reached after a failure other than 404, which is thus retried at the next signal or
        // after the fallback time.
        co_await guarded(lifetime, events.wait(snapshot, mutesFallback, false, token));
        if (token.isCancelled()) co_return;
    }
}

void ConversationMutes::forgetAccount()
{
    // Only memory is cleared. The stored map stays, and with no scope the next watchMutes for the
    // same account loads it again.
    scope_.reset();
    if (!mutes_.empty()) {
        mutes_.clear();
        Q_EMIT conversationMutesChanged();
    }
}

} // namespace zelvo

#include "moc_ConversationMutes.cpp"
