#include "ZelvoChat/Calls/CallAudioInterruptionPanel.h"

#include "ZelvoChat/Platform/CallDesktopScreens.h"

namespace zelvo {

CallAudioInterruptionPanel::CallAudioInterruptionPanel(CallDesktopScreens& screens, QObject* parent)
    : QObject(parent), screens_(screens)
{}

bool CallAudioInterruptionPanel::floats() const
{
    return screens_.placesWindows();
}

void CallAudioInterruptionPanel::update(bool showing)
{
    if (showing == showing_) return;
    showing_ = showing;
    if (showing) {
        ++shownCount_;
        // The screen under the pointer, else the one the application works on.
        std::optional<CallScreenInfo> screen;
        if (const std::optional<QPointF> pointer = screens_.pointerPosition()) {
            for (const CallScreenInfo& candidate : screens_.screens()) {
                if (candidate.visible.contains(*pointer)) {
                    screen = candidate;
                    break;
                }
            }
        }
        if (!screen) screen = screens_.activeScreen();
        topCentre_ =
            screen ? QPointF(screen->visible.center().x(), screen->visible.top() + topMargin) : QPointF(0, topMargin);
    }
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_CallAudioInterruptionPanel.cpp"
