#pragma once

// The one rule that links media-room participants to accounts: an account's media identity in a
// call is the first 16 bytes of SHA-256 over "CALL:ACCOUNT" (both upper-case UUID text), in
// lower-case hexadecimal. The same for every device of the account, different in every call.

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

#include "ZelvoChat/Calls/MediaRoomClient.h"

namespace zelvo {

QString mediaParticipantIdentity(const QUuid& call, const QUuid& account);

// The account key of a participant: the "accountIdentity" entry of its metadata when that is a
// JSON object of texts holding one, else its room identity, else none.
std::optional<QString> participantAccountID(const MediaParticipant& participant);
std::vector<QString> remoteParticipantAccountIDs(const std::vector<MediaParticipant>& participants);
// Whether someone of another account than the local participant's is in the room.
bool roomHasOtherAccount(const MediaRoom& room);

} // namespace zelvo
