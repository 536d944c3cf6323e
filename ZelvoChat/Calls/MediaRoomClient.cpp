/*
 * Holds the parts of the media room interface that need no particular server: participant serials,
 * the reading of loss reasons, the building of a connection, and default behaviour for rooms that
 * override little. The default switches for microphone and camera end in the virtual mute methods,
 * which do nothing here.
 */
#include "ZelvoChat/Calls/MediaRoomClient.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace zelvo {

std::uint64_t nextMediaParticipantSerial()
{
    static std::atomic<std::uint64_t> last{0};
    // Incremented before it is returned, so the first serial is 1, and the atomic step gives two
    // threads different numbers.
    return ++last;
}

// A reason not named here counts as one worth joining again, so a new final reason has to be added
// to this test.
bool endsCall(MediaRoomEnd end)
{
    return end == MediaRoomEnd::duplicateIdentity || end == MediaRoomEnd::participantRemoved ||
           end == MediaRoomEnd::roomDeleted;
}

const char* describe(MediaRoomEnd end)
{
    switch (end) {
    case MediaRoomEnd::other:
        return "connection lost";
    case MediaRoomEnd::serverShutdown:
        return "server shutdown";
    case MediaRoomEnd::duplicateIdentity:
        return "duplicate identity";
    case MediaRoomEnd::participantRemoved:
        return "participant removed";
    case MediaRoomEnd::roomDeleted:
        return "room deleted";
    }
    // Reached only by a value outside the enumerators. With no default case above, compilers can
    // warn when a new one is left out.
    return "connection lost";
}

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

// `room` keeps its default values, so a caller with its own capture and publishing settings fills
// it in afterwards. The microphone is always asked for; only the camera is the caller's choice.
MediaRoomClient::Connection roomConnection(const parlume::VideoRoomAccess& access, QByteArray key, QString identity,
                                           bool camera, MediaRoomClient::Options options)
{
    QString token = access.token;
    if (access.room) {
        const QJsonObject admission{{QStringLiteral("token"), access.token},
                                    {QStringLiteral("room"), access.room->name},
                                    {QStringLiteral("roomToken"), access.room->token},
                                    {QStringLiteral("pin"), access.room->pin},
                                    {QStringLiteral("role"), access.room->role}};
        token = QString::fromUtf8(QJsonDocument(admission).toJson(QJsonDocument::Compact));
    }
    return {.url = access.url,
            .token = std::move(token),
            .key = std::move(key),
            .identity = std::move(identity),
            .camera = camera,
            .microphone = true,
            .options = std::move(options)};
}

void MediaRoom::setMicrophoneMuted(bool muted)
{
    Q_UNUSED(muted);
}

void MediaRoom::setCameraMuted(bool muted)
{
    Q_UNUSED(muted);
}

// The first audio publication decides, and any later one is not looked at. No audio publication
// counts as off.
bool MediaRoom::microphoneEnabled() const
{
    for (const MediaTrackPublication& publication : localParticipant().publications) {
        if (publication.kind == MediaTrackPublication::Kind::audio) return !publication.muted;
    }
    return false;
}

// Goes through the virtual mute, so a room that overrides only `setMicrophoneMuted` gets a working
// switch, without the processing.
QCoro::Task<void> MediaRoom::switchMicrophone(bool enabled, MicrophoneProcessing processing)
{
    Q_UNUSED(processing);
    setMicrophoneMuted(!enabled);
    co_return;
}

void MediaRoom::applyMicrophoneProcessing(MicrophoneProcessing processing)
{
    Q_UNUSED(processing);
}

// Only the presence of options matters here: any value unmutes, none mutes, and the size and rate
// are ignored.
QCoro::Task<void> MediaRoom::switchCamera(std::optional<CameraCaptureOptions> options)
{
    setCameraMuted(!options);
    co_return;
}

QCoro::Task<void> MediaRoom::unpublishCamera()
{
    setCameraMuted(true);
    co_return;
}

QCoro::Task<bool> MediaRoomClient::requestMicrophoneAccess()
{
    // The desktop's sound server lets every program of the session record: nothing to ask.
    co_return true;
}

// A role "host" gives {"role":"host"}. An empty role gives no metadata at all instead of an object
// with an empty text.
std::optional<QString> roleMetadata(const QString& role)
{
    if (role.isEmpty()) return std::nullopt;
    const QJsonObject metadata{{QStringLiteral("role"), role}};
    return QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact));
}

// `toStdString` encodes as UTF-8, so the accented text in `what()` has to be read back as UTF-8.
MediaRoomError::MediaRoomError(const QString& text, bool final) : std::runtime_error(text.toStdString()), final_(final)
{}

QString MediaRoomError::unreachableText()
{
    return QStringLiteral("Le serveur audio et vidéo ne répond pas. Vérifie la connexion, puis réessaie.");
}

} // namespace zelvo

#include "moc_MediaRoomClient.cpp"
