// The profile and presence task: refresh cycles over the own, contact and group-member profiles,
// batched while the relay offers it, with this device's client report while the application is
// active, and the wait between cycles that refreshes contacts whose camera or microphone marks run
// out.

#include "ZelvoChat/Directory/ProfileTask.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Directory/AccountHistory.h"
#include "ZelvoChat/Directory/ContactProfiles.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/ClientReport.h"
#include "ZelvoChat/Platform/MacBrowserDiagnostic.h"

#include "ParlumeCore/Async/Guarded.h"
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvo {

using parlume::guarded;

using parlume::CancellationToken;
using parlume::ContinuousClock;
using parlume::DeviceProfile;
using parlume::FriendsClient;
using parlume::MessagingError;
using parlume::RelayConfiguration;
using Topic = RelayEvents::Topic;
using namespace std::chrono_literals;

namespace {

constexpr double infinite = std::numeric_limits<double>::infinity();
// Between two client reports, and after a failed one.
constexpr auto reportInterval = 900s;
constexpr auto reportRetry = 90s;
// After a batched request that failed for a passing reason.
constexpr double batchedRetry = 45;
// How long before a camera or microphone mark runs out its contact is refreshed.
constexpr std::int64_t markLead = 12;

bool hasNoBatchedEndpoint(const MessagingError& error)
{
    return error.isRelayStatus(404) || error.isRelayStatus(405) || error.isRelayStatus(501);
}

double secondsOf(ContinuousClock::Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Relay marks may lie as far ahead as a signed 64-bit count allows; where they become clock
// durations or milliseconds they saturate (a hundred years is as good as for ever).
constexpr double longestWait = 100.0 * 365 * 24 * 3600;

ContinuousClock::Duration durationOf(double seconds)
{
    return std::chrono::duration_cast<ContinuousClock::Duration>(
        std::chrono::duration<double>(std::clamp(seconds, 0.0, longestWait)));
}

std::int64_t millisecondsOf(std::int64_t seconds)
{
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
    return std::clamp(seconds, -limit, limit) * 1000;
}

} // namespace

ProfileTask::ProfileTask(DirectoryContext& context, ContactProfiles& profiles, AccountHistory& history, QObject* parent)
    : QObject(parent), context_(context), profiles_(profiles), history_(history)
{
    // Groups and contacts change along many roads (a group accepted or opened on its screen, the
    // account's refresh, a friend request answered): whichever it was, a member or contact new to
    // the cycle is asked about at once, not at the relay's next word on profiles.
    connect(&context_, &DirectoryContext::groupsChanged, this, &ProfileTask::followTargets);
    connect(&context_, &DirectoryContext::settingsChanged, this, &ProfileTask::followTargets);
}

void ProfileTask::followTargets()
{
    if (!context_.settings()) return;
    if (profileContacts() == cycleContacts_ &&
        profileMembers(context_.settings()->relayConfiguration()) == cycleMembers_)
        return;
    context_.relayEvents().signal({Topic::profiles});
}

void ProfileTask::setClientReportingActive(bool active)
{
    if (clientReportingActive_ == active) return;
    clientReportingActive_ = active;
    if (active) context_.relayEvents().signal({Topic::profiles});
}

// ----- Cycle lists --------------------------------------------------------------------------------

std::vector<QUuid> ProfileTask::profileContacts() const
{
    std::vector<QUuid> contacts;
    if (!context_.settings()) return contacts;
    for (const auto& contact : context_.settings()->contacts) {
        if (!context_.stoppedStatus(contact.id)) contacts.push_back(contact.id);
    }
    return contacts;
}

std::vector<ProfileTask::MemberTarget> ProfileTask::profileMembers(const RelayConfiguration& configuration) const
{
    const auto own = parlume::parseUuidStrict(QStringView(configuration.deviceID));
    std::vector<MemberTarget> members;
    for (const VerifiedGroup& group : context_.groups()) {
        if (!group.accepted) continue;
        for (const QUuid& member : group.details.active) {
            if ((own && member == *own) || context_.stoppedStatus(member)) continue;
            members.emplace_back(member, group.id());
        }
    }
    return members;
}

ProfileTask::ProfileRevisions ProfileTask::profileRequests(const std::vector<QUuid>& contacts,
                                                           const std::vector<MemberTarget>& members,
                                                           const ProfileRevisions& known, bool includeOwn) const
{
    const auto revision = [&](const ProfileTarget& target, bool held) {
        if (!held) return QString();
        const auto found = known.find(target);
        return found == known.end() ? QString() : found->second;
    };
    ProfileRevisions requests;
    if (includeOwn) requests[ProfileTarget{}] = revision(ProfileTarget{}, context_.ownProfile().has_value());
    for (const QUuid& contact : contacts) {
        const ProfileTarget target{.peer = contact};
        requests[target] = revision(target, profiles_.contactProfiles().contains(contact));
    }
    for (const auto& [member, group] : members) {
        const ProfileTarget target{.peer = member, .group = group};
        requests[target] = revision(target, profiles_.groupProfiles().contains(member));
    }
    return requests;
}

// ----- Applying a batched answer ------------------------------------------------------------------

ProfileTask::ProfileRevisions ProfileTask::knownRevisions(const ProfileAnswer& answer)
{
    ProfileRevisions revisions;
    for (const auto& [target, delta] : answer) {
        if (delta.revision) revisions[target] = *delta.revision;
    }
    return revisions;
}

QCoro::Task<void> ProfileTask::applyProfileDeltas(ProfileAnswer answer, std::vector<QUuid> contacts,
                                                  std::vector<MemberTarget> members, RelayConfiguration configuration,
                                                  CancellationToken token)
{
    const CancellationToken lifetime = lifetime_.token();
    token = CancellationToken::combined(token, lifetime);
    if (const auto own = answer.find(ProfileTarget{}); own != answer.end() && own->second.profile) {
        const DeviceProfile profile = *own->second.profile;
        context_.setOwnProfile(profile);
        co_await guarded(lifetime, profiles_.cacheOwnProfile(profile, configuration));
    }
    if (token.isCancelled() || !context_.sameAccount(configuration)) co_return;

    std::set<QUuid> seen;
    std::map<QUuid, std::optional<DeviceProfile>> changed;
    for (const QUuid& contact : contacts) {
        const auto found = answer.find(ProfileTarget{.peer = contact});
        if (found == answer.end() || context_.stoppedStatus(contact)) continue;
        const auto& delta = found->second;
        if (delta.unavailable.value_or(false)) {
            profiles_.setContactProfile(contact, std::nullopt);
            if (context_.cachedIdentities().contains(contact)) {
                auto identities = context_.cachedIdentities();
                identities.erase(contact);
                context_.setCachedIdentities(std::move(identities));
            }
            changed[contact] = std::nullopt;
            continue;
        }
        seen.insert(contact);
        if (!delta.profile) continue;
        const auto current = profiles_.contactProfiles().find(contact);
        if (current != profiles_.contactProfiles().end() && current->second == *delta.profile) continue;
        profiles_.setContactProfile(contact, *delta.profile);
        changed[contact] = *delta.profile;
    }

    std::map<QUuid, DeviceProfile> collected;
    for (const auto& [member, group] : members) {
        if (collected.contains(member) || seen.contains(member) || context_.stoppedStatus(member)) continue;
        const auto found = answer.find(ProfileTarget{.peer = member, .group = group});
        if (found == answer.end() || found->second.unavailable.value_or(false)) continue;
        const auto& delta = found->second;
        const auto current = profiles_.groupProfiles().find(member);
        if (delta.profile) {
            collected[member] = *delta.profile;
            if (current == profiles_.groupProfiles().end() || current->second != *delta.profile)
                changed[member] = *delta.profile;
        } else if (current != profiles_.groupProfiles().end()) {
            collected[member] = current->second;
        }
    }
    profiles_.setGroupProfiles(std::move(collected));
    if (!changed.empty()) {
        co_await guarded(lifetime, history_.cacheProfiles(std::move(changed), token));
    }
}

// ----- The single-request path --------------------------------------------------------------------

QCoro::Task<std::optional<bool>> ProfileTask::refreshProfilesSingly(std::vector<QUuid> contacts,
                                                                    std::vector<MemberTarget> members,
                                                                    RelayConfiguration configuration,
                                                                    FriendsClient client, CancellationToken token)
{
    const CancellationToken lifetime = lifetime_.token();
    token = CancellationToken::combined(token, lifetime);
    const auto current = [&] { return !token.isCancelled() && context_.sameAccount(configuration); };
    bool failed = false;
    std::set<QUuid> seen;
    for (const QUuid& contact : contacts) {
        if (!current()) co_return std::nullopt;
        std::optional<DeviceProfile> profile;
        std::optional<std::int64_t> refused;
        try {
            const ProfileTarget target{.peer = contact};
            profile = co_await client.profile(target, token);
        } catch (const MessagingError& error) {
            if (error.isRelayStatus(403)) refused = 403;
            if (error.isRelayStatus(404)) refused = 404;
        } catch (const std::exception&) {
        }
        if (!current()) co_return std::nullopt;
        if (profile) {
            seen.insert(contact);
            if (context_.stoppedStatus(contact)) continue;
            profiles_.setContactProfile(contact, *profile);
            std::map<QUuid, std::optional<DeviceProfile>> learnt{{contact, *profile}};
            co_await guarded(lifetime, history_.cacheProfiles(std::move(learnt), token));
            continue;
        }
        if (refused == 403) {
            co_await guarded(lifetime, profiles_.forgetProfile(contact));
            continue;
        }
        // The relay asks no more of this cycle's contacts; the members are still asked.
        if (refused == 404) break;
        failed = true;
    }

    std::map<QUuid, DeviceProfile> collected;
    std::set<QUuid> kept;
    std::map<QUuid, std::optional<DeviceProfile>> fetched;
    for (const auto& [member, group] : members) {
        if (collected.contains(member) || seen.contains(member)) continue;
        if (!current()) co_return std::nullopt;
        std::optional<DeviceProfile> profile;
        std::optional<std::int64_t> refused;
        try {
            const ProfileTarget target{.peer = member, .group = group};
            profile = co_await client.profile(target, token);
        } catch (const MessagingError& error) {
            if (error.isRelayStatus(403)) refused = 403;
            if (error.isRelayStatus(404)) refused = 404;
        } catch (const std::exception&) {
        }
        if (token.isCancelled()) co_return std::nullopt;
        if (profile) {
            collected[member] = *profile;
            fetched[member] = *profile;
            continue;
        }
        if (refused == 404) break;
        if (refused == 403) continue;
        // A passing failure: the member keeps the profile it has, and may still come through the
        // next group it is in.
        kept.insert(member);
        failed = true;
    }

    if (!current()) co_return std::nullopt;
    for (const QUuid& member : kept) {
        if (collected.contains(member)) continue;
        if (const auto previous = profiles_.groupProfiles().find(member); previous != profiles_.groupProfiles().end())
            collected[member] = previous->second;
    }
    profiles_.setGroupProfiles(std::move(collected));
    if (!fetched.empty()) {
        co_await guarded(lifetime, history_.cacheProfiles(std::move(fetched), token));
    }
    if (token.isCancelled()) co_return std::nullopt;
    co_return failed;
}

// ----- Scheduling ---------------------------------------------------------------------------------

double ProfileTask::cycleInterval(std::optional<ContinuousClock::Instant> reportDue, bool hasClientReport,
                                  bool requestFailed) const
{
    const std::int64_t nowSecond = context_.now().toSecsSinceEpoch();
    bool focus = false;
    std::optional<std::int64_t> carPlayEnd;
    for (const auto& [contact, profile] : profiles_.contactProfiles()) {
        if (profile.focusUntil.value_or(0) > nowSecond) focus = true;
        if (profile.carPlayUntil && *profile.carPlayUntil > nowSecond)
            carPlayEnd = std::min(carPlayEnd.value_or(*profile.carPlayUntil), *profile.carPlayUntil);
    }
    double carPlay = infinite;
    if (carPlayEnd) {
        // Both ends are after the now-second, so the difference cannot overflow.
        const std::int64_t left = (*carPlayEnd - nowSecond) - 30;
        carPlay = left >= 10 ? static_cast<double>(left) : 10;
    }
    double base = 0;
    if (requestFailed)
        base = 45;
    else if (focus)
        base = 90;
    else
        base = context_.relayEvents().connected() ? infinite : 90;
    double interval = std::min(base, carPlay);
    if (hasClientReport && clientReportingActive_) {
        const double untilReport = reportDue ? secondsOf(*reportDue - context_.clock().now()) : -infinite;
        interval = std::min(interval, std::max(untilReport, 1.0));
    }
    return interval;
}

QCoro::Task<void> ProfileTask::waitForNextCycle(std::map<Topic, std::int64_t> after, RelayConfiguration configuration,
                                                double interval, CancellationToken token)
{
    const CancellationToken lifetime = lifetime_.token();
    token = CancellationToken::combined(token, lifetime);
    const std::optional<ContinuousClock::Instant> deadline =
        std::isfinite(interval) ? std::optional(context_.clock().now() + durationOf(interval)) : std::nullopt;
    std::map<QUuid, std::int64_t> refreshed;
    while (true) {
        if (token.isCancelled() || !context_.sameAccount(configuration)) co_return;

        // Each contact's earliest camera or microphone mark still ahead and not yet refreshed for.
        const std::int64_t nowSecond = context_.now().toSecsSinceEpoch();
        std::vector<std::pair<QUuid, std::int64_t>> pending;
        for (const auto& [contact, profile] : profiles_.contactProfiles()) {
            std::optional<std::int64_t> earliest;
            for (const auto& mark : {profile.externalCameraUntil, profile.externalMicrophoneUntil}) {
                if (!mark || *mark <= nowSecond) continue;
                if (const auto done = refreshed.find(contact); done != refreshed.end() && done->second == *mark)
                    continue;
                earliest = std::min(earliest.value_or(*mark), *mark);
            }
            if (earliest) pending.emplace_back(contact, *earliest);
        }
        std::optional<std::int64_t> nextEnd;
        for (const auto& [contact, mark] : pending)
            nextEnd = std::min(nextEnd.value_or(mark - markLead), mark - markLead);

        // Marks are relay times in whole seconds; the wait runs on the continuous clock.
        const double toDeadline = deadline ? secondsOf(*deadline - context_.clock().now()) : infinite;
        const double toNextEnd =
            nextEnd ? static_cast<double>(*nextEnd) - static_cast<double>(context_.now().toMSecsSinceEpoch()) / 1000
                    : infinite;
        const bool forMark = nextEnd && toNextEnd < toDeadline;
        const double toWake = std::min(toDeadline, toNextEnd);
        const bool timed = std::isfinite(toWake);
        const double fallback = timed ? std::max(toWake, 1.0) : 90;
        co_await guarded(lifetime, context_.relayEvents().wait(after, fallback, timed, token));
        if (token.isCancelled() || !context_.sameAccount(configuration)) co_return;

        const bool signalled = context_.relayEvents().revisions({Topic::profiles}) != after;
        if (signalled || !forMark || context_.now().toMSecsSinceEpoch() < millisecondsOf(*nextEnd)) co_return;
        const std::int64_t limit = context_.now().toSecsSinceEpoch() + markLead;
        for (const auto& [contact, mark] : pending) {
            if (mark > limit) continue;
            refreshed[contact] = mark;
            co_await guarded(lifetime, profiles_.refreshProfile(contact, token));
        }
    }
}

// ----- The task -----------------------------------------------------------------------------------

QCoro::Task<void> ProfileTask::watchProfiles(CancellationToken token)
{
    if (!context_.settings()) co_return;
    const RelayConfiguration configuration = context_.settings()->relayConfiguration();
    std::optional<FriendsClient> client;
    try {
        client.emplace(configuration);
    } catch (const std::exception&) {
        co_return;
    }
    const CancellationToken lifetime = lifetime_.token();
    token = CancellationToken::combined(token, lifetime);
    // Asked at each report: a source set while the task runs is the one the next report reads.
    const ClientReportSource report = [this] {
        return clientReportSource_ ? clientReportSource_() : currentProfileClient();
    };
    const bool hasClientReport = report().has_value();
    std::optional<ContinuousClock::Instant> reportDue; // none: long past
    std::optional<QDateTime> lastBrowserCheck;
    ProfileRevisions known;
    bool batched = true;

    // A new browser check wakes the task, whose next cycle then reports at once.
    MacBrowserDiagnostic& diagnostic = MacBrowserDiagnostic::shared();
    const QMetaObject::Connection subscription = connect(&diagnostic, &MacBrowserDiagnostic::checkedAtChanged, this,
                                                         [this] { context_.relayEvents().signal({Topic::profiles}); });
    const auto unsubscribe = qScopeGuard([subscription] { QObject::disconnect(subscription); });

    RelayEvents& events = context_.relayEvents();
    while (!token.isCancelled()) {
        const bool foreground = co_await guarded(lifetime, events.waitUntilForeground(token));
        if (!foreground || token.isCancelled() || !context_.sameAccount(configuration)) co_return;
        const auto snapshot = events.revisions({Topic::profiles});
        const std::vector<QUuid> contacts = profileContacts();
        cycleContacts_ = contacts;

        if (diagnostic.checkedAt() != lastBrowserCheck) {
            lastBrowserCheck = diagnostic.checkedAt();
            reportDue.reset();
        }
        bool ownPending = true;
        if (clientReportingActive_ && (!reportDue || context_.clock().now() >= *reportDue)) {
            if (const auto current = report()) {
                std::optional<DeviceProfile> answered;
                try {
                    answered = co_await client->reportClient(*current, token);
                } catch (const std::exception&) {
                    // Dropped: the next report goes out a little later; the own profile comes
                    // with the others.
                }
                if (token.isCancelled()) co_return;
                if (answered) {
                    if (!context_.sameAccount(configuration)) co_return;
                    reportDue = context_.clock().now() + reportInterval;
                    context_.setOwnProfile(*answered);
                    co_await guarded(lifetime, profiles_.cacheOwnProfile(*answered, configuration));
                    ownPending = false;
                } else {
                    reportDue = context_.clock().now() + reportRetry;
                }
            }
        }

        const std::vector<MemberTarget> members = profileMembers(configuration);
        cycleMembers_ = members;
        if (batched) {
            const ProfileRevisions requests = profileRequests(contacts, members, known, ownPending);
            std::optional<ProfileAnswer> answer;
            bool noEndpoint = false;
            try {
                answer = co_await client->profiles(requests, token);
            } catch (const MessagingError& error) {
                noEndpoint = hasNoBatchedEndpoint(error);
            } catch (const std::exception&) {
            }
            if (token.isCancelled()) co_return;
            if (answer) {
                if (!context_.sameAccount(configuration)) co_return;
                co_await applyProfileDeltas(*answer, contacts, members, configuration, token);
                if (token.isCancelled()) co_return;
                ProfileRevisions next = knownRevisions(*answer);
                co_await waitForNextCycle(snapshot, configuration, cycleInterval(reportDue, hasClientReport, false),
                                          token);
                if (token.isCancelled()) co_return;
                known = std::move(next);
                continue;
            }
            if (!noEndpoint) {
                co_await waitForNextCycle(snapshot, configuration, batchedRetry, token);
                if (token.isCancelled()) co_return;
                continue;
            }
            // The relay has no batched endpoint: this cycle and every later one go one by one.
        }

        if (ownPending) {
            try {
                co_await profiles_.refreshOwnProfile(token);
            } catch (const std::exception&) {
                // Tried again next cycle; the token below tells a part that went.
            }
            if (token.isCancelled()) co_return;
        }
        const std::optional<bool> failed =
            co_await refreshProfilesSingly(contacts, members, configuration, *client, token);
        if (!failed) co_return;
        co_await waitForNextCycle(snapshot, configuration, cycleInterval(reportDue, hasClientReport, *failed), token);
        if (token.isCancelled()) co_return;
        batched = false;
    }
}

} // namespace zelvo

#include "moc_ProfileTask.cpp"
