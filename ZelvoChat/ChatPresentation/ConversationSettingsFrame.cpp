#include "ZelvoChat/ChatPresentation/ConversationSettingsFrame.h"

namespace zelvo {

ConversationSettingsFrame* ConversationSettingsFrame::create(QQmlEngine*, QJSEngine*)
{
    // Each engine owns its own: the frame holds nothing but its figures.
    return new ConversationSettingsFrame;
}

} // namespace zelvo

#include "moc_ConversationSettingsFrame.cpp"
