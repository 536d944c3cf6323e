/*
 * Joins a call's room on a Janus media server over a WebSocket, publishes this device's sealed
 * media and subscribes to the other publishers. The client's connect() checks the access and key,
 * then starts a room whose socket events run a chain of requests: create session, attach plugin,
 * join, publish. Replies find their way back by transaction prefix, plugin handle or media
 * endpoint number, where endpoint 0 is this device's own publishing. The feed table joins those
 * three views of a remote publisher, and timers read it to report pictures, speakers and link
 * quality. A lost socket after the join is followed by attempts to claim the same session; close()
 * ends everything and must send its farewells before it marks the room closed.
 */
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"

#include "ZelvoChat/Build/Logging.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>
#include <QVideoSink>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <tuple>

#include "ParlumeCore/Calls/FrameCipher.h"
#include "ZelvoChat/Calls/JanusScreenPublisher.h"
#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

namespace zelvo {

namespace {

// Checked at compile time: the largest packet that sealing can produce still fits the media's data
// channel, so sendData has no size to compare at run time.
static_assert(calldata::largestSealed <= GStreamerCallMedia::largestDataPacket);

// The server drops a session it has not heard of for a minute.
constexpr std::chrono::seconds keepAliveInterval{25};

// The server's refusals that another try cannot change: the access itself is wrong.
bool refusesAccess(int code)
{
    // 403/433: unauthorized; 426: no such room; 427: already in the room; 428..430: bad request.
    return code == 403 || code == 433 || code == 426 || code == 428 || code == 429 || code == 430 || code == 456;
}

// The media id of the first video section of a session description; empty without one.
QString videoMidOf(const QString& sdp)
{
    // Set anew at each "m=" line, so an "a=mid:" counts only inside a video section. With
    // "m=audio", "a=mid:0", "m=video", "a=mid:1" the result is "1". Trimming also removes the
    // carriage return left by splitting at the line feed.
    bool inVideo = false;
    for (const QStringView line : QStringView(sdp).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(u"m=")) inVideo = trimmed.startsWith(u"m=video");
        if (inVideo && trimmed.startsWith(u"a=mid:")) return trimmed.mid(6).toString();
    }
    // An empty id has a meaning for the callers: forwardVideo sends nothing for such a feed and
    // trackStatistics leaves it out.
    return {};
}

// Translates a publisher as the server describes it into the call's own participant. Disabled
// streams and data streams give no publication. A publication without a track name is one that
// exists but is not received here, because the feed is not subscribed or its video was refused.
MediaParticipant participantOf(const janus::Publisher& publisher, std::uint64_t serial, bool subscribed,
                               bool picturesFlowing, bool videoForwarded)
{
    MediaParticipant participant;
    participant.identity = publisher.display;
    participant.serial = serial;
    for (const janus::PublisherStream& stream : publisher.streams) {
        if (stream.disabled || stream.type == janus::PublisherStream::Type::data) continue;
        MediaTrackPublication publication;
        publication.kind = stream.type == janus::PublisherStream::Type::audio ? MediaTrackPublication::Kind::audio
                                                                              : MediaTrackPublication::Kind::video;
        const bool video = publication.kind == MediaTrackPublication::Kind::video;
        // The name joins feed and stream, for example "42/1" for stream 1 of publisher 42.
        // remoteAudio takes the part before the slash to find the feed again, so the two must
        // change together.
        if (subscribed && (!video || videoForwarded)) publication.track = publisher.id + u'/' + stream.mid;
        // The camera's track is negotiated from the start: it is on while its pictures come.
        if (publication.kind == MediaTrackPublication::Kind::video) publication.muted = !picturesFlowing;
        participant.publications.push_back(publication);
    }
    return participant;
}

} // namespace

