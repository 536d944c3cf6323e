/*
 * Picks a screen when the notice comes up and remembers it by identifier, so that later screen
 * changes move the notice with that screen and not with the pointer. Both paths compute the same
 * point from the screen's visible frame. The views hear of it only when the notice comes, goes or
 * moves.
 */
#include "ZelvoChat/Calls/CallAudioInterruptionPanel.h"

#include "ZelvoChat/Platform/CallDesktopScreens.h"

namespace zelvo {

namespace {

QPointF noticeTopCentre(const CallScreenInfo& screen)
{
    // A visible frame 1920 wide from x 0, with its top at 30, gives (960, 54).
    return QPointF(screen.visible.center().x(), screen.visible.top() + CallAudioInterruptionPanel::topMargin);
}

} // namespace

CallAudioInterruptionPanel::CallAudioInterruptionPanel(CallDesktopScreens& screens, QObject* parent)
    : QObject(parent), screens_(screens)
{
    connect(&screens_, &CallDesktopScreens::screensChanged, this, &CallAudioInterruptionPanel::followScreens);
}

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
        place();
    }
    Q_EMIT changed();
}

void CallAudioInterruptionPanel::place()
{
    // The screen under the pointer, else the one the application works on.
    std::optional<CallScreenInfo> screen;
    // Without a known pointer position, or with the pointer outside every visible frame, no screen
    // is picked here.
    if (const std::optional<QPointF> pointer = screens_.pointerPosition()) {
        for (const CallScreenInfo& candidate : screens_.screens()) {
            if (candidate.visible.contains(*pointer)) {
                screen = candidate;
                break;
            }
        }
    }
    if (!screen) screen = screens_.activeScreen();
    topCentre_ = screen ? noticeTopCentre(*screen) : QPointF(0, topMargin);
    screen_ = screen ? std::optional<QString>(screen->identifier) : std::nullopt;
}

void CallAudioInterruptionPanel::followScreens()
{
    if (!showing_) return;
    const QPointF before = topCentre_;
    const std::vector<CallScreenInfo> screens = screens_.screens();
    // Looked up afresh by identifier, since the frame may have changed; with no remembered screen,
    // or one that went, the notice is placed anew.
    if (const CallScreenInfo* own = screen_ ? findCallScreen(screens, *screen_) : nullptr)
        topCentre_ = noticeTopCentre(*own);
    else
        place();
    if (topCentre_ != before) Q_EMIT changed();
}

} // namespace zelvo

#include "moc_CallAudioInterruptionPanel.cpp"
