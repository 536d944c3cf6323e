#include "ZelvoChat/Calls/JanusScreenPublisher.h"

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"

namespace zelvo {

namespace {

// Room identities are hexadecimal: no identity ends so.
const QString screenMark = QStringLiteral("#screen");

} // namespace

QString JanusScreenPublisher::displayOf(const QString& identity)
{
    return identity + screenMark;
}

std::optional<QString> JanusScreenPublisher::ownerOf(const QString& display)
{
    if (!display.endsWith(screenMark) || display.size() == screenMark.size()) return std::nullopt;
    return display.chopped(screenMark.size());
}

JanusScreenPublisher::JanusScreenPublisher(Link link, janus::RoomAccess access, QString identity,
                                           GStreamerCallMedia& media, FrameTransform seal)
    : link_(std::move(link)), access_(std::move(access)), identity_(std::move(identity)), media_(media),
      seal_(std::move(seal))
{}

JanusScreenPublisher::~JanusScreenPublisher()
{
    if (!published_.isDone())
        published_.fail(std::make_exception_ptr(MediaCaptureError("the screen's publication was withdrawn")));
    if (handle_) {
        link_.send(janus::leaveRoom(link_.session, handle_, issue(QStringLiteral("leave"))));
        link_.send(janus::detachHandle(link_.session, handle_, issue(QStringLiteral("detach"))));
    }
    if (endpoint_ >= 0) media_.stopScreenPublishing();
}

void JanusScreenPublisher::start()
{
    attachTransaction_ = issue(QStringLiteral("attach"));
    link_.send(janus::attachRoomPlugin(link_.session, attachTransaction_));
}

QString JanusScreenPublisher::issue(const QString& purpose)
{
    QString transaction = link_.transaction(QStringLiteral("screen-") + purpose);
    issued_.insert(transaction);
    return transaction;
}

void JanusScreenPublisher::fail(const QString& why)
{
    if (failed_) return;
    failed_ = true;
    qCWarning(lcCalls) << "The shared screen could not be published:" << why;
    published_.fail(std::make_exception_ptr(MediaCaptureError(why.toStdString())));
}

bool JanusScreenPublisher::take(const janus::Message& message)
{
    using Kind = janus::Message::Kind;
    // Only its own requests: the answers to a withdrawn publisher's leave and detach (the server may
    // call its handle gone by then) come while the next share is being published.
    const bool ours = (handle_ && message.sender == handle_) || issued_.contains(message.transaction);
    if (!ours) return false;
    if (message.kind == Kind::error) {
        fail(QStringLiteral("the server refused: %1").arg(message.error));
        return true;
    }
    if (message.kind == Kind::success && message.dataId && message.transaction == attachTransaction_) {
        handle_ = *message.dataId;
        link_.send(janus::joinAsPublisher(link_.session, handle_, issue(QStringLiteral("join")), access_.room,
                                          access_.pin, displayOf(identity_), access_.roomToken));
        return true;
    }
    if (message.kind == Kind::trickle && message.candidate) {
        if (endpoint_ >= 0)
            media_.addRemoteCandidate(endpoint_, message.candidate->mlineIndex, message.candidate->candidate);
        return true;
    }
    if (message.kind == Kind::hangup) {
        // Once the screen is out, the server hangs its connection up when the room ends (the call
        // was hung up, the room deleted), maybe before the room says so: the share is over, which
        // is no failure to publish it.
        if (published_.isDone() && !failed_) {
            failed_ = true;
            qCInfo(lcCalls) << "The server ended the shared screen's publication";
            return true;
        }
        fail(QStringLiteral("the server hung up"));
        return true;
    }
    if (!message.room) return true;
    const janus::RoomEvent& event = *message.room;
    if (event.errorCode) {
        fail(QStringLiteral("the room refused: %1").arg(event.error));
        return true;
    }
    if (event.kind == janus::RoomEvent::Kind::joined && endpoint_ < 0 && !failed_) {
        publisherId_ = event.id;
        endpoint_ = media_.startScreenPublishing(seal_, input_);
        if (endpoint_ < 0)
            fail(QStringLiteral("the shared screen's endpoint could not be built"));
        else
            // Its offer leaves with its first picture, which comes once the publication is in use.
            published_.resolve();
    }
    if (message.description && message.description->type == janus::Description::Type::answer && endpoint_ >= 0)
        media_.takeAnswer(endpoint_, message.description->sdp);
    return true;
}

bool JanusScreenPublisher::takeDescription(int endpoint, const QString& type, const QString& sdp)
{
    if (endpoint < 0 || endpoint != endpoint_) return false;
    if (type == u"offer" && handle_)
        link_.send(janus::publish(link_.session, handle_, issue(QStringLiteral("publish")),
                                  {janus::Description::Type::offer, sdp}));
    return true;
}

bool JanusScreenPublisher::takeCandidate(int endpoint, int mlineIndex, const QString& candidate)
{
    if (endpoint < 0 || endpoint != endpoint_) return false;
    if (handle_)
        link_.send(janus::trickle(link_.session, handle_, issue(QStringLiteral("trickle")),
                                  {QString::number(mlineIndex), mlineIndex, candidate}));
    return true;
}

} // namespace zelvo
