#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Calls/CallWindow.h"

namespace zelvo {

// The call window on screen: the « Appel » window that holds a call while it rings, while it is
// placed and, in the classic mode, for its whole length, or the « Appel de groupe » window of a
// ringing group call. The conversation list decides what it shows; this shows, raises and hides the
// one real window the view hands it, and answers the user's close.
//
// A call from outside never takes the keyboard: while it rings the window comes above the others
// without focus (a key meant for another window must not decline it) and asks for the user's
// attention, which on Wayland, without a way to stay above, is all it can do.
class CallWindowHost : public QObject, public CallWindow {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the conversation list")
    Q_PROPERTY(bool showsCall READ showsCall NOTIFY changed)
    Q_PROPERTY(bool showsGroupInvitation READ showsGroupInvitation NOTIFY changed)
    // The call shown holds its whole length here, the room included.
    Q_PROPERTY(bool classicVideo READ classicVideo NOTIFY changed)
    Q_PROPERTY(bool aboveOthers READ aboveOthers NOTIFY changed)
    // From the window's own state: true while it fills the screen.
    Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY changed)
    // The window on screen; none before the view made it.
    Q_PROPERTY(QWindow* window READ window NOTIFY windowChanged)

public:
    explicit CallWindowHost(VideoCallModel& video, QObject* parent = nullptr);

    bool showsCall() const { return shown() == Shown::call; }
    bool showsGroupInvitation() const { return shown() == Shown::groupInvitation; }
    bool fullScreen() const { return fullScreen_; }
    QWindow* window() const { return window_; }

    void show(const VideoCallModel& call, bool classicVideo) override;
    void lowerAfterRinging(const VideoCallModel& call) override;
    void showGroupInvitation(const QUuid& ring) override;
    void close() override;
    void raise() override;

    // The window the view made for the call, hidden until there is something to show.
    Q_INVOKABLE void attach(QWindow* window);
    // The user's close button: an invitation is ignored and goes; during a call the window stays
    // and the user leaves the call (the others go on); without a call it closes. True when the
    // window may close.
    Q_INVOKABLE bool userClose();
    // The window's state changed, full screen or not.
    Q_INVOKABLE void windowStateChanged();

Q_SIGNALS:
    void changed();
    void windowChanged();

private:
    // Puts the real window in the state the owner holds.
    void apply();
    void setFullScreen(bool fullScreen);

    VideoCallModel& video_;
    QPointer<QWindow> window_;
    // The window that had the keyboard before this one showed.
    QPointer<QWindow> returnFocus_;
    bool fullScreen_ = false;
};

} // namespace zelvo
