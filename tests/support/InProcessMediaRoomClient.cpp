#include "support/InProcessMediaRoomClient.h"

#include <QTimer>

#include <algorithm>
#include <set>

namespace parlume::testing {

class InProcessMediaRoomClient::Room : public zelvo::MediaRoom {
public:
    Room(InProcessMediaRoomClient& client, QString name, QString identity, std::optional<QString> metadata,
         bool microphone, bool camera)
        : client_(&client), name_(std::move(name)), local_{std::move(identity), std::move(metadata)}
    {
        using Kind = zelvo::MediaTrackPublication::Kind;
        if (microphone) local_.publications.push_back({Kind::audio, QStringLiteral("local/audio")});
        if (camera) local_.publications.push_back({Kind::video, QStringLiteral("local/video")});
    }
    ~Room() override { detach(); }

    bool connected() const override { return client_ != nullptr; }
    const zelvo::MediaParticipant& localParticipant() const override { return local_; }
    std::vector<zelvo::MediaParticipant> remoteParticipants() const override
    {
        std::vector<zelvo::MediaParticipant> others =
            client_ ? client_->othersIn(name_, this) : std::vector<zelvo::MediaParticipant>{};
        // A video this room no longer receives is published still, and not subscribed to.
        for (zelvo::MediaParticipant& other : others) {
            if (!other.identity || !refusedVideo_.contains(*other.identity)) continue;
            for (zelvo::MediaTrackPublication& publication : other.publications) {
                if (publication.kind == zelvo::MediaTrackPublication::Kind::video) publication.track.reset();
            }
        }
        return others;
    }
    void setVideoReceived(const QString& identity, bool received) override
    {
        if (received ? refusedVideo_.erase(identity) == 0 : !refusedVideo_.insert(identity).second) return;
        Q_EMIT participantsChanged();
    }
    QCoro::Task<void> leave() override
    {
        detach();
        co_return;
    }
    std::optional<QString> name() const override { return name_; }
    // Nothing leaves the process: what the others receive is what a sealed channel would give.
    bool sealsData() const override { return true; }
    bool publishData(const QString& topic, QByteArrayView payload) override
    {
        if (!client_) return false;
        client_->deliver(name_, this, topic, payload.toByteArray());
        return true;
    }
    void setMicrophoneMuted(bool muted) override { mute(zelvo::MediaTrackPublication::Kind::audio, muted); }
    // The camera is published the first time it goes on, as on the media server.
    QCoro::Task<void> switchCamera(std::optional<zelvo::CameraCaptureOptions> options) override
    {
        using Kind = zelvo::MediaTrackPublication::Kind;
        const bool published = std::any_of(local_.publications.begin(), local_.publications.end(),
                                           [](const auto& publication) { return publication.kind == Kind::video; });
        if (options && !published) local_.publications.push_back({Kind::video, QStringLiteral("local/video")});
        for (zelvo::MediaTrackPublication& publication : local_.publications) {
            if (publication.kind != Kind::video) continue;
            publication.muted = !options;
            if (options) publication.device = options->device ? std::optional(options->device->id) : std::nullopt;
        }
        co_return;
    }
    QCoro::Task<void> unpublishCamera() override
    {
        std::erase_if(local_.publications, [](const zelvo::MediaTrackPublication& publication) {
            return publication.kind == zelvo::MediaTrackPublication::Kind::video;
        });
        co_return;
    }
    void setCameraMuted(bool muted) override { mute(zelvo::MediaTrackPublication::Kind::video, muted); }
    void mute(zelvo::MediaTrackPublication::Kind kind, bool muted)
    {
        for (zelvo::MediaTrackPublication& publication : local_.publications) {
            if (publication.kind == kind) publication.muted = muted;
        }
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
    zelvo::MediaParticipant local_;
    std::set<QString> refusedVideo_;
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

QCoro::Task<std::shared_ptr<zelvo::MediaRoom>>
InProcessMediaRoomClient::connect(Connection connection, parlume::CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    connections_.push_back(connection);
    if (failingConnections_ > 0) {
        --failingConnections_;
        throw zelvo::MediaRoomError(zelvo::MediaRoomError::unreachableText(), false);
    }
    const QString name = roomName(connection.url, connection.token);
    auto room = std::make_shared<Room>(*this, name, connection.identity,
                                       zelvo::roleMetadata(connection.token.section(u':', 2, 2)), connection.microphone,
                                       connection.camera);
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

void InProcessMediaRoomClient::deliver(const QString& name, const Room* from, const QString& topic,
                                       const QByteArray& payload)
{
    const auto found = rooms_.find(name);
    if (found == rooms_.end()) return;
    const QString identity = from->localParticipant().identity.value_or(QString());
    for (Room* other : found->second) {
        if (other == from) continue;
        // From the event loop, as from a transport; a room gone meanwhile receives nothing.
        QTimer::singleShot(0, other,
                           [other, identity, topic, payload] { Q_EMIT other->dataReceived(identity, topic, payload); });
    }
}

std::vector<zelvo::MediaParticipant> InProcessMediaRoomClient::othersIn(const QString& name, const Room* room) const
{
    std::vector<zelvo::MediaParticipant> out;
    const auto found = rooms_.find(name);
    if (found == rooms_.end()) return out;
    for (const Room* other : found->second) {
        if (other != room) out.push_back(other->localParticipant());
    }
    return out;
}

} // namespace parlume::testing
