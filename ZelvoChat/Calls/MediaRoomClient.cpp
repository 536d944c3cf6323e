#include "ZelvoChat/Calls/MediaRoomClient.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace zelvo {

std::vector<MediaTrackPublication> remoteTracks(const std::vector<MediaParticipant>& participants)
{
    std::vector<MediaTrackPublication> tracks;
    for (const MediaParticipant& participant : participants) {
        for (const MediaTrackPublication& publication : participant.publications) {
            if (publication.track) tracks.push_back(publication);
        }
    }
    return tracks;
}

class InProcessMediaRoomClient::Room : public MediaRoom {
public:
    Room(InProcessMediaRoomClient& client, QString name, QString identity, std::optional<QString> metadata)
        : client_(&client), name_(std::move(name)), local_{std::move(identity), std::move(metadata)}
    {}
    ~Room() override { detach(); }

    bool connected() const override { return client_ != nullptr; }
    const MediaParticipant& localParticipant() const override { return local_; }
    std::vector<MediaParticipant> remoteParticipants() const override
    {
        return client_ ? client_->othersIn(name_, this) : std::vector<MediaParticipant>{};
    }
    QCoro::Task<void> leave() override
    {
        detach();
        co_return;
    }

    void detach()
    {
        if (!client_) return;
        InProcessMediaRoomClient* client = std::exchange(client_, nullptr);
        client->leave(name_, this);
    }

private:
    InProcessMediaRoomClient* client_;
    QString name_;
    MediaParticipant local_;
};

InProcessMediaRoomClient& InProcessMediaRoomClient::shared()
{
    static InProcessMediaRoomClient client;
    return client;
}

QString InProcessMediaRoomClient::roomName(const QString& url, const QString& token)
{
    return url + u'#' + token.section(u':', 0, 0);
}

std::optional<QString> InProcessMediaRoomClient::metadataOf(const QString& token)
{
    // "<room>:<device>:<role>": only the relay that minted the token says who a participant is.
    const QString role = token.section(u':', 2, 2);
    if (role.isEmpty()) return std::nullopt;
    QJsonObject metadata;
    metadata.insert(QStringLiteral("role"), role);
    return QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact));
}

QCoro::Task<std::shared_ptr<MediaRoom>> InProcessMediaRoomClient::connect(Connection connection,
                                                                          parlume::CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    const QString name = roomName(connection.url, connection.token);
    auto room = std::make_shared<Room>(*this, name, connection.identity, metadataOf(connection.token));
    join(name, room.get());
    co_return room;
}

void InProcessMediaRoomClient::join(const QString& name, Room* room)
{
    std::vector<Room*>& members = rooms_[name];
    const std::vector<Room*> others = members;
    members.push_back(room);
    for (Room* other : others)
        Q_EMIT other->participantsChanged();
}

void InProcessMediaRoomClient::leave(const QString& name, Room* room)
{
    const auto found = rooms_.find(name);
    if (found == rooms_.end()) return;
    std::erase(found->second, room);
    const std::vector<Room*> others = found->second;
    if (others.empty()) rooms_.erase(found);
    for (Room* other : others)
        Q_EMIT other->participantsChanged();
}

std::vector<MediaParticipant> InProcessMediaRoomClient::othersIn(const QString& name, const Room* room) const
{
    std::vector<MediaParticipant> out;
    const auto found = rooms_.find(name);
    if (found == rooms_.end()) return out;
    for (const Room* other : found->second) {
        if (other != room) out.push_back(other->localParticipant());
    }
    return out;
}

} // namespace zelvo

#include "moc_MediaRoomClient.cpp"
