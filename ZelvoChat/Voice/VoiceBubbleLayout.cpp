/*
 * Derives the places of player and status from two facts: whether a style is set and whether
 * transcription is automatic. A style with automatic off selects the prominent player and the
 * status below; every other combination selects the compact pair.
 */
#include "ZelvoChat/Voice/VoiceBubbleLayout.h"

#include "ZelvoChat/Voice/VoiceTranscriptViewModel.h"

namespace zelvo {

VoiceBubbleLayout::VoiceBubbleLayout(const VoiceTranscriptViewModel& voice, QObject* parent)
    : QObject(parent), voice_(voice)
{}

void VoiceBubbleLayout::setStyle(std::optional<VoiceMessageStyle> style)
{
    if (style == style_) return;
    style_ = std::move(style);
    Q_EMIT changed();
}

bool VoiceBubbleLayout::showsCompactControls() const
{
    return !inBubble() || voice_.automatic();
}

bool VoiceBubbleLayout::showsProminentControls() const
{
    return inBubble() && !voice_.automatic();
}

// Exclusive with showsStatusBelow; both are false while voice_ has no status to show.
bool VoiceBubbleLayout::showsStatusInContent() const
{
    return voice_.showsStatus() && (!inBubble() || voice_.automatic());
}

bool VoiceBubbleLayout::showsStatusBelow() const
{
    return voice_.showsStatus() && inBubble() && !voice_.automatic();
}

} // namespace zelvo

#include "moc_VoiceBubbleLayout.cpp"
