#include "ZelvoChat/Workspace/TranscriptViewportSource.h"

namespace zelvo {

void TranscriptViewportSource::setFollowing(bool following)
{
    if (following == following_) return;
    following_ = following;
    Q_EMIT followingChanged();
}

} // namespace zelvo

#include "moc_TranscriptViewportSource.cpp"
