/*
 * Adapts a media room to what the shared notes expect, passing data on and turning changes of the
 * participant list into arrivals. `present_` holds the identity and serial pairs last seen; each
 * change is compared with it and then replaces it. Participants without an identity take no part
 * in that comparison.
 */
#include "ZelvoChat/Calls/MediaNotesRoom.h"

#include <stdexcept>

namespace zelvo {

MediaNotesRoom::MediaNotesRoom(std::shared_ptr<MediaRoom> room) : room_(std::move(room))
{
    // Those already in the room are recorded without a signal; otherwise the first change would
    // announce them all as arriving.
    for (const MediaParticipant& participant : room_->remoteParticipants()) {
        if (participant.identity) present_.emplace(*participant.identity, participant.serial);
    }
    connect(room_.get(), &MediaRoom::dataReceived, this,
            [this](const QString& identity, const QString& topic, const QByteArray& payload) {
                Q_EMIT dataReceived(topic, payload, room_->sealsData(),
                                    identity.isEmpty() ? std::nullopt : std::optional(identity));
            });
    connect(room_.get(), &MediaRoom::participantsChanged, this, &MediaNotesRoom::participantsChanged);
    connect(room_.get(), &MediaRoom::lost, this, [this] { Q_EMIT connectionChanged(false); });
}

std::optional<QString> MediaNotesRoom::name() const
{
    const std::optional<QString> name = room_->name();
    if (!name || name->isEmpty()) return std::nullopt;
    return name;
}

std::optional<QString> MediaNotesRoom::localIdentity() const
{
    const std::optional<QString>& identity = room_->localParticipant().identity;
    if (!identity || identity->isEmpty()) return std::nullopt;
    return identity;
}

// Keeps an empty entry for a participant without identity, so the list has as many entries as the
// room has remote participants.
std::vector<std::optional<QString>> MediaNotesRoom::remoteIdentities() const
{
    std::vector<std::optional<QString>> out;
    for (const MediaParticipant& participant : room_->remoteParticipants())
        out.push_back(participant.identity);
    return out;
}

QCoro::Task<void> MediaNotesRoom::publish(QString topic, QByteArray bytes)
{
    if (!room_->publishData(topic, bytes)) throw std::runtime_error("the room's data channel is not open");
    co_return;
}

// By identity and serial: a participant back after a drop comes as a new one, often before the
// server lets the old one go, so the identities alone would never show the return.
void MediaNotesRoom::participantsChanged()
{
    std::set<std::pair<QString, std::uint64_t>> now;
    for (const MediaParticipant& participant : room_->remoteParticipants()) {
        if (participant.identity) now.emplace(*participant.identity, participant.serial);
    }
    QStringList arrived;
    for (const auto& [id, serial] : now) {
        // If ("a", 3) is still listed when ("a", 7) appears, the new pair is missing from
        // `present_` and "a" is reported, once even if several of its pairs are new. Departures
        // report nothing.
        if (!present_.contains({id, serial}) && !arrived.contains(id)) arrived.push_back(id);
    }
    // Replaced before the signal, so a receiver that leads back here compares with the current
    // list.
    present_ = std::move(now);
    if (!arrived.isEmpty()) Q_EMIT participantJoined(arrived);
}

} // namespace zelvo

#include "moc_MediaNotesRoom.cpp"
