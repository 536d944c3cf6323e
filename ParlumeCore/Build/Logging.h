#pragma once

// The log categories of the protocol library, one place for all of them. Each is named
// "fr.parlume.development.<category>" and can be switched on or off by that name (QT_LOGGING_RULES).
// Messages are in English and never carry a secret, a token, a key or the text of a message.

#include <QLoggingCategory>

namespace parlume {

// Friends, profiles and presence, and the account's contact book.
Q_DECLARE_LOGGING_CATEGORY(lcFriends)
// The door to the relay: a request that failed, by method, path and status or transport failure;
// never its headers (the bearer token), its query or its bodies.
Q_DECLARE_LOGGING_CATEGORY(lcRelay)

} // namespace parlume
