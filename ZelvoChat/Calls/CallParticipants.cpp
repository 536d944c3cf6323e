/*
 * Derives an account key from a room participant, then uses it to list the remote accounts and to
 * tell whether another account is present. Both go through `participantAccountID`, so they agree
 * on who belongs together.
 */
#include "ZelvoChat/Calls/CallParticipants.h"

#include "ParlumeCore/Calls/MediaIdentity.h"
#include "ParlumeCore/Codec/Json.h"

namespace zelvo {

QString mediaParticipantIdentity(const QUuid& call, const QUuid& account)
{
    return parlume::mediaIdentity(call, account);
}

std::optional<QString> participantAccountID(const MediaParticipant& participant)
{
    if (participant.metadata) {
        try {
            const parlume::Json object = parlume::parseJson(participant.metadata->toUtf8());
            // One value that is not text rules out the whole object: {"accountIdentity": "a", "n":
            // 1} falls back to the room identity, as an empty object does.
            bool texts = object.is_object() && !object.empty();
            if (texts) {
                for (const auto& [key, value] : object.items())
                    texts = texts && value.is_string();
            }
            if (texts && object.contains("accountIdentity"))
                return QString::fromStdString(object.at("accountIdentity").get<std::string>());
        } catch (const std::exception&) {
            // Not JSON: the room identity below.
        }
    }
    return participant.identity;
}

std::vector<QString> remoteParticipantAccountIDs(const std::vector<MediaParticipant>& participants)
{
    std::vector<QString> out;
    for (const MediaParticipant& participant : participants) {
        // Duplicates stay: an account present on two devices is listed twice.
        if (auto key = participantAccountID(participant)) out.push_back(std::move(*key));
    }
    return out;
}

bool roomHasOtherAccount(const MediaRoom& room)
{
    const std::optional<QString> local = participantAccountID(room.localParticipant());
    for (const MediaParticipant& remote : room.remoteParticipants()) {
        // Without a local key nobody can be matched, so the first remote participant counts as
        // another account.
        if (!local) return true;
        const std::optional<QString> key = participantAccountID(remote);
        if (!key || *key != *local) return true;
    }
    return false;
}

} // namespace zelvo
