#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Events/RelayEvents.h"

namespace zelvo {

class AccountHistory;
class ContactProfiles;
class DirectoryContext;

// The profile and presence task: the own, contact and group-member profiles kept current in
// refresh cycles, batched while the relay offers it, and this device's client report while the
// application is active; between cycles, the contacts whose camera or microphone marks run out
// are refreshed one by one.
class ProfileTask : public QObject {
    Q_OBJECT

public:
    using ProfileTarget = parlume::FriendsClient::ProfileTarget;
    using ProfileAnswer = std::map<ProfileTarget, parlume::FriendsClient::ProfileDelta>;
    using ProfileRevisions = std::map<ProfileTarget, QString>;
    // A group member as a cycle asks for it: (member, group).
    using MemberTarget = std::pair<QUuid, QUuid>;
    using ClientReportSource = std::function<std::optional<parlume::ProfileClient>()>;

    ProfileTask(DirectoryContext& context, ContactProfiles& profiles, AccountHistory& history,
                QObject* parent = nullptr);
    // Cancels the object's coroutines first thing, so that none resumes into it.
    ~ProfileTask() override { lifetime_.cancel(); }

    // True while the application is active; becoming active signals "profiles" once.
    bool clientReportingActive() const { return clientReportingActive_; }
    void setClientReportingActive(bool active);
    // Where the task takes its client report; this device's own report when none is set.
    void setClientReportSource(ClientReportSource source) { clientReportSource_ = std::move(source); }

    // Runs until cancelled or until the account's relay configuration changes; never throws.
    QCoro::Task<void> watchProfiles(parlume::CancellationToken token = {});
    // Seconds until the next cycle, possibly infinite. `reportDue` none = long past.
    double cycleInterval(std::optional<parlume::ContinuousClock::Instant> reportDue, bool hasClientReport,
                         bool requestFailed) const;
    // Waits `interval` seconds or until "profiles" moves past `after`; meanwhile refreshes, one by
    // one, the contacts whose camera or microphone marks are about to run out. Never throws.
    QCoro::Task<void> waitForNextCycle(std::map<RelayEvents::Topic, std::int64_t> after,
                                       parlume::RelayConfiguration configuration, double interval,
                                       parlume::CancellationToken token = {});
    // Applies one batched answer to the own, contact and member profiles and the offline history.
    QCoro::Task<void> applyProfileDeltas(ProfileAnswer answer, std::vector<QUuid> contacts,
                                         std::vector<MemberTarget> members, parlume::RelayConfiguration configuration,
                                         parlume::CancellationToken token = {});
    // The revisions an answer gives for the next batched request.
    static ProfileRevisions knownRevisions(const ProfileAnswer& answer);
    // The people a cycle asks for: the contacts not stopped, in the settings' order; the members
    // of the accepted groups, once per group, without this device and the stopped.
    std::vector<QUuid> profileContacts() const;
    std::vector<MemberTarget> profileMembers(const parlume::RelayConfiguration& configuration) const;
    // Every target of a cycle with the revision last seen for it, or the empty text.
    ProfileRevisions profileRequests(const std::vector<QUuid>& contacts, const std::vector<MemberTarget>& members,
                                     const ProfileRevisions& known, bool includeOwn) const;

private:
    // Every coroutine of the object takes its token, combined with the run's where there is one.
    parlume::CancellationSource lifetime_;
    // One pass over the contacts and members with a request each; none when the run must end,
    // else whether a request failed for a passing reason.
    QCoro::Task<std::optional<bool>> refreshProfilesSingly(std::vector<QUuid> contacts,
                                                           std::vector<MemberTarget> members,
                                                           parlume::RelayConfiguration configuration,
                                                           parlume::FriendsClient client,
                                                           parlume::CancellationToken token);

    // Wakes the cycle when the people it asks about are no longer those of its last pass.
    void followTargets();

    DirectoryContext& context_;
    ContactProfiles& profiles_;
    AccountHistory& history_;
    // Whom the last pass asked about: contacts, and members of accepted groups.
    std::vector<QUuid> cycleContacts_;
    std::vector<MemberTarget> cycleMembers_;
    bool clientReportingActive_ = false;
    ClientReportSource clientReportSource_;
};

} // namespace zelvo
