#pragma once

#include <QString>
#include <QUuid>

#include <optional>

#include "ParlumeCore/Account/ConversationSettings.h"

namespace zelvo {

class ConversationDirectory;

// The contacts the call model looks up for guests and waiting calls.

// The contact of the account's settings with this account id, first match in stored order.
const parlume::ConversationSettings::Contact* contactOf(const ConversationDirectory& directory, const QUuid& account);
// The conversation's own title, else the contact's profile name; none for a non-contact.
std::optional<QString> accountName(const ConversationDirectory& directory, const QUuid& account);
// VideoCallError ended: the call a guest action needs is over or never was.
[[noreturn]] void throwEnded();

} // namespace zelvo
