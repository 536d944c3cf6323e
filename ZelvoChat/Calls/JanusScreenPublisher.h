#pragma once

// A shared screen in a media server's room: a second publisher handle of the room's session,
// joined under the sharer's identity marked as a screen, whose one video track is fed picture by
// picture and sealed under the call's key by the sharer's identity, like the camera. The room
// routes the handle's messages, descriptions and candidates here; the publisher leaves, and its
// endpoint goes, when it is dropped.

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/Calls/JanusMessages.h"
#include "ZelvoChat/Platform/linux/GStreamerCallMedia.h"

namespace zelvo {

class JanusScreenPublisher {
public:
    // How it talks to the server: over the room's socket, with the room's transactions.
    struct Link {
        std::function<void(const QByteArray&)> send;
        std::function<QString(const QString& purpose)> transaction;
        std::uint64_t session = 0;
    };

    // The name a screen publisher of `identity` goes by in the room, and the sharer a name marks
    // as a screen (none for any other name).
    static QString displayOf(const QString& identity);
    static std::optional<QString> ownerOf(const QString& display);

    JanusScreenPublisher(Link link, janus::RoomAccess access, QString identity, GStreamerCallMedia& media,
                         FrameTransform seal);
    // Leaves the room and lets its endpoint go; a publication still under way fails.
    ~JanusScreenPublisher();
    JanusScreenPublisher(const JanusScreenPublisher&) = delete;
    JanusScreenPublisher& operator=(const JanusScreenPublisher&) = delete;

    // Attaches its handle; `published` resolves once it joined and its endpoint is ready for
    // pictures (its offer leaves with the first one), fails with MediaCaptureError when the
    // server refuses it.
    void start();
    parlume::Completion<> published() const { return published_; }
    const std::shared_ptr<ScreenFrameInput>& input() const { return input_; }
    // Its publisher id in the room, once joined.
    const QString& publisherId() const { return publisherId_; }
    bool isPublished() const { return published_.isDone() && !failed_; }

    // Whether a message, a description or a candidate was this publisher's (and is taken).
    bool take(const janus::Message& message);
    bool takeDescription(int endpoint, const QString& type, const QString& sdp);
    bool takeCandidate(int endpoint, int mlineIndex, const QString& candidate);

private:
    // A transaction for one of its requests, remembered as its own.
    QString issue(const QString& purpose);
    void fail(const QString& why);

    Link link_;
    janus::RoomAccess access_;
    QString identity_;
    GStreamerCallMedia& media_;
    FrameTransform seal_;
    std::shared_ptr<ScreenFrameInput> input_ = std::make_shared<ScreenFrameInput>();
    parlume::Completion<> published_;
    QString attachTransaction_;
    QSet<QString> issued_;
    std::uint64_t handle_ = 0;
    QString publisherId_;
    int endpoint_ = -1;
    bool failed_ = false;
};

} // namespace zelvo