// Builds the function that seals outgoing frames of one kind with the call key and this sender's
// identity. The sealer sits behind a shared pointer, so copies of the returned function go on with
// the same sealer rather than each starting one of their own.
FrameTransform sealingFrames(QByteArrayView key, const QString& identity, parlume::MediaFrameKind kind)
{
    auto sealer = std::make_shared<parlume::FrameSealer>(key, identity.toUtf8());
    return [sealer, kind](QByteArrayView frame) -> std::optional<QByteArray> {
        // Nothing may be thrown into the media framework's thread: a frame that cannot be sealed
        // is not sent.
        try {
            return sealer->seal(kind, frame);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
}

// The receiving counterpart of sealingFrames: identity must be that of the sender, since the
// sealer was made with it. A frame that does not open becomes an empty result instead of an
// exception, for the same reason as there.
FrameTransform openingFrames(QByteArrayView key, const QString& identity, parlume::MediaFrameKind kind)
{
    auto opener = std::make_shared<parlume::FrameOpener>(key, identity.toUtf8());
    return [opener, kind](QByteArrayView frame) -> std::optional<QByteArray> {
        try {
            return opener->open(kind, frame);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
}

// Prepares timers and signal connections without touching the network; start() opens the socket.
// The media object exists from here until close(), which is why methods that can be called later
// check media_ first.
JanusMediaRoom::JanusMediaRoom(MediaRoomClient::Connection connection, janus::RoomAccess access,
                               CallMediaSources sources, std::shared_ptr<CaptureHookSlot> hooks)
    : connection_(std::move(connection)), access_(std::move(access)),
      media_(std::make_unique<GStreamerCallMedia>(sources, std::move(hooks)))
{
    local_.identity = connection_.identity;
    local_.metadata = roleMetadata(access_.role);
    local_.serial = nextMediaParticipantSerial();
    // At 25 seconds two beats, at 25 and 50, fall within the server's minute, so a single lost one
    // does not cost the session.
    keepAlive_.setInterval(keepAliveInterval);
    // Four readings a second decide whether pictures are still coming, who speaks and how good the
    // links are; see watchPictures.
    pictureWatch_.setInterval(std::chrono::milliseconds(250));
    QObject::connect(&pictureWatch_, &QTimer::timeout, this, &JanusMediaRoom::watchPictures);
    statisticsTimer_.setInterval(std::chrono::seconds(1));
    QObject::connect(&statisticsTimer_, &QTimer::timeout, this, [this] {
        if (media_ && connected()) media_->refreshStatistics();
    });
    clock_.start();
    // Each loss of the socket arms this pause once for one new attempt; a further failure goes
    // through socketLost again, which sets the next, longer pause.
    reconnectPause_.setSingleShot(true);
    QObject::connect(&reconnectPause_, &QTimer::timeout, this, &JanusMediaRoom::openSocket);
    QObject::connect(&keepAlive_, &QTimer::timeout, this, [this] {
        // Zero means the server has given no session yet, and there is nothing to keep alive.
        if (session_) send(janus::keepAlive(session_, nextTransaction(QStringLiteral("keepalive"))));
    });
    QObject::connect(media_.get(), &GStreamerCallMedia::descriptionReady, this, &JanusMediaRoom::onLocalDescription);
    QObject::connect(media_.get(), &GStreamerCallMedia::localCandidate, this, &JanusMediaRoom::onLocalCandidate);
    QObject::connect(media_.get(), &GStreamerCallMedia::dataArrived, this, &JanusMediaRoom::onData);
    // A media failure before the join is over ends the join, but not as final, so the caller may
    // try again. Once joined, this handler does nothing.
    QObject::connect(media_.get(), &GStreamerCallMedia::failed, this, [this](const QString&) {
        if (!joined_) finishJoin(false, MediaRoomError::unreachableText(), false);
    });
    QObject::connect(media_.get(), &GStreamerCallMedia::remoteVideoFrame, this,
                     [this](int endpoint, const QVideoFrame& frame) {
                         // Pictures arrive by endpoint number while sinks are kept by identity;
                         // the feed links the two. The size noted here is what trackStatistics
                         // later reports as the frame size.
                         for (auto& [id, feed] : feeds_) {
                             if (feed.endpoint != endpoint) continue;
                             feed.pictureSize = frame.size();
                             const auto sink = videoSinks_.find(feed.publisher.display);
                             if (sink != videoSinks_.end() && sink->second) sink->second->setVideoFrame(frame);
                             Q_EMIT remoteVideoFrame(feed.publisher.display, frame);
                         }
                     });
    // The own camera's pictures go to the sink of this device's own identity.
    QObject::connect(media_.get(), &GStreamerCallMedia::localVideoFrame, this, [this](const QVideoFrame& frame) {
        // Counted even when no sink shows the picture: trackStatistics reports this number as the
        // camera's encoded frames.
        ++cameraPictures_;
        cameraPictureSize_ = frame.size();
        if (!local_.identity) return;
        const auto sink = videoSinks_.find(*local_.identity);
        if (sink != videoSinks_.end() && sink->second) sink->second->setVideoFrame(frame);
    });
}

JanusMediaRoom::~JanusMediaRoom()
{
    // Says goodbye to the server if the room is still open; after an earlier leave or loss it
    // returns at once.
    close();
    // The socket may be in one of its own signals when the room goes.
    if (socket_) socket_.release()->deleteLater();
}

// Begins the join. The timeout is not cancelled on success: when it fires later, finishJoin finds
// the outcome already told and ignores it.
void JanusMediaRoom::start()
{
    // A server that never answers is one that does not respond.
    QTimer::singleShot(connection_.options.signallingTimeout, this,
                       [this] { finishJoin(false, MediaRoomError::unreachableText(), false); });
    openSocket();
}

// Used for the first connection and for every later attempt; reconnecting_ decides what is said
// once the socket is connected. A fresh socket is made each time.
void JanusMediaRoom::openSocket()
{
    if (closed_) return;
    // The connection that went may be in one of its own signals.
    if (socket_) {
        // Without this, a late signal of the old socket would reach socketLost and count as a loss
        // of the new one.
        socket_->disconnect(this);
        socket_.release()->deleteLater();
    }
    socket_ = std::make_unique<QWebSocket>();
    QObject::connect(socket_.get(), &QWebSocket::connected, this, [this] {
        // A claim moves the existing session to the new connection, so handles and feeds stay
        // valid and nothing is joined again. A first connection has no session and asks for one.
        if (reconnecting_)
            send(janus::claimSession(session_, nextTransaction(QStringLiteral("claim"))));
        else
            send(janus::createSession(nextTransaction(QStringLiteral("create"))));
    });
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, this, &JanusMediaRoom::onFrame);
    QObject::connect(socket_.get(), &QWebSocket::disconnected, this, &JanusMediaRoom::socketLost);
    // A connection refused never connected, so it may not say it disconnected.
    QObject::connect(socket_.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        // While the socket is still connected, an error alone is not taken as a loss; the
        // disconnected signal reports it if the connection goes.
        if (socket_->state() != QAbstractSocket::ConnectedState) socketLost();
    });
    // A frame the server sends is read only within its bound; a larger one ends the session.
    socket_->setMaxAllowedIncomingMessageSize(quint64(janus::largestMessage));
    socket_->setMaxAllowedIncomingFrameSize(quint64(janus::largestMessage));
    QWebSocketHandshakeOptions options;
    // Janus serves its API on a WebSocket under this subprotocol name.
    options.setSubprotocols({QStringLiteral("janus-protocol")});
    socket_->open(QNetworkRequest(QUrl(connection_.url)), options);
}

// Decides what a lost connection means. Before the join is over it fails the join. Afterwards it
// schedules another attempt, until the attempts are used up or there is no session to claim, and
// then the room is lost.
void JanusMediaRoom::socketLost()
{
    // One loss of a connection is counted once, whichever of its signals told it first.
    if (socket_) socket_->disconnect(this);
    if (!joined_) {
        finishJoin(false, MediaRoomError::unreachableText(), false);
        return;
    }
    if (closed_) return;
    // The server keeps a session a while after its connection went, and the media's own path to
    // it may not have broken at all: the room claims its session again on a new connection.
    const MediaRoomClient::Options& options = connection_.options;
    // The count goes back to zero only when a claim succeeds, so attempts that connect but are cut
    // again before the answer still use up the allowance.
    if (!session_ || reconnectAttempts_ >= options.reconnectAttempts) {
        lose(MediaRoomEnd::other);
        return;
    }
    // The pause doubles with each attempt up to the limit. With a delay of 500 ms and a limit of 3
    // s, for example, the pauses are 500, 1000, 2000 and then 3000 ms.
    const auto pause = std::min(options.longestReconnectDelay, options.reconnectDelay * (1 << reconnectAttempts_));
    ++reconnectAttempts_;
    reconnectPause_.start(pause);
    // Further failures in the same series only set the next pause; the signals below are sent
    // once, at its beginning.
    if (reconnecting_) return;
    reconnecting_ = true;
    qCInfo(lcCalls) << "Media server connection lost; reconnecting";
    Q_EMIT reconnectStarted();
    Q_EMIT participantsChanged();
}

// Gives names such as "create-1" or "attach-7". The counter makes them unique within the room, and
// onMessage recognises answers by the part before the number, so a changed purpose must be changed
// there too.
QString JanusMediaRoom::nextTransaction(const QString& purpose)
{
    return QStringLiteral("%1-%2").arg(purpose).arg(++transactions_);
}

// The one way out for the room's requests, including those of the screen publisher. Nothing is
// queued: what is said while the socket is not connected, or after closed_ is set, is dropped.
void JanusMediaRoom::send(const QByteArray& request)
{
    // While the room reconnects, what it would say is lost with the connection that went.
    if (!socket_ || closed_ || socket_->state() != QAbstractSocket::ConnectedState) return;
    QByteArray text = request;
    // The server checks its signed token on every request of the session.
    if (!access_.sessionToken.isEmpty()) {
        // The token is added here rather than in the builders of the requests, so that no request
        // can go without it. This parses and writes the JSON again, which happens only for servers
        // that use such a token.
        QJsonObject object = QJsonDocument::fromJson(request).object();
        object.insert(QStringLiteral("token"), access_.sessionToken);
        text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    socket_->sendTextMessage(QString::fromUtf8(text));
}

void JanusMediaRoom::onFrame(const QString& text)
{
    const std::optional<janus::Message> message = janus::parseMessage(text.toUtf8());
    // What does not read is dropped; the session goes on.
    if (!message) return;
    onMessage(*message);
}

// Sorts the server's messages, and the order matters. The screen publisher sees each one first and
// keeps those of its own handle; then come claim answers, errors, new ids, network candidates and
// signs that the session is ending. What remains and carries room data goes to onRoomEvent.
void JanusMediaRoom::onMessage(const janus::Message& message)
{
    using Kind = janus::Message::Kind;
    if (screen_ && screen_->take(message)) return;
    if (reconnecting_ && message.transaction.startsWith(u"claim-")) {
        // A server that no longer has the session (it restarted, or let it go): the room is gone
        // with it, and a new session may join again.
        if (message.kind == Kind::error) {
            lose(MediaRoomEnd::serverShutdown);
            return;
        }
        // Anything that is neither error nor success, such as a bare acknowledgement, does not
        // settle the claim; the room goes on waiting for the real answer.
        if (message.kind != Kind::success) return;
        // Cleared before the signals, so that whoever handles them finds the room connected again
        // and the next loss starts with the short pause.
        reconnecting_ = false;
        reconnectAttempts_ = 0;
        qCInfo(lcCalls) << "Media server connection back";
        Q_EMIT reconnectCompleted();
        Q_EMIT participantsChanged();
        return;
    }
    if (message.kind == Kind::error) {
        // Final tells the caller that trying again is pointless. An error without a code is not
        // final, and neither is 427, which refusesAccess leaves out. Once joined, an error answer
        // to a single request does not end the room.
        const bool final = message.errorCode && refusesAccess(*message.errorCode);
        if (!joined_) finishJoin(false, MediaRoomError::unreachableText(), final);
        return;
    }
    // A success with an id answers a create or an attach. The join runs through it in steps: the
    // session id leads to attaching the publisher handle, and that handle's id leads to the join
    // request. Each step needs the id from the one before.
    if (message.kind == Kind::success && message.dataId) {
        if (message.transaction.startsWith(u"create-")) {
            session_ = *message.dataId;
            keepAlive_.start();
            send(janus::attachRoomPlugin(session_, nextTransaction(QStringLiteral("publisher"))));
            return;
        }
        if (message.transaction.startsWith(u"publisher-")) {
            publisherHandle_ = *message.dataId;
            send(janus::joinAsPublisher(session_, publisherHandle_, nextTransaction(QStringLiteral("join")),
                                        access_.room, access_.pin, connection_.identity, access_.roomToken));
            return;
        }
        // The remaining attaches belong to feeds. The map remembers for which publisher the handle
        // was asked, as the answer itself names only the transaction.
        const auto pending = pendingAttach_.find(message.transaction);
        if (pending != pendingAttach_.end()) {
            const QString feedId = pending->second;
            pendingAttach_.erase(pending);
            const auto feed = feeds_.find(feedId);
            // The publisher left while its handle was on the way. removeFeed had no handle to give
            // back then, so it is detached here and does not stay behind at the server.
            if (feed == feeds_.end()) {
                send(janus::detachHandle(session_, *message.dataId, nextTransaction(QStringLiteral("detach"))));
                return;
            }
            feed->second.handle = *message.dataId;
            send(janus::joinAsSubscriber(session_, feed->second.handle, nextTransaction(QStringLiteral("subscribe")),
                                         access_.room, access_.pin, feedId, access_.roomToken));
        }
        return;
    }
    // A candidate belongs to the connection of the handle that sent it: the publisher's handle is
    // endpoint 0, a subscriber's is its feed's endpoint. One for an unknown handle is dropped.
    if (message.kind == Kind::trickle && message.candidate) {
        if (message.sender == publisherHandle_) {
            media_->addRemoteCandidate(0, message.candidate->mlineIndex, message.candidate->candidate);
        } else if (Feed* feed = feedOfHandle(message.sender)) {
            media_->addRemoteCandidate(feed->endpoint, message.candidate->mlineIndex, message.candidate->candidate);
        }
        return;
    }
    // Only the end of this device's own publishing connection ends the room. A hangup on a
    // subscriber's handle concerns one feed and passes by here.
    if (message.kind == Kind::hangup && message.sender == publisherHandle_ && joined_) {
        lose(MediaRoomEnd::other);
        return;
    }
    // The server's reports of lost packets feed the meter behind this device's own link quality,
    // which watchSpeakersAndLink reads.
    if (message.kind == Kind::slowlink && joined_) {
        linkMeter_.slowLink(clock_.elapsed(), message.lost);
        return;
    }
    // The server forgot the session (it went silent too long, or restarted): the room is gone
    // with it, and a new session may join again.
    if (message.kind == Kind::timeout && joined_) {
        lose(MediaRoomEnd::serverShutdown);
        return;
    }
    if ((message.kind == Kind::event || message.kind == Kind::success) && message.room) onRoomEvent(message);
}

// Handles what the room plugin says. Events on the publisher's handle concern the whole room: the
// join, the publishing answer, arrivals, departures and its end. Events on another handle matter
// when they bring the offer of a subscription.
void JanusMediaRoom::onRoomEvent(const janus::Message& message)
{
    const janus::RoomEvent& event = *message.room;
    using Kind = janus::RoomEvent::Kind;
    // The plugin's refusals come inside an event rather than as an error message. Before the join
    // is over one on the publisher's handle fails it; later ones are ignored.
    if (event.errorCode) {
        if (message.sender == publisherHandle_ && !joined_)
            finishJoin(false, MediaRoomError::unreachableText(), refusesAccess(*event.errorCode));
        return;
    }
    if (message.sender == publisherHandle_) {
        if (event.kind == Kind::joined) {
            // Kept so that addPublishers can skip this device if the server lists it.
            publisherId_ = event.id;
            // Both tracks are negotiated; the call's switches turn them on and off. A device of the
            // machine is opened by a switch only, so a missing or refused one says so without
            // failing the room; the test sources start at once as the connection asks. Published
            // even without either: the data channels ride on it.
            const bool camera = connection_.camera && media_->testSources();
            const bool microphone = connection_.microphone && media_->testSources();
            processing_ = connection_.room.capture;
            // Marks an answer as outstanding before the media starts, so that a microphone or
            // camera switch asked for right after the join waits in untilAnswered.
            publisherAnswer_.offered();
            media_->startPublishing(sealingFrames(connection_.key, connection_.identity, parlume::MediaFrameKind::opus),
                                    sealingFrames(connection_.key, connection_.identity, parlume::MediaFrameKind::vp8),
                                    microphone, camera, processing_);
            // The two data channels have a sealer each, and sendData picks one by delivery. It
            // uses them without a check, so both must exist before data can be sent.
            reliableSealer_ = std::make_shared<parlume::FrameSealer>(connection_.key, connection_.identity.toUtf8());
            lossySealer_ = std::make_shared<parlume::FrameSealer>(connection_.key, connection_.identity.toUtf8());
            // The microphone is listed from the start, muted if it is off, so that later switches
            // find an entry to change. The camera gets its entry here only when it is on;
            // otherwise switchCamera adds it the first time.
            MediaTrackPublication audio{MediaTrackPublication::Kind::audio, QStringLiteral("local/audio")};
            audio.muted = !microphone;
            local_.publications.push_back(audio);
            if (camera) {
                local_.publications.push_back({MediaTrackPublication::Kind::video, QStringLiteral("local/video")});
                cameraOn_ = CameraDevice{};
                cameraOptions_ = CameraCaptureOptions{};
            }
            pictureWatch_.start();
            // The outcome is delivered from the event loop, so the publishers in this same answer
            // are added below before the caller hears that the join succeeded.
            finishJoin(true, QString(), false);
        }
        // The server's answer to the publishing offer. It is handed to the media first; after
        // that, the switches waiting in untilAnswered may go on.
        if (message.description && message.description->type == janus::Description::Type::answer) {
            media_->takeAnswer(0, message.description->sdp);
            publisherAnswer_.answered();
        }
        // The room is closed after lose(), with feeds and media gone, so nothing further of this
        // event may be used. The same holds for being removed, below.
        if (event.kind == Kind::destroyed) {
            lose(MediaRoomEnd::roomDeleted);
            return;
        }
        if (event.kicked && joined_) {
            lose(MediaRoomEnd::participantRemoved);
            return;
        }
        // Those the join's answer lists were there first; any later one came after this device.
        addPublishers(event.publishers, event.kind != Kind::joined);
        // addPublishers may have ended the room over a duplicate identity.
        if (closed_) return;
        // Leaving the room and ceasing to publish have the same effect here. If an event names the
        // same feed twice, the second removal finds nothing and does no harm.
        if (event.leaving) removeFeed(*event.leaving);
        if (event.unpublished) removeFeed(*event.unpublished);
        return;
    }
    Feed* feed = feedOfHandle(message.sender);
    if (!feed) return;
    // The server makes the offer for a subscription and this device answers. The answer is not
    // sent from here: the media hands it to onLocalDescription, which finds the feed again by its
    // endpoint.
    if (message.description && message.description->type == janus::Description::Type::offer) {
        // A subscription already running is renegotiated in place.
        if (feed->endpoint >= 0 && media_->takeOffer(feed->endpoint, message.description->sdp)) return;
        // A shared screen's frames are sealed by its sharer's identity.
        const QString sender = JanusScreenPublisher::ownerOf(feed->publisher.display).value_or(feed->publisher.display);
        // Reached with an endpoint only when the running subscription did not take the new offer;
        // it is given up and replaced by a new one.
        if (feed->endpoint >= 0) media_->unsubscribe(feed->endpoint);
        feed->endpoint = media_->subscribe(message.description->sdp,
                                           openingFrames(connection_.key, sender, parlume::MediaFrameKind::opus),
                                           openingFrames(connection_.key, sender, parlume::MediaFrameKind::vp8));
        feed->received = media_->received(feed->endpoint);
        // Needed to refuse or allow this feed's video later, since the request to the server names
        // the stream by this id.
        feed->videoMid = videoMidOf(message.description->sdp);
        // The feed's data opens where it arrives; a streamed topic's packets stop there.
        feed->received->setDataReader(
            StreamedTopics::reader(streamed_, connection_.key, sender, feed->publisher.display));
        Q_EMIT participantsChanged();
    }
}

// Adds newly listed publishers and updates known ones. arrivals is false for the list in the
// join's answer and true for later events; it matters only for an entry that carries this device's
// own identity.
void JanusMediaRoom::addPublishers(const std::vector<janus::Publisher>& publishers, bool arrivals)
{
    bool changed = false;
    for (const janus::Publisher& publisher : publishers) {
        // The own camera and the own shared screen are publishers at the server too, and
        // subscribing to them would send this device its own media back.
        if (publisher.id == publisherId_ || (screen_ && publisher.id == screen_->publisherId())) continue;
        // This device's identity joined again elsewhere (the same profile started twice, say): the
        // others could not tell the two apart, so the newer one keeps the call and this one ends.
        if (publisher.display == connection_.identity) {
            if (arrivals && joined_) {
                lose(MediaRoomEnd::duplicateIdentity);
                return;
            }
            // Found at the join: this device's own session from before a cut, which the server
            // still keeps for a while. It is no one to hear.
            continue;
        }
        // A known publisher is listed again when its streams change. Only the description is
        // replaced; handle, endpoint and serial stay, so a running subscription is not disturbed.
        const auto found = feeds_.find(publisher.id);
        if (found != feeds_.end()) {
            found->second.publisher = publisher;
            changed = true;
            continue;
        }
        // The feed is entered before its handle is requested, because the answer looks it up by
        // publisher id and treats a missing one as departed.
        Feed& feed = feeds_[publisher.id];
        feed.publisher = publisher;
        feed.serial = nextMediaParticipantSerial();
        changed = true;
        // Without automatic subscription the publisher is still listed as a participant, but with
        // no endpoint, and so without tracks.
        if (!connection_.options.autoSubscribe) continue;
        const QString transaction = nextTransaction(QStringLiteral("attach"));
        pendingAttach_[transaction] = publisher.id;
        send(janus::attachRoomPlugin(session_, transaction));
    }
    if (changed) Q_EMIT participantsChanged();
}

// Ends one subscription on both sides: the local endpoint is closed and the handle given back to
// the server. An unknown id is ignored. An attach still on its way is not withdrawn; its answer
// finds no feed and is detached in onMessage.
void JanusMediaRoom::removeFeed(const QString& id)
{
    const auto found = feeds_.find(id);
    if (found == feeds_.end()) return;
    speakerMeter_.forget(found->second.publisher.display);
    if (found->second.endpoint >= 0) media_->unsubscribe(found->second.endpoint);
    if (found->second.handle)
        send(janus::detachHandle(session_, found->second.handle, nextTransaction(QStringLiteral("detach"))));
    feeds_.erase(found);
    Q_EMIT participantsChanged();
}

JanusMediaRoom::Feed* JanusMediaRoom::feedOfHandle(std::uint64_t handle)
{
    // Zero marks a feed whose handle has not come yet. Several feeds may be in that state, so zero
    // must not match the first of them.
    if (handle == 0) return nullptr;
    for (auto& [id, feed] : feeds_) {
        if (feed.handle == handle) return &feed;
    }
    return nullptr;
}

// Sends on the descriptions the media produces. The screen publisher is asked first, as its
// endpoint is not in the feed table. An offer of endpoint 0 publishes this device; an answer of
// another endpoint starts that feed's subscription.
void JanusMediaRoom::onLocalDescription(int endpoint, const QString& type, const QString& sdp)
{
    if (screen_ && screen_->takeDescription(endpoint, type, sdp)) return;
    if (endpoint == 0 && type == u"offer") {
        // Each new offer makes switches wait again until its own answer has come.
        publisherAnswer_.offered();
        send(janus::publish(session_, publisherHandle_, nextTransaction(QStringLiteral("publish")),
                            {janus::Description::Type::offer, sdp}));
        return;
    }
    for (auto& [id, feed] : feeds_) {
        if (feed.endpoint == endpoint && type == u"answer") {
            send(janus::startSubscription(session_, feed.handle, nextTransaction(QStringLiteral("start")),
                                          {janus::Description::Type::answer, sdp}));
            // A participant whose video was refused before it was subscribed to.
            feed.videoForwarded = true;
            // The flag set just before assumes that a started subscription brings video. If this
            // identity was refused earlier, wanted and flag differ and a request to stop goes out;
            // otherwise they agree and nothing is sent.
            forwardVideo(feed);
        }
    }
}

void JanusMediaRoom::onLocalCandidate(int endpoint, int mlineIndex, const QString& candidate)
{
    if (screen_ && screen_->takeCandidate(endpoint, mlineIndex, candidate)) return;
    // Zero stands for no handle. For another endpoint it is replaced below by the handle of the
    // feed that uses it; if there is none, the candidate is dropped.
    std::uint64_t handle = endpoint == 0 ? publisherHandle_ : 0;
    for (auto& [id, feed] : feeds_) {
        if (endpoint != 0 && feed.endpoint == endpoint) handle = feed.handle;
    }
    if (!handle) return;
    send(janus::trickle(session_, handle, nextTransaction(QStringLiteral("trickle")),
                        {QString::number(mlineIndex), mlineIndex, candidate}));
}

// Settles the join exactly once. The timeout, a lost socket, a refusal, a media failure and the
// success all end up here, and the first one decides. A failed room is closed at once, whereas
// final only travels on to the caller.
void JanusMediaRoom::finishJoin(bool joined, const QString& error, bool final)
{
    if (finished_) return;
    finished_ = true;
    joined_ = joined;
    // joined_ is false by now, so close() destroys the session without asking to leave a room that
    // was not entered.
    if (!joined) close();
    // Told from the event loop: whoever waits may drop the room, which must not happen inside
    // the socket's own signal.
    QMetaObject::invokeMethod(
        this, [this, joined, error, final] { Q_EMIT joinFinished(joined, error, final); }, Qt::QueuedConnection);
}

// Lists the other people in the call, subscribed or not; one without an endpoint has publications
// but no track names. While the room is not connected the list is empty, although the feeds are
// kept.
std::vector<MediaParticipant> JanusMediaRoom::remoteParticipants() const
{
    std::vector<MediaParticipant> out;
    if (!connected()) return out;
    for (const auto& [id, feed] : feeds_) {
        // A shared screen is its sharer's, not a participant of its own.
        if (JanusScreenPublisher::ownerOf(feed.publisher.display)) continue;
        out.push_back(participantOf(feed.publisher, feed.serial, feed.endpoint >= 0, feed.reception.reading().cameraOn,
                                    !videoRefused_.contains(feed.publisher.display)));
    }
    return out;
}

// Builds one report for the own camera and one for each received video, in the shape of WebRTC
// statistics. The numbers come from the counters of the media, not from a request made here, so
// they are as fresh as the last refresh.
std::vector<MediaTrackStatistics> JanusMediaRoom::trackStatistics() const
{
    std::vector<MediaTrackStatistics> out;
    if (!connected()) return out;
    // Every video stream of the call is VP8 through libvpx, one codec entry per report.
    const auto track = [](std::optional<QString> participant, MediaTrackStatistics::Source source) {
        MediaTrackStatistics t{.participant = std::move(participant),
                               .source = source,
                               .mimeType = QStringLiteral("video/VP8"),
                               .video = true,
                               .statistics = MediaStatisticsReport{}};
        // The id "vp8" is what the codecId of the entries below refers to; a reader of the report
        // joins the two by it.
        t.statistics->codecs.push_back({.id = QStringLiteral("vp8"), .mimeType = QStringLiteral("video/VP8")});
        return t;
    };
    const CoderTimes::Totals encoding = media_ ? media_->encoding() : CoderTimes::Totals{};
    // A report without a participant is this device's own.
    if (cameraOn_) {
        MediaTrackStatistics camera = track(std::nullopt, MediaTrackStatistics::Source::camera);
        camera.statistics->outbound.push_back({.id = QStringLiteral("camera"),
                                               .kind = QStringLiteral("video"),
                                               .codecId = QStringLiteral("vp8"),
                                               .framesEncoded = double(cameraPictures_),
                                               .totalEncodeTime = encoding.seconds,
                                               .frameWidth = cameraPictureSize_.width(),
                                               .frameHeight = cameraPictureSize_.height(),
                                               .encoderImplementation = QStringLiteral("libvpx"),
                                               .active = true});
        out.push_back(std::move(camera));
    }
    for (const auto& [id, feed] : feeds_) {
        // Left out until the subscription runs and has a video section, as there would be nothing
        // to count.
        if (feed.endpoint < 0 || !feed.received || feed.videoMid.isEmpty()) continue;
        // A shared screen is published as a separate feed. Its report goes under the sharer's
        // identity, with the source telling it apart from the camera.
        const std::optional<QString> owner = JanusScreenPublisher::ownerOf(feed.publisher.display);
        const CoderTimes::Totals decoding = feed.received->decoding->totals();
        // A negative count means that no number is available; it is reported as absent rather than
        // as zero losses.
        const qint64 lost = feed.received->videoPacketsLost.load();
        MediaTrackStatistics received =
            track(owner.value_or(feed.publisher.display),
                  owner ? MediaTrackStatistics::Source::screenShareVideo : MediaTrackStatistics::Source::camera);
        received.statistics->inbound.push_back(
            {.id = id,
             .kind = QStringLiteral("video"),
             .codecId = QStringLiteral("vp8"),
             .framesDecoded = double(feed.received->decodedVideoFrames.load()),
             .totalDecodeTime = decoding.seconds,
             // Frames that did not open, and those the decoder dropped.
             .framesDropped = feed.received->videoFrames->dropped.load() + decoding.lost,
             .freezeCount = decoding.freezes,
             .totalFreezesDuration = decoding.frozenSeconds,
             .packetsLost = lost >= 0 ? std::optional<std::int64_t>(lost) : std::nullopt,
             .frameWidth = feed.pictureSize.width(),
             .frameHeight = feed.pictureSize.height(),
             .decoderImplementation = QStringLiteral("libvpx")});
        out.push_back(std::move(received));
    }
    return out;
}

// Refreshes at once so that the first reader need not wait a second, then goes on every second.
// While this timer runs, watchPictures leaves out its own refresh.
QCoro::Task<void> JanusMediaRoom::reportStatistics(bool on)
{
    if (!on) {
        statisticsTimer_.stop();
        co_return;
    }
    if (media_) media_->refreshStatistics();
    statisticsTimer_.start();
}

// The own screen comes first, marked as local and without a picture name. Another's share is
// listed as soon as its feed is known, but names its picture only while pictures are arriving.
std::vector<MediaScreenShare> JanusMediaRoom::screenShares() const
{
    std::vector<MediaScreenShare> out;
    if (!connected()) return out;
    if (screen_ && screen_->isPublished()) out.push_back({connection_.identity, std::nullopt, true});
    for (const auto& [id, feed] : feeds_) {
        const std::optional<QString> owner = JanusScreenPublisher::ownerOf(feed.publisher.display);
        if (!owner) continue;
        MediaScreenShare share{*owner, std::nullopt, false};
        if (feed.endpoint >= 0 && feed.reception.reading().picturesComing) share.picture = feed.publisher.display;
        out.push_back(share);
    }
    return out;
}

// Publishes a screen beside the camera and returns the input its frames go into once the server
// has accepted it. A room holds one screen at a time, and a failure leaves it free for another
// try.
QCoro::Task<std::shared_ptr<ScreenFrameInput>> JanusMediaRoom::publishScreen()
{
    if (!connected() || !media_) throw MediaCaptureError("the room is closed");
    if (screen_) throw MediaCaptureError("a screen is published already");
    JanusScreenPublisher::Link link{[this](const QByteArray& request) { send(request); },
                                    [this](const QString& purpose) { return nextTransaction(purpose); }, session_};
    screen_ = std::make_unique<JanusScreenPublisher>(
        std::move(link), access_, connection_.identity, *media_,
        sealingFrames(connection_.key, connection_.identity, parlume::MediaFrameKind::vp8));
    // Kept for comparison only. During the wait the screen may be withdrawn and another published;
    // a failure of this one must not remove the newer one.
    const JanusScreenPublisher* publisher = screen_.get();
    // Input and completion are taken before the start, as screen_ may already be gone when the
    // wait ends.
    const std::shared_ptr<ScreenFrameInput> input = screen_->input();
    const parlume::Completion<> published = screen_->published();
    screen_->start();
    // A room closed meanwhile fails the publication; one gone is not looked at again.
    const QPointer<JanusMediaRoom> self(this);
    try {
        co_await published;
    } catch (...) {
        if (self && screen_.get() == publisher) screen_.reset();
        throw;
    }
    // The publication may finish just as the room goes; members may not be used after that.
    if (!self) throw MediaCaptureError("the room is closed");
    Q_EMIT participantsChanged();
    co_return input;
}

void JanusMediaRoom::unpublishScreen()
{
    if (!screen_) return;
    screen_.reset();
    Q_EMIT participantsChanged();
}

// Matches the name a feed publishes under, so it also finds a shared screen when given that
// screen's own name. The result is null for an unknown feed and for one not subscribed yet.
std::shared_ptr<ReceivedMedia> JanusMediaRoom::receivedFrom(const QString& identity) const
{
    for (const auto& [id, feed] : feeds_) {
        if (feed.publisher.display == identity) return feed.received;
    }
    return nullptr;
}

void JanusMediaRoom::setCameraOverride(std::shared_ptr<CameraPictureOverride> override)
{
    if (media_) media_->setCameraOverride(std::move(override));
}

void JanusMediaRoom::mixIntoMicrophone(std::vector<float> samples)
{
    if (media_) media_->mixIntoMicrophone(std::move(samples));
}

void JanusMediaRoom::watchReceived(const QString& identity, std::shared_ptr<ReceivedMediaWatcher> watcher)
{
    // The watcher is attached to the media received at this moment. If there is none, it is
    // dropped and not remembered for later.
    if (const std::shared_ptr<ReceivedMedia> received = receivedFrom(identity))
        received->addWatcher(std::move(watcher));
}

void JanusMediaRoom::stopWatching(const QString& identity, const ReceivedMediaWatcher* watcher)
{
    if (const std::shared_ptr<ReceivedMedia> received = receivedFrom(identity)) received->removeWatcher(watcher);
}

std::shared_ptr<RemoteAudioTrack> JanusMediaRoom::remoteAudio(const QString& track) const
{
    // A track is named by its feed and its stream: "<publisher>/<mid>".
    const auto feed = feeds_.find(track.section(u'/', 0, 0));
    // A feed can be listed before its subscription runs; it has no sound to hand out yet.
    if (feed == feeds_.end() || !feed->second.received || feed->second.endpoint < 0) return nullptr;
    return feed->second.received->playback;
}

quint64 JanusMediaRoom::undecryptableFrames(const QString& identity) const
{
    // Adds the sound and video frames that did not open; undecryptableData counts data packets
    // separately.
    const std::shared_ptr<ReceivedMedia> received = receivedFrom(identity);
    if (!received) return 0;
    return received->audioFrames->dropped.load() + received->videoFrames->dropped.load();
}

// Tells how decryption of one kind of track stands. Until a frame has been counted it is awaiting;
// after that the latest frame alone decides. With three dropped frames and none passed the track
// is undecryptable, and the next frame that opens turns it to sealed.
JanusMediaRoom::FrameEncryption JanusMediaRoom::encryption(const QString& identity,
                                                           MediaTrackPublication::Kind kind) const
{
    const std::shared_ptr<ReceivedMedia> received = receivedFrom(identity);
    if (!received) return FrameEncryption::awaiting;
    const FrameCounts& counts =
        kind == MediaTrackPublication::Kind::audio ? *received->audioFrames : *received->videoFrames;
    if (counts.passed.load() + counts.dropped.load() == 0) return FrameEncryption::awaiting;
    return counts.lastPassed.load() ? FrameEncryption::sealed : FrameEncryption::undecryptable;
}

void JanusMediaRoom::setVideoSink(const QString& identity, QVideoSink* sink)
{
    // A null sink removes the entry, and that identity's pictures then go only to the signal.
    if (sink)
        videoSinks_[identity] = sink;
    else
        videoSinks_.erase(identity);
}

bool JanusMediaRoom::dataReady(DataDelivery delivery) const
{
    return media_ && !closed_ && media_->dataOpen(delivery);
}

// Packs topic and payload, seals them and hands them to the chosen channel. False covers every way
// of not sending: a packet that cannot be packed, a channel that is not open, a failed seal or a
// refusal by the media. Nothing is kept for a later try.
bool JanusMediaRoom::sendData(const QString& topic, QByteArrayView payload, DataDelivery delivery)
{
    const std::optional<QByteArray> packet = calldata::pack({topic, payload.toByteArray()});
    if (!packet || !dataReady(delivery)) return false;
    parlume::FrameSealer& sealer = delivery == DataDelivery::reliable ? *reliableSealer_ : *lossySealer_;
    QByteArray sealed;
    try {
        // The topic lies inside the sealed packet together with the payload, so the receiver
        // learns it only after opening.
        sealed = sealer.seal(parlume::MediaFrameKind::data, *packet);
    } catch (const std::exception&) {
        return false;
    }
    return media_->sendData(delivery, sealed);
}

// Sets, replaces or, with null, removes the taker of a topic. The reader holds the same lock while
// it calls a taker, so once this returns the former taker is no longer being called for that
// topic.
void StreamedTopics::set(const QString& topic, std::shared_ptr<StreamedData> taker)
{
    const std::lock_guard hold(lock_);
    if (taker)
        takers_[topic] = std::move(taker);
    else
        takers_.erase(topic);
}

// Makes the function that opens a feed's data where it arrives. A packet with a taker ends there;
// any other is returned opened and goes on to onData and the dataReceived signal. The topics are
// shared by reference, so takers set later count for readers already made.
ReceivedMedia::DataReader StreamedTopics::reader(std::shared_ptr<StreamedTopics> topics, const QByteArray& key,
                                                 const QString& sender, const QString& display)
{
    return [topics = std::move(topics), opener = std::make_shared<parlume::FrameOpener>(key, sender.toUtf8()),
            display](const QByteArray& sealed, ReceivedMedia& received) -> std::optional<QByteArray> {
        std::optional<QByteArray> opened = opener->open(parlume::MediaFrameKind::data, sealed);
        const std::optional<CallDataPacket> packet =
            opened ? calldata::unpack(*opened) : std::optional<CallDataPacket>();
        // A packet that does not open and one that opens but does not unpack are counted alike as
        // dropped.
        if (!packet) {
            received.dataDropped.fetch_add(1, std::memory_order_relaxed);
            return std::nullopt;
        }
        received.dataOpened.fetch_add(1, std::memory_order_relaxed);
        const std::lock_guard hold(topics->lock_);
        const auto taker = topics->takers_.find(packet->topic);
        // Nobody streams this topic: the whole opened packet is returned, topic included, and
        // onData unpacks it again.
        if (taker == topics->takers_.end()) return opened;
        taker->second->take(display, packet->payload);
        return std::nullopt;
    };
}

void JanusMediaRoom::onData(int endpoint, const QByteArray& opened)
{
    // Opened and checked by the feed's reader.
    const std::optional<CallDataPacket> packet = calldata::unpack(opened);
    if (!packet) return;
    // The signal names the sender by identity, which only the feed knows. The loop returns
    // straight after the signal, so a slot that changes the feeds does not disturb it.
    for (auto& [id, feed] : feeds_) {
        if (feed.endpoint != endpoint || !feed.received) continue;
        Q_EMIT dataReceived(feed.publisher.display, packet->topic, packet->payload);
        return;
    }
}

quint64 JanusMediaRoom::undecryptableData(const QString& identity) const
{
    const std::shared_ptr<ReceivedMedia> received = receivedFrom(identity);
    return received ? received->dataDropped.load() : 0;
}

// Mutes the sound and keeps the local publication in step. It leaves processing_ alone; changing
// the capture itself is the task of switchMicrophone.
void JanusMediaRoom::setMicrophoneMuted(bool muted)
{
    if (media_) media_->setMicrophoneMuted(muted);
    for (MediaTrackPublication& publication : local_.publications) {
        if (publication.kind == MediaTrackPublication::Kind::audio) publication.muted = muted;
    }
}

void JanusMediaRoom::setCameraMuted(bool muted)
{
    // cameraOn_ and cameraOptions_ stay as they are: a muted camera still counts as the chosen
    // one, unlike one turned off through switchCamera.
    if (media_) media_->setCameraMuted(muted);
    for (MediaTrackPublication& publication : local_.publications) {
        if (publication.kind == MediaTrackPublication::Kind::video) publication.muted = muted;
    }
}

// The regular reading of all feeds, four times a second. It compares the media's counters with the
// last reading, notes whether pictures, sound and packets still come, and signals only when
// something changed.
void JanusMediaRoom::watchPictures()
{
    const qint64 now = clock_.elapsed();
    // The counts of lost packets come with the endpoints' statistics, once a second at most; the
    // diagnostic's own requests count as well.
    if (media_ && connected() && !statisticsTimer_.isActive() &&
        (!packetsCountedAt_ || now - *packetsCountedAt_ >= 1000)) {
        // With readings at 0, 250, 500, 750 and 1000 ms, a refresh is asked for at 0 and again at
        // 1000.
        packetsCountedAt_ = now;
        media_->refreshStatistics();
    }
    bool changed = false;
    bool linksChanged = false;
    for (auto& [id, feed] : feeds_) {
        // Not subscribed yet, so there are no counters to read.
        if (!feed.received) continue;
        const FrameCounts* sounds = feed.received->audioFrames.get();
        // Copied before read() updates the watch, since the comparison below needs the old state.
        const ReceptionWatch::Reading before = feed.reception.reading();
        const ReceptionWatch::Reading after = feed.reception.read(
            now, feed.received->decodedVideoFrames.load(), sounds ? sounds->passed.load() + sounds->dropped.load() : 0);
        changed = changed || after.cameraOn != before.cameraOn || after.picturesComing != before.picturesComing;
        // Both counts are negative until they are known; the loss is measured only when both are
        // there.
        const qint64 lost = feed.received->packetsLost.load();
        const qint64 received = feed.received->packetsReceived.load();
        if (lost >= 0 && received >= 0) feed.loss.count(now, lost, received);
        // Nothing arriving outweighs the measured loss, which would otherwise keep its last good
        // value for a while.
        const MediaLinkQuality link = after.lost ? MediaLinkQuality::lost : feed.loss.qualityAt(now);
        linksChanged = linksChanged || link != feed.link;
        feed.link = link;
        for (const auto& [counts, reported, kind] :
             {std::tuple{feed.received->audioFrames.get(), &feed.audioUndecryptable, "audio"},
              std::tuple{feed.received->videoFrames.get(), &feed.videoUndecryptable, "video"}}) {
            // Without a single frame there is no sign yet of whether the key fits.
            if (!counts || counts->passed.load() + counts->dropped.load() == 0) continue;
            // Logged once when decryption starts to fail and not again while it goes on failing.
            // After a frame has opened the note is cleared, and a new failure is logged again.
            const bool failing = !counts->lastPassed.load();
            if (failing && !*reported)
                qCCritical(lcCalls, "Call %s encryption could not process a track: decryption_failed", kind);
            *reported = failing;
        }
    }
    // Sent after the loop and at most once per reading. A slot that adds or removes feeds inside
    // the loop would break the iteration.
    if (changed) Q_EMIT participantsChanged();
    if (linksChanged) Q_EMIT participantLinksChanged();
    watchSpeakersAndLink();
}

// Gives the value of the last reading, up to a quarter of a second old. Unknown means there is no
// such feed or nothing received from it yet.
MediaLinkQuality JanusMediaRoom::linkQuality(const QString& identity) const
{
    for (const auto& [id, feed] : feeds_) {
        if (feed.publisher.display == identity && feed.received) return feed.link;
    }
    return MediaLinkQuality::unknown;
}

// Works out who is speaking and how good this device's own link is, after watchPictures has
// brought the feeds' loss up to date.
void JanusMediaRoom::watchSpeakersAndLink()
{
    const qint64 now = clock_.elapsed();
    for (const auto& [id, feed] : feeds_) {
        if (!feed.received || !feed.received->audioFrames) continue;
        // The count of opened frames goes along with the sound level, so the meter can tell new
        // sound from the same buffer read twice.
        speakerMeter_.hear(feed.publisher.display, feed.received->recentAudio(),
                           feed.received->audioFrames->passed.load(), now);
    }
    QStringList speakers = speakerMeter_.speakers(now);
    std::vector<MediaLinkQuality> received;
    for (const auto& [id, feed] : feeds_) {
        if (feed.received) received.push_back(feed.loss.qualityAt(now));
    }
    // Joins two views of the same link: the server's reports about what this device sends, and the
    // losses in what it receives from the others.
    const MediaLinkQuality quality = ownLinkQuality(linkMeter_.qualityAt(now), received);
    if (speakers != speakers_) {
        // Stored before the signal, so that a slot asking the room sees the new list.
        speakers_ = std::move(speakers);
        Q_EMIT speakersChanged(speakers_);
    }
    if (quality != linkQuality_) {
        linkQuality_ = quality;
        Q_EMIT linkQualityChanged(quality);
    }
}

// Refuses or allows an identity's video. The refusal is kept by identity and not by feed, so it
// also holds for one who joins later or comes back; onLocalDescription applies it once the
// subscription starts. Repeating the present choice does nothing.
void JanusMediaRoom::setVideoReceived(const QString& identity, bool received)
{
    const bool changed = received ? videoRefused_.erase(identity) > 0 : videoRefused_.insert(identity).second;
    if (!changed) return;
    for (auto& [id, feed] : feeds_) {
        if (feed.publisher.display == identity) forwardVideo(feed);
    }
    Q_EMIT participantsChanged();
}

void JanusMediaRoom::forwardVideo(Feed& feed)
{
    const bool wanted = !videoRefused_.contains(feed.publisher.display);
    // Nothing to ask without a handle or a video section, and nothing new to say when the server
    // already has this choice.
    if (!feed.handle || feed.videoMid.isEmpty() || feed.videoForwarded == wanted) return;
    feed.videoForwarded = wanted;
    send(janus::configureSending(session_, feed.handle, nextTransaction(QStringLiteral("configure")), feed.videoMid,
                                 wanted));
}

// Null when that kind is not published, which is normal for a camera that was never on. The
// pointer is into a vector and must not be kept across an addition or removal.
MediaTrackPublication* JanusMediaRoom::localPublication(MediaTrackPublication::Kind kind)
{
    for (MediaTrackPublication& publication : local_.publications) {
        if (publication.kind == kind) return &publication;
    }
    return nullptr;
}

// Turns the microphone on with the given processing, or off. The publication follows what really
// happened, so after a failed start it reads as muted and the error is thrown.
QCoro::Task<void> JanusMediaRoom::switchMicrophone(bool enabled, MicrophoneProcessing processing)
{
    if (!media_ || closed_) throw MediaCaptureError("the room is closed");
    // The same capture again is left running: the sound goes on without a gap.
    if (enabled && microphoneEnabled() && processing == processing_) co_return;
    // A switch during an open offer would meet a negotiation that is not finished, so it waits for
    // the server's answer.
    co_await publisherAnswer_.untilAnswered();
    QString error;
    std::optional<GStreamerCallMedia::CaptureChoice> choice;
    if (enabled) choice = GStreamerCallMedia::CaptureChoice{.processing = processing, .camera = {}};
    const bool switched = media_->switchCapture(GStreamerCallMedia::MediaKind::audio, choice, error);
    if (MediaTrackPublication* publication = localPublication(MediaTrackPublication::Kind::audio))
        publication->muted = !(switched && enabled);
    if (!switched) throw MediaCaptureError(error.toStdString());
    // Taken over only after success: the early return above compares with it, and a failed setting
    // must not pass for the running one.
    processing_ = processing;
    co_return;
}

void JanusMediaRoom::applyMicrophoneProcessing(MicrophoneProcessing processing)
{
    if (!media_ || closed_) throw MediaCaptureError("the room is closed");
    // Kept even while the microphone is off, since switchCamera hands the current processing on
    // with its choice.
    processing_ = processing;
    if (!microphoneEnabled()) return;
    // The processing is set as the capture starts: the microphone starts again with it.
    QString error;
    const bool switched =
        media_->switchCapture(GStreamerCallMedia::MediaKind::audio,
                              GStreamerCallMedia::CaptureChoice{.processing = processing, .camera = {}}, error);
    if (!switched) {
        // The old capture may be gone although the new one did not start, so the microphone is
        // shown as muted before the error is thrown.
        if (MediaTrackPublication* publication = localPublication(MediaTrackPublication::Kind::audio))
            publication->muted = true;
        throw MediaCaptureError(error.toStdString());
    }
}

bool JanusMediaRoom::capturingMicrophone() const
{
    // Asks the media whether a capture is running, which can differ from the muted mark in the
    // publication.
    return media_ && !closed_ && media_->capturing(GStreamerCallMedia::MediaKind::audio);
}

// Turns the camera on with the options or off without them. Asking for the device already in use
// only stores the new options. Turning it off keeps the publication, muted; unpublishCamera is
// what removes it.
QCoro::Task<void> JanusMediaRoom::switchCamera(std::optional<CameraCaptureOptions> options)
{
    if (!media_ || closed_) throw MediaCaptureError("the room is closed");
    // Options without a device become the default CameraDevice, which stands for the test source,
    // as the start in onRoomEvent does.
    const CameraDevice wanted = options ? options->device.value_or(CameraDevice{}) : CameraDevice{};
    if (options && cameraOn_ == wanted) {
        cameraOptions_ = options;
        co_return;
    }
    QString error;
    std::optional<GStreamerCallMedia::CaptureChoice> choice;
    if (options) {
        // Without a camera of the machine, only the test source has a picture to send.
        if (!options->device && !media_->testSources()) throw MediaCaptureError("no camera");
        // Made before the wait, so that a missing camera is refused before any state has changed.
        choice = GStreamerCallMedia::CaptureChoice{.processing = processing_, .camera = wanted};
    }
    co_await publisherAnswer_.untilAnswered();
    const bool switched = media_->switchCapture(GStreamerCallMedia::MediaKind::video, choice, error);
    // Cleared first and set again only on success, so after a failure the camera counts as off and
    // the same device can be tried again.
    cameraOn_.reset();
    cameraOptions_.reset();
    if (switched && options) {
        cameraOn_ = wanted;
        cameraOptions_ = options;
    }
    MediaTrackPublication* publication = localPublication(MediaTrackPublication::Kind::video);
    if (options && switched && !publication) {
        local_.publications.push_back({MediaTrackPublication::Kind::video, QStringLiteral("local/video")});
        // Fetched again, because the addition may have moved the vector's elements.
        publication = &local_.publications.back();
    }
    if (publication) {
        publication->muted = !(switched && options);
        if (options && switched)
            publication->device = options->device ? std::optional(options->device->id) : std::nullopt;
    }
    if (!switched) throw MediaCaptureError(error.toStdString());
    co_return;
}

// Stops the camera and takes its publication out of the list. This happens whatever the switch
// returns, as the camera is to be gone from the participant in either case.
QCoro::Task<void> JanusMediaRoom::unpublishCamera()
{
    if (!media_ || closed_) throw MediaCaptureError("the room is closed");
    co_await publisherAnswer_.untilAnswered();
    QString error;
    media_->switchCapture(GStreamerCallMedia::MediaKind::video, std::nullopt, error);
    cameraOn_.reset();
    cameraOptions_.reset();
    std::erase_if(local_.publications,
                  [](const MediaTrackPublication& p) { return p.kind == MediaTrackPublication::Kind::video; });
    co_return;
}

// The wanted end of the room. Unlike lose(), it sends no lost signal, so listeners can tell
// leaving from being cut off.
QCoro::Task<void> JanusMediaRoom::leave()
{
    close();
    Q_EMIT participantsChanged();
    co_return;
}

// The unwanted end, told at most once however many signs of it arrive. The room is closed before
// the signal, so a slot already finds it closed and may start a new one.
void JanusMediaRoom::lose(MediaRoomEnd why)
{
    if (closed_) return;
    close();
    Q_EMIT lost(why);
    Q_EMIT participantsChanged();
}

// Ends the room for good and may be called repeatedly. The order matters: farewells to the server,
// then the closed mark, then feeds and screen, then the media they use, and the socket last.
void JanusMediaRoom::close()
{
    if (closed_) return;
    keepAlive_.stop();
    // Must come before closed_ is set, because send() drops everything afterwards. Without a
    // session the server knows nothing that would have to be ended.
    if (socket_ && session_) {
        if (publisherHandle_ && joined_)
            send(janus::leaveRoom(session_, publisherHandle_, nextTransaction(QStringLiteral("leave"))));
        send(janus::destroySession(session_, nextTransaction(QStringLiteral("destroy"))));
    }
    closed_ = true;
    // From here no answer will come, so the wait for one is ended as well.
    publisherAnswer_.close();
    reconnectPause_.stop();
    pictureWatch_.stop();
    for (auto& [id, feed] : feeds_) {
        // Unsubscribing needs the media, so it happens before media_ is reset; the screen
        // publisher, built on the same media, also goes first.
        if (feed.endpoint >= 0) media_->unsubscribe(feed.endpoint);
    }
    feeds_.clear();
    screen_.reset();
    // The pipeline goes now: no device or thread stays open after the room.
    media_.reset();
    if (socket_) {
        // Otherwise closing the socket would come back as a loss through socketLost.
        socket_->disconnect(this);
        socket_->close();
    }
}

JanusMediaRoomClient::JanusMediaRoomClient(CallMediaSources sources) : sources_(sources) {}

bool JanusMediaRoomClient::hasMicrophone() const
{
    // The test source needs no sound server and is there on any machine.
    if (sources_.mode == CallMediaSources::Mode::test) return true;
    const SoundDevices devices = probePulseSoundServer();
    // A source the session names for this program (PULSE_SOURCE) is what it records, whatever its
    // kind: the user chose it. Otherwise a monitor of an output is no microphone.
    return devices.microphone || (devices.server && !qEnvironmentVariable("PULSE_SOURCE").isEmpty());
}

// Joins a room and returns it once the server has let this device in. A failure is thrown as
// MediaRoomError, whose final mark says whether another try can help.
QCoro::Task<std::shared_ptr<MediaRoom>> JanusMediaRoomClient::connect(Connection connection,
                                                                      parlume::CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    const std::optional<janus::RoomAccess> access = janus::parseRoomAccess(connection.token);
    // An access or a key that cannot be right now will not be right on the next try either.
    if (!access || connection.key.size() != parlume::framecipher::callKeyLength)
        throw MediaRoomError(MediaRoomError::unreachableText(), true);
    auto room = std::make_shared<JanusMediaRoom>(std::move(connection), *access, sources_, captureHooks());
    // Made before start(), so the signal it waits for cannot be missed.
    auto finished = qCoro(room.get(), &JanusMediaRoom::joinFinished);
    room->start();
    const auto outcome = co_await finished;
    // The cancellation is looked at when the join has ended and does not cut the wait short. If it
    // throws, the room loses its owner here and its destructor leaves the server.
    cancellation.throwIfCancelled();
    const auto& [joined, error, final] = outcome;
    if (!joined) throw MediaRoomError(error, final);
    co_return room;
}

} // namespace zelvo

#include "moc_JanusMediaRoomClient.cpp"
