#pragma once

// An account's identity in a call's media room: the first 16 bytes of SHA-256 over "CALL:ACCOUNT"
// (both upper-case UUID text), in lower-case hexadecimal. The same for every device of the account,
// different in every call; the relay and the application both compare participants by it.

#include <QString>
#include <QUuid>

namespace parlume {

QString mediaIdentity(const QUuid& call, const QUuid& account);

} // namespace parlume
