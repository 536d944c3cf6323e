/*
 * Lets the rooms joined under one name in this process see each other's participants and screen
 * shares and pass data packets, without a server. The client keeps a map from room name to raw
 * room pointers; each Room holds its own participant and a pointer back to the client, null once
 * it has left. connect() builds a Room and then joins it to the map, and leave() or the destructor
 * takes it out. Changes travel as bare signals: a room alters its own state first, then the others
 * are told and their listeners read the new state back.
 */
#include "support/InProcessMediaRoomClient.h"

#include <QTimer>

#include <algorithm>
#include <set>

namespace parlume::testing {

class InProcessMediaRoomClient::Room : public zelvo::MediaRoom {
public:
    // Does not enter the room into the client's map; connect() does that once the object is
    // complete.
    Room(InProcessMediaRoomClient& client, QString name, QString identity, std::optional<QString> metadata,
         bool microphone, bool camera)
        : client_(&client), name_(std::move(name)), local_{std::move(identity), std::move(metadata)}
    {
        using Kind = zelvo::MediaTrackPublication::Kind;
        local_.serial = zelvo::nextMediaParticipantSerial();
        if (microphone) local_.publications.push_back({Kind::audio, QStringLiteral("local/audio")});
        if (camera) local_.publications.push_back({Kind::video, QStringLiteral("local/video")});
    }
    // The client's map holds a raw pointer to this room, so it has to be taken out before the
    // memory goes.
    ~Room() override { detach(); }

