#pragma once

// What the viewport adapter on a transcript list reads of the screen that owns the rows: where the
// transcript ends and which quoted row it jumps to, the first row of a page while earlier ones
// wait, the messages acknowledged once the end shows, the read acknowledgement and the clock its
// waits run on. The direct pane and the group screen both give it, so both lists keep the same
// end anchor, restore the reader's row after an earlier page and report the rows read alike.

#include "ZelvoChat/Conversation/TranscriptItem.h"
#include "ZelvoChat/Workspace/TranscriptEndAnchor.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <set>

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class ReadAcknowledgement;
class TranscriptRowsModel;

class TranscriptViewportSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by the screen that shows a transcript")
    // Whether the list follows its end (the viewport reports it).
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)

public:
    using QObject::QObject;

    virtual TranscriptRowsModel* rows() const = 0;
    virtual const TranscriptEnd& end() const = 0;
    virtual const std::optional<TranscriptJump>& jump() const = 0;
    // The first item of the page while earlier ones wait: a new value means a page came in.
    virtual const std::optional<TranscriptItem::ID>& earlierPage() const = 0;
    virtual bool hasEarlier() const = 0;
    // Shows a page more above the rows shown.
    virtual void loadEarlier() = 0;
    // The unread incoming messages the inbox knows of, acknowledged once the end shows.
    virtual std::set<std::int64_t> readAtEnd() const = 0;
    // None while nothing is shown.
    virtual ReadAcknowledgement* reads() const = 0;
    // Acknowledging is allowed now; and the window is focused with no sheet over it.
    virtual bool readEnabled() const = 0;
    virtual bool focused() const = 0;
    virtual parlume::ContinuousClock& clock() const = 0;

    bool following() const { return following_; }
    void setFollowing(bool following);

Q_SIGNALS:
    // What the rows show, whether acknowledging is allowed, or the focus changed.
    void stateChanged();
    void pageChanged();
    // The end or the jump changed: the viewport tells its anchor.
    void endChanged();
    // Another conversation (or none) shows: the viewport starts afresh, at the end.
    void conversationChanged();
    void followingChanged();

private:
    bool following_ = true;
};

} // namespace zelvo
