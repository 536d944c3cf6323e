#pragma once

// The calls the inbox rows show: per contact the latest call this account missed since the
// conversation was last removed, and per accepted group the call in progress there.

#include <QObject>
#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Direct/ConversationRecords.h"

namespace zelvo {

class ConversationDirectory;

class InboxCalls : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const std::map<QUuid, parlume::MissedCall>& missedCalls() const { return missedCalls_; }
    // The group -> the id of its call in progress.
    const std::map<QUuid, QUuid>& activeGroupCalls() const { return activeGroupCalls_; }

    // The missed calls of an inbox page, the latest first; a page without the list changes nothing.
    void applyMissedCalls(const std::optional<std::vector<parlume::MissedCall>>& calls,
                          const ConversationDirectory& directory);
    // The call a group's thread page says is in progress, or none; the id of a call that ended.
    std::optional<QUuid> setGroupCall(const QUuid& group, const std::optional<QUuid>& call);
    // Only these groups are accepted any more.
    void keepGroups(const std::set<QUuid>& accepted);
    void clear();

Q_SIGNALS:
    void missedCallsChanged();
    void activeGroupCallsChanged();

private:
    std::map<QUuid, parlume::MissedCall> missedCalls_;
    std::map<QUuid, QUuid> activeGroupCalls_;
};

} // namespace zelvo
