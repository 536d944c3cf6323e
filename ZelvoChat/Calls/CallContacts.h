#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

#include "ParlumeCore/Account/ConversationSettings.h"

namespace zelvo {

class ConversationDirectory;

// The contacts the call model looks up for guests and waiting calls.

// The contact of the account's settings with this account id, first match in stored order.
const parlume::ConversationSettings::Contact* contactOf(const ConversationDirectory& directory, const QUuid& account);
// The conversation's own title, else the contact's profile name; none for a non-contact.
std::optional<QString> accountName(const ConversationDirectory& directory, const QUuid& account);
// Contacts by name as a file manager orders names (the language's collation, case ignored, digits
// by value), one without a name by the canonical text of its id; equal names keep their order.
bool contactSortsBefore(const parlume::ConversationSettings::Contact& first,
                        const parlume::ConversationSettings::Contact& second);
void sortContactsByName(std::vector<parlume::ConversationSettings::Contact>& contacts);
// VideoCallError ended: the call a guest action needs is over or never was.
[[noreturn]] void throwEnded();

} // namespace zelvo
