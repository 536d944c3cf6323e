/*
 * Compares each update with the end and the jump remembered from the one before, then decides
 * whether the view must move. A destination is only held while following, so leaving the end by
 * hand clears both together.
 */
#include "ZelvoChat/Transcript/TranscriptEndAnchor.h"

namespace zelvo {

bool TranscriptEndAnchor::update(const TranscriptEnd& end, const std::optional<TranscriptJump>& jump)
{
    const bool endChanged = lastEnd_ != end;
    const bool newJump = jump && jump->request != lastJump_;
    const bool newLocalSend = end.localSend && (!lastEnd_ || lastEnd_->localSend != end.localSend);
    // A new jump wins over a local send arriving in the same update. Both are remembered below, so
    // that send does not pull the view to the end at the next update.
    if (newJump) {
        following_ = true;
        destination_ = jump;
    } else if (newLocalSend) {
        following_ = true;
        destination_.reset();
    }
    lastEnd_ = end;
    lastJump_ = jump ? std::optional<QUuid>(jump->request) : std::nullopt;
    if (newJump || newLocalSend) return true;
    return endChanged && following_ && !destination_;
}

void TranscriptEndAnchor::userScrolled()
{
    following_ = false;
    destination_.reset();
}

void TranscriptEndAnchor::scrollEnded(double distanceFromBottom)
{
    if (destination_) return;
    if (distanceFromBottom <= resumeDistance) following_ = true;
}

bool TranscriptEndAnchor::correctsMove(double distanceFromBottom) const
{
    return following_ && !destination_ && distanceFromBottom > pinTolerance;
}

TranscriptEndAnchor::Pin TranscriptEndAnchor::pin() const
{
    if (!following_) return Pin::none;
    return destination_ ? Pin::jump : Pin::end;
}

} // namespace zelvo
