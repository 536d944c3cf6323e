#pragma once

// Keeps the transcript where the reader expects it: on the newest row while the reader is at the
// end, or on a quoted message the reader asked to see. The decisions only; the viewport adapter
// moves the list and tells it what the user did.
//
// While `following`, every change of the list's size and every move away from the bottom pins
// the view again: to the end, or to the jump's target while one is kept. A scroll the user made
// (wheel, paging and arrow keys, the scroll bar, a flick) stops following and drops the jump;
// coming back within 2 points of the bottom follows again. A message sent from this device brings
// the view back to the end even when the reader had scrolled away; a message received moves it
// only while it follows the end.

#include "ZelvoChat/Conversation/TranscriptItem.h"

#include <QUuid>

#include <optional>

namespace zelvo {

// Where the transcript ends: its newest message, its newest item, and the latest message sent
// from this device.
struct TranscriptEnd {
    std::optional<QUuid> lastMessage;
    std::optional<TranscriptItem::ID> lastItem;
    std::optional<QUuid> localSend;

    bool operator==(const TranscriptEnd&) const = default;
};

// A request to bring an item into view; each request has its own id, so asking twice for the
// same row scrolls twice.
struct TranscriptJump {
    QUuid request;
    TranscriptItem::ID target;

    bool operator==(const TranscriptJump&) const = default;
};

class TranscriptEndAnchor {
public:
    // Within this distance of the bottom, a scroll that ends brings back the following.
    static constexpr double resumeDistance = 2;
    // A position further than this from the bottom is corrected while following the end.
    static constexpr double pinTolerance = 0.5;

    enum class Pin {
        none,
        end,
        jump
    };

    // The pane's end and jump at every update; true when the view must settle (pin now and at the
    // following settling moments).
    bool update(const TranscriptEnd& end, const std::optional<TranscriptJump>& jump);
    // The user scrolled by their own action.
    void userScrolled();
    // A scroll ended this far above the bottom.
    void scrollEnded(double distanceFromBottom);
    // The view moved and now lies this far above the bottom: whether to pin it again.
    bool correctsMove(double distanceFromBottom) const;

    // What a pin does now.
    Pin pin() const;
    bool following() const { return following_; }
    const std::optional<TranscriptJump>& destination() const { return destination_; }

private:
    bool following_ = true;
    std::optional<TranscriptJump> destination_;
    std::optional<TranscriptEnd> lastEnd_;
    std::optional<QUuid> lastJump_;
};

} // namespace zelvo
