#pragma once

// The messages of the media server's WebSocket API that a room client reads and writes, as typed
// values. Everything the server sends is untrusted: a message is read only when it is a JSON
// object within `largestMessage` bytes, each text and list within its own bound, and a message
// that breaks any of them reads as nothing, never as a partial value.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo {

namespace janus {

inline constexpr qsizetype largestMessage = 256 * 1024;
inline constexpr qsizetype largestDescription = 128 * 1024;
inline constexpr qsizetype largestCandidate = 1024;
inline constexpr qsizetype largestDisplay = 512;
inline constexpr qsizetype mostPublishers = 64;
inline constexpr qsizetype mostStreams = 16;

// A session description, as the server carries it beside a plugin message.
struct Description {
    enum class Type {
        offer,
        answer,
    };
    Type type = Type::offer;
    QString sdp;

    bool operator==(const Description&) const = default;
};

// One stream a publisher offers: its kind and the media line it rides on.
struct PublisherStream {
    enum class Type {
        audio,
        video,
        data,
    };
    Type type = Type::audio;
    QString mid;
    bool disabled = false;

    bool operator==(const PublisherStream&) const = default;
};

struct Publisher {
    QString id;
    QString display;
    std::vector<PublisherStream> streams;

    bool operator==(const Publisher&) const = default;
};

// What the room plugin said, in an event or in the answer to a request.
struct RoomEvent {
    enum class Kind {
        joined,    // this handle joined as a publisher: `id`, `publishers` already in
        attached,  // this handle subscribed: an offer follows in the message's description
        updated,   // a subscription changed: a new offer may follow
        event,     // anything else: `publishers` came, `leaving`/`unpublished` went, `configured`
        destroyed, // the room is gone
        created,   // answer to a room creation
        success,   // synchronous answer without more to say
    };
    Kind kind = Kind::event;
    QString room;
    QString id; // joined: this publisher's id
    std::vector<Publisher> publishers;
    std::optional<QString> leaving;
    std::optional<QString> unpublished;
    // The server put this handle's participant out of the room ("leaving" "ok", reason "kicked").
    bool kicked = false;
    bool configured = false;
    std::optional<int> errorCode;
    QString error;

    bool operator==(const RoomEvent&) const = default;
};

struct Candidate {
    QString mid;
    int mlineIndex = 0;
    QString candidate; // empty: the end of the candidates
    bool operator==(const Candidate&) const = default;
};

struct Message {
    enum class Kind {
        ack,
        success,
        error,
        event,
        webrtcup,
        media,
        hangup,
        slowlink,
        detached,
        timeout,
        trickle,
    };
    Kind kind = Kind::ack;
    QString transaction;
    std::uint64_t session = 0;
    std::uint64_t sender = 0;
    // success: the created session's or handle's id (data.id).
    std::optional<std::uint64_t> dataId;
    // error: the server's code and reason.
    std::optional<int> errorCode;
    QString error;
    std::optional<RoomEvent> room;
    std::optional<Description> description;
    std::optional<Candidate> candidate;
    QString reason; // hangup
    // slowlink: whether the losses are in what this device sends (else in what it receives), and
    // how many packets went missing lately.
    bool uplink = false;
    int lost = 0;

    bool operator==(const Message&) const = default;
};

// Rooms and publishers are named by texts (the server runs with string ids), sessions and
// handles by numbers.
// Reads one text frame of the server; nothing for what breaks a rule above.
std::optional<Message> parseMessage(QByteArrayView frame);

// The requests a client sends, as compact JSON.
QByteArray createSession(const QString& transaction);
QByteArray keepAlive(std::uint64_t session, const QString& transaction);
// Takes a session over on a new connection, after the one it was made on went.
QByteArray claimSession(std::uint64_t session, const QString& transaction);
QByteArray attachRoomPlugin(std::uint64_t session, const QString& transaction);
QByteArray destroySession(std::uint64_t session, const QString& transaction);
QByteArray joinAsPublisher(std::uint64_t session, std::uint64_t handle, const QString& transaction, const QString& room,
                           const QString& pin, const QString& display, const QString& token);
QByteArray publish(std::uint64_t session, std::uint64_t handle, const QString& transaction, const Description& offer);
QByteArray configureSending(std::uint64_t session, std::uint64_t handle, const QString& transaction, const QString& mid,
                            bool send);
QByteArray joinAsSubscriber(std::uint64_t session, std::uint64_t handle, const QString& transaction,
                            const QString& room, const QString& pin, const QString& feed, const QString& token);
QByteArray startSubscription(std::uint64_t session, std::uint64_t handle, const QString& transaction,
                             const Description& answer);
QByteArray trickle(std::uint64_t session, std::uint64_t handle, const QString& transaction, const Candidate& candidate);
QByteArray leaveRoom(std::uint64_t session, std::uint64_t handle, const QString& transaction);
QByteArray detachHandle(std::uint64_t session, std::uint64_t handle, const QString& transaction);
// A room for end-to-end sealed media: the server never reads a payload.
QByteArray createRoom(std::uint64_t session, std::uint64_t handle, const QString& transaction, const QString& room,
                      const QString& pin, const QString& adminKey);

// The room access the relay issues for one device, handed over as the connection's token: the
// compact JSON object of the relay's access without its address,
//     {"token": session token, "room": name, "roomToken": room token, "pin": pin, "role": role}
// The session token opens a session on the server; the room token, which names the room and the
// role, and the pin admit to that room alone.
struct RoomAccess {
    QString room;
    QString pin;
    QString role;
    QString sessionToken;
    QString roomToken;
    bool operator==(const RoomAccess&) const = default;
};
std::optional<RoomAccess> parseRoomAccess(const QString& token);

} // namespace janus

} // namespace zelvo
