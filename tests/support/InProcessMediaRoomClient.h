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

    // The next `count` connections fail as a media server that does not answer.
    void failNextConnections(int count) { failingConnections_ = count; }
    // Every connection asked for, in order, with what it was asked with.
    const std::vector<Connection>& connections() const { return connections_; }

private:
    class Room;
    friend class Room;
    void join(const QString& name, Room* room);
    void leave(const QString& name, Room* room);
    void deliver(const QString& name, const Room* from, const QString& topic, const QByteArray& payload);
    std::vector<zelvo::MediaParticipant> othersIn(const QString& name, const Room* room) const;

    std::map<QString, std::vector<Room*>> rooms_;
    std::vector<Connection> connections_;
    int failingConnections_ = 0;
};

} // namespace parlume::testing
