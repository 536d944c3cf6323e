/*
 * Opens once: when the directory has finished loading and, for a configured account, the previews
 * are restored, or when the bound runs out. Signals lead to follow, the timer goes straight to
 * openNow, and open_ lets just the first through.
 */
#include "ZelvoChat/Workspace/FirstFrameGate.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxPreviews.h"

namespace zelvo {

FirstFrameGate::FirstFrameGate(ConversationDirectory& directory, InboxPreviews* previews,
                               parlume::ContinuousClock& clock, std::chrono::milliseconds bound, QObject* parent)
    : QObject(parent), directory_(directory), previews_(previews)
{
    connect(&directory_, &ConversationDirectory::loadingChanged, this, &FirstFrameGate::follow);
    connect(&directory_, &ConversationDirectory::settingsChanged, this, &FirstFrameGate::follow);
    if (previews_) connect(previews_, &InboxPreviews::restoredChanged, this, &FirstFrameGate::follow);
    // If this already opens the gate, opened goes out before a caller can connect to it, so the
    // caller reads isOpen after construction.
    follow();
    if (!open_) parlume::detach(clock.runAfter(bound, lifetime_.token(), [this] { openNow(); }));
}

FirstFrameGate::~FirstFrameGate()
{
    lifetime_.cancel();
}

void FirstFrameGate::follow()
{
    if (open_ || directory_.loading()) return;
    // Without an account the onboarding is what shows: nothing more to wait for.
    if (directory_.configured() && previews_ && !previews_->restored()) return;
    openNow();
}

void FirstFrameGate::openNow()
{
    if (open_) return;
    open_ = true;
    // Drops the timer if a signal came first.
    lifetime_.cancel();
    Q_EMIT opened();
}

} // namespace zelvo

#include "moc_FirstFrameGate.cpp"
