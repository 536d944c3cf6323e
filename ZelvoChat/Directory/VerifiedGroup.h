#pragma once

#include <QUuid>

#include "ParlumeCore/Messages/GroupDirectoryEntry.h"

namespace zelvo {

// A group of the account as this device trusts it: the details opened from its directory entry, and
// whether the user accepted it (false for an invitation still pending).
struct VerifiedGroup {
    parlume::GroupDirectoryEntry::Details details;
    bool accepted = false;

    bool operator==(const VerifiedGroup&) const = default;

    const QUuid& id() const { return details.group.id; }
};

} // namespace zelvo
