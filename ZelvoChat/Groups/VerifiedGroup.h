#pragma once

// A group as the application lists it once its entry has been opened and every member key checked
// against the keys this device trusts: the trusted details and whether the user accepted the
// group. Its JSON, {"details": {...}, "accepted": true}, is kept in the offline history's snapshot
// of the account's directory.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Messages/GroupDirectoryEntry.h"

namespace zelvo {

struct VerifiedGroup {
    parlume::GroupDirectoryEntry::Details details;
    bool accepted = false;

    bool operator==(const VerifiedGroup&) const = default;

    const QUuid& id() const { return details.group.id; }
};

void to_json(parlume::Json& j, const VerifiedGroup& group);
void from_json(const parlume::Json& j, VerifiedGroup& group);

} // namespace zelvo
