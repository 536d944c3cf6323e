#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include <QPointer>

namespace zelvo {

using parlume::CancellationToken;
using parlume::ConversationMuteClient;
using parlume::isRelayStatus;
using parlume::MessagingError;
using parlume::RelayConfiguration;
using Topic = RelayEvents::Topic;

namespace {

// Between two cycles of the contacts and groups loop, and of the mutes loop, in seconds.
constexpr double directoryFallback = 45;
constexpr double mutesFallback = 120;

} // namespace

QCoro::Task<void> ConversationDirectory::watchDirectory(CancellationToken token)
{
    const QPointer<ConversationDirectory> self(this);
    co_await restoreOfflineDirectory(token);
    if (!self || token.isCancelled()) co_return;
    RelayEvents& events = *relayEvents_;
    const auto contactIDs = [this]() -> std::optional<std::vector<QUuid>> {
        if (!settings_) return std::nullopt;
        std::vector<QUuid> ids;
        for (const auto& contact : settings_->contacts)
            ids.push_back(contact.id);
        return ids;
    };

    while (true) {
        const bool foreground = co_await events.waitUntilForeground(token);
        if (!self || !foreground || token.isCancelled()) co_return;

        // Taken before the cycle, so that a signal arriving during it ends the wait at once.
        const auto snapshot = events.revisions({Topic::directory});
        std::optional<RelayConfiguration> start;
        if (settings_) start = settings_->relayConfiguration();
        const auto startContacts = contactIDs();
        const auto startGroups = groups_;

        std::exception_ptr failure;
        try {
            co_await refreshAccount();
            if (!self) co_return;
            co_await syncAccountContacts();
            if (!self) co_return;
            co_await refreshGroups(token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;

        bool force = false;
        if (!failure) {
            if (contactIDs() != startContacts || groups_ != startGroups) events.signal({Topic::profiles});
        } else if (!isRelayStatus(failure, {401, 404})) {
            if (token.isCancelled()) co_return;
            force = true;
            // Shown only while the account is being set up, and only for the account that failed.
            if (start && sameAccount(*start) && !friendStatus_)
                setSetupConnectionError(relayErrorMessage(failure, start->address));
        }

        co_await events.wait(snapshot, directoryFallback, force, token);
        if (!self || token.isCancelled()) co_return;
    }
}

QCoro::Task<void> ConversationDirectory::watchMutes(std::optional<RelayConfiguration> configuration,
                                                    CancellationToken token)
{
    const std::optional<QString> key =
        configuration ? std::optional(conversationMutesKey(*configuration)) : std::nullopt;
    if (key != muteScope_) {
        // Another account's mutes are known at once from this device's store, offline too.
        muteScope_ = key;
        MuteMap stored;
        if (key) {
            try {
                stored = parlume::Codec<MuteMap>::decode(settingsStore_.rawValue(*key).value_or(parlume::Json()));
            } catch (const std::exception&) {
                // A damaged entry reads as no mutes; the relay's map replaces it.
            }
        }
        if (stored != conversationMutes_) {
            conversationMutes_ = std::move(stored);
            Q_EMIT conversationMutesChanged();
        }
    }
    if (!configuration) co_return;

    const QPointer<ConversationDirectory> self(this);
    RelayEvents& events = *relayEvents_;
    while (true) {
        const bool foreground = co_await events.waitUntilForeground(token);
        if (!self || !foreground || token.isCancelled()) co_return;
        const auto snapshot = events.revisions({Topic::mutes});
        const int revision = muteRevision_;

        std::exception_ptr failure;
        try {
            const ConversationMuteClient client{*configuration};
            const MuteMap fetched = co_await client.fetchMutes(token);
            if (!self || token.isCancelled() || !sameAccount(*configuration)) co_return;
            // A change of this device accepted or under way since the fetch began is newer.
            if (muteRevision_ == revision && muteChangesRunning_ == 0) storeMutes(fetched, *key);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || token.isCancelled()) co_return;
        // A relay without mutes keeps none: nothing to wait for.
        if (failure && isRelayStatus(failure, {404})) co_return;

        co_await events.wait(snapshot, mutesFallback, false, token);
        if (!self || token.isCancelled()) co_return;
    }
}

} // namespace zelvo
