#pragma once

// A media room double for the tests that run calls without a media server: every device that
// joins the same room of this process meets the others there, and their data packets reach each
// other; no audio or video is carried.
// Rooms of other processes stay empty of remote participants. A participant's role comes from
// the access token the relay minted ("<room>:<device>:<role>"), never from what it says of itself.

#include <map>
#include <optional>
#include <vector>

#include "ZelvoChat/Calls/MediaRoomClient.h"

namespace parlume::testing {

class InProcessMediaRoomClient : public zelvo::MediaRoomClient {
public:
    // The one registry of the process: every call model of this process meets in it.
    static InProcessMediaRoomClient& shared();

    QCoro::Task<std::shared_ptr<zelvo::MediaRoom>> connect(Connection connection,
                                                           parlume::CancellationToken cancellation) override;

    // The room of an access: its address and the part of the token before ":".
    static QString roomName(const QString& url, const QString& token);

    // No sound is carried, unless a test lets its rooms stand for rooms that carry it (it then
    // feeds the capture hook itself).
    bool carriesSound() const override { return carriesSound_; }
    void setCarriesSound(bool carries) { carriesSound_ = carries; }
    // Whether the user lets the microphone record, as the desktop would answer.
    QCoro::Task<bool> requestMicrophoneAccess() override { co_return !refusesMicrophone_; }
    void setRefusesMicrophone(bool refuses) { refusesMicrophone_ = refuses; }

    // The next `count` connections fail as a media server that does not answer.
    void failNextConnections(int count) { failingConnections_ = count; }
    // Every connection asked for, in order, with what it was asked with.
    const std::vector<Connection>& connections() const { return connections_; }
    // How the link of the participant `identity` reads to every room, as a room that measures the
    // others would report it; every room announces the change.
    void setLinkQuality(const QString& identity, zelvo::MediaLinkQuality quality);
    // The participant of `room` (one of this client's) shares its screen, or stops: every room of
    // its call lists the share, the others' with its pictures named "<identity>/screen" (no
    // picture is carried; without `pictures`, none yet). False for a room of another client.
    static bool shareScreen(zelvo::MediaRoom& room, bool sharing, bool pictures = true);
    // `room` (one of this client's) says it is finding its server again, or no longer, as a room
    // that lost its link does; nothing else changes. False for a room of another client.
    static bool setReconnecting(zelvo::MediaRoom& room, bool reconnecting);

private:
    class Room;
    friend class Room;
    void join(const QString& name, Room* room);
    void leave(const QString& name, Room* room);
    // A participant of `room` changed what it publishes.
    void tellOthers(const QString& name, const Room* room);
    void deliver(const QString& name, const Room* from, const QString& topic, const QByteArray& payload);
    std::vector<zelvo::MediaParticipant> othersIn(const QString& name, const Room* room) const;

    std::map<QString, std::vector<Room*>> rooms_;
    std::vector<Connection> connections_;
    std::map<QString, zelvo::MediaLinkQuality> links_;
    int failingConnections_ = 0;
    bool carriesSound_ = false;
    bool refusesMicrophone_ = false;
};

} // namespace parlume::testing
