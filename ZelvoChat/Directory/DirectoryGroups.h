#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace zelvo {

class AccountHistory;
class ConversationPresentations;
class DirectoryContext;

// The account's groups: fetched from the relay, opened and verified on this device, sorted and
// published in the context; the threads and images of the groups lost are cleaned up, and the
// account's private titles of its groups (sealed on the relay) kept in step with the custom titles
// of this device.
class DirectoryGroups : public QObject {
    Q_OBJECT

public:
    DirectoryGroups(DirectoryContext& context, AccountHistory& history, ConversationPresentations& presentations,
                    QObject* parent = nullptr);
    // Cancels the object's coroutines first thing, so that none resumes into it.
    ~DirectoryGroups() override { lifetime_.cancel(); }

    // Fetches, opens, sorts and publishes the account's groups, cleans up after the lost ones and
    // reconciles the private titles. Throws the client's or the fetch's error only.
    QCoro::Task<void> refreshGroups(parlume::CancellationToken token = {});

    // The revision of the private title last applied to the group of this presentation key.
    std::optional<std::int64_t> titleRevision(const QString& key) const;
    void recordTitleRevision(const QString& key, std::int64_t revision) { groupTitleRevisions_[key] = revision; }
    // Forgets the signed-out account's title revisions.
    void forgetAccount() { groupTitleRevisions_.clear(); }

private:
    // Every coroutine of the object takes its token, combined with the run's where there is one.
    parlume::CancellationSource lifetime_;
    QCoro::Task<void> reconcileTitles(std::vector<parlume::GroupDirectoryEntry> entries,
                                      parlume::RelayConfiguration start, parlume::GroupClient client,
                                      parlume::CancellationToken token);

    DirectoryContext& context_;
    AccountHistory& history_;
    ConversationPresentations& presentations_;
    std::map<QString, std::int64_t> groupTitleRevisions_;
    // Groups the relay lists as accepted that did not open here: not shown, but not lost either.
    std::set<QUuid> unopenedGroups_;
};

} // namespace zelvo