    bool connected() const override { return client_ != nullptr; }
    const zelvo::MediaParticipant& localParticipant() const override { return local_; }
    std::vector<zelvo::MediaParticipant> remoteParticipants() const override
    {
        std::vector<zelvo::MediaParticipant> others =
            client_ ? client_->othersIn(name_, this) : std::vector<zelvo::MediaParticipant>{};
        // A video this room no longer receives is published still, and not subscribed to.
        for (zelvo::MediaParticipant& other : others) {
            // Refusals go by identity, so a participant without one keeps its video, and a refusal
            // still holds when the same identity leaves and joins again.
            if (!other.identity || !refusedVideo_.contains(*other.identity)) continue;
            for (zelvo::MediaTrackPublication& publication : other.publications) {
                if (publication.kind == zelvo::MediaTrackPublication::Kind::video) publication.track.reset();
            }
        }
        return others;
    }
    void setVideoReceived(const QString& identity, bool received) override
    {
        // The set holds the refused identities, so receiving means erasing. Both branches return
        // early when nothing changed: erase() gives 0 for an identity that was not refused,
        // insert() gives false for one that already was. Only this room signals, as the others
        // lose nothing.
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
        // After leaving nothing is sent. While connected the answer is true even when nobody else
        // is in the room.
        if (!client_) return false;
        // The view is copied into bytes of its own, because delivery happens later, when the
        // caller's buffer may be gone.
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
        // Switching off a camera that was never published adds nothing, and the loop below then
        // finds no video to change.
        if (options && !published) local_.publications.push_back({Kind::video, QStringLiteral("local/video")});
        for (zelvo::MediaTrackPublication& publication : local_.publications) {
            if (publication.kind != Kind::video) continue;
            // Without options the camera stays published but muted, and its entry keeps the last
            // device. Options without a device clear it.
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
    std::vector<zelvo::MediaScreenShare> screenShares() const override
    {
        std::vector<zelvo::MediaScreenShare> out;
        if (!client_) return out;
        const QString own = local_.identity.value_or(QString());
        // The own share comes first and names no track, whether or not pictures are sent.
        if (sharesScreen_) out.push_back({own, std::nullopt, true});
        // A connected room is listed under its name, so this lookup finds an entry and does not
        // add an empty one.
        for (const Room* other : client_->rooms_[name_]) {
            const QString identity = other->local_.identity.value_or(QString());
            if (other != this && other->sharesScreen_ && !other->picturesSent_)
                out.push_back({identity, std::nullopt, false});
            else if (other != this && other->sharesScreen_)
                out.push_back({identity, identity + QStringLiteral("/screen"), false});
        }
        return out;
    }
    void shareScreen(bool sharing, bool pictures)
    {
        // Both flags count: going from no pictures to pictures during a share is a change and is
        // announced.
        if (sharing == sharesScreen_ && pictures == picturesSent_) return;
        sharesScreen_ = sharing;
        picturesSent_ = pictures;
        // A room that has left keeps the new flags but tells nobody.
        if (!client_) return;
        client_->tellOthers(name_, this);
        Q_EMIT participantsChanged();
    }
    zelvo::MediaLinkQuality linkQuality(const QString& identity) const override
    {
        // Links are kept in the client by identity, so every connected room reads the same
        // quality; unknown stands for one that was never set.
        if (!client_) return zelvo::MediaLinkQuality::unknown;
        const auto found = client_->links_.find(identity);
        return found == client_->links_.end() ? zelvo::MediaLinkQuality::unknown : found->second;
    }
    // The others see the publication muted or heard again, as the media server tells them.
    void mute(zelvo::MediaTrackPublication::Kind kind, bool muted)
    {
        // The others are told once per call, however many publications changed, and not at all
        // when the kind is unpublished or already in that state.
        bool changed = false;
        for (zelvo::MediaTrackPublication& publication : local_.publications) {
            if (publication.kind != kind || publication.muted == muted) continue;
            publication.muted = muted;
            changed = true;
        }
        if (changed && client_) client_->tellOthers(name_, this);
    }

    void detach()
    {
        if (!client_) return;
        // The pointer is cleared before the client is called, so a listener woken by the leave
        // already finds this room disconnected, and a second detach() returns at once.
        InProcessMediaRoomClient* client = std::exchange(client_, nullptr);
        client->leave(name_, this);
    }

private:
    // Not owned. The client has to outlive every room that is still connected, since detach()
    // calls into it.
    InProcessMediaRoomClient* client_;
    QString name_;
    zelvo::MediaParticipant local_;
    std::set<QString> refusedVideo_;
    bool sharesScreen_ = false;
    bool picturesSent_ = true;

public:
    bool reconnecting_ = false;
    bool reconnecting() const override { return reconnecting_; }
};

// Sets the flag only and emits no signal, so the change shows the next time reconnecting() is
// read.
bool InProcessMediaRoomClient::setReconnecting(zelvo::MediaRoom& room, bool reconnecting)
{
    auto* ours = dynamic_cast<Room*>(&room);
    if (!ours) return false;
    ours->reconnecting_ = reconnecting;
    return true;
}

bool InProcessMediaRoomClient::shareScreen(zelvo::MediaRoom& room, bool sharing, bool pictures)
{
    auto* ours = dynamic_cast<Room*>(&room);
    if (!ours) return false;
    ours->shareScreen(sharing, pictures);
    return true;
}

InProcessMediaRoomClient& InProcessMediaRoomClient::shared()
{
    static InProcessMediaRoomClient client;
    return client;
}

// The token "r1:deviceA:host" gives the address followed by "#r1", so devices with different roles
// meet. A token without a colon is taken whole.
QString InProcessMediaRoomClient::roomName(const QString& url, const QString& token)
{
    return url + u'#' + token.section(u':', 0, 0);
}

QCoro::Task<std::shared_ptr<zelvo::MediaRoom>>
InProcessMediaRoomClient::connect(Connection connection, parlume::CancellationToken cancellation)
{
    // Checked before the connection is recorded, so a cancelled attempt is missing from
    // connections(), while one that fails below is listed.
    cancellation.throwIfCancelled();
    connections_.push_back(connection);
    // With a count of 2, the next two attempts throw and the third connects.
    if (failingConnections_ > 0) {
        --failingConnections_;
        throw zelvo::MediaRoomError(zelvo::MediaRoomError::unreachableText(), false);
    }
    const QString name = roomName(connection.url, connection.token);
    auto room = std::make_shared<Room>(*this, name, connection.identity,
                                       zelvo::roleMetadata(connection.token.section(u':', 2, 2)), connection.microphone,
                                       connection.camera);
    // The map does not own the room: when the caller drops the last shared pointer, the destructor
    // takes it out again.
    join(name, room.get());
    co_return room;
}

void InProcessMediaRoomClient::join(const QString& name, Room* room)
{
    std::vector<Room*>& members = rooms_[name];
    // Copied before the newcomer is added, so it gets no signal for its own arrival, and a
    // listener that joins or leaves does not disturb the loop.
    const std::vector<Room*> others = members;
    members.push_back(room);
    for (Room* other : others)
        Q_EMIT other->participantsChanged();
}

void InProcessMediaRoomClient::tellOthers(const QString& name, const Room* room)
{
    const auto found = rooms_.find(name);
    if (found == rooms_.end()) return;
    const std::vector<Room*> members = found->second;
    for (Room* other : members) {
        if (other != room) Q_EMIT other->participantsChanged();
    }
}

void InProcessMediaRoomClient::leave(const QString& name, Room* room)
{
    const auto found = rooms_.find(name);
    if (found == rooms_.end()) return;
    // Taken out before any signal, so listeners no longer see the room. The copy below is needed
    // because erasing an empty entry destroys its list.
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
    // Read now, since the sender may be destroyed before the event loop runs the delivery.
    const QString identity = from->localParticipant().identity.value_or(QString());
    for (Room* other : found->second) {
        if (other == from) continue;
        // From the event loop, as from a transport; a room gone meanwhile receives nothing.
        QTimer::singleShot(0, other,
                           [other, identity, topic, payload] { Q_EMIT other->dataReceived(identity, topic, payload); });
    }
}

void InProcessMediaRoomClient::setLinkQuality(const QString& identity, zelvo::MediaLinkQuality quality)
{
    // Stored even if nobody of that identity has joined yet; it is read once somebody asks for it.
    links_[identity] = quality;
    for (const auto& [name, rooms] : rooms_) {
        for (Room* room : rooms)
            Q_EMIT room->participantLinksChanged();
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
