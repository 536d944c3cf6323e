#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace zelvo {

// The workspace window as the root sees it: whether it has focus, and the two ways it comes
// forward. Held weakly: none before the window is known or after it closed.
class ConversationWindowFocus : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isFocused READ isFocused NOTIFY isFocusedChanged)

public:
    using QObject::QObject;

    QWindow* window() const { return window_; }
    void setWindow(QWindow* window);

    bool isFocused() const { return focused_; }
    // The application is active and the window is shown, not minimised, and active.
    bool windowHasFocus() const;
    // Whether the window can show the in-app notice (shown and not minimised).
    bool canPresentBanner() const;

    // The user's own action (a notification, the in-app notice): the window comes forward with
    // keyboard focus, restored when minimised.
    void activate();
    // Something from outside (a peer's wizz, a waiting call): the window is shown and raised and
    // asks for attention, but never takes keyboard focus from another application.
    void raiseWithoutFocus();
    // Shakes the window itself when it can move (shown, normal state); false otherwise, and the
    // caller shakes the content instead.
    bool shakeWindow();

Q_SIGNALS:
    void isFocusedChanged();

private:
    void updateFocus();

    QPointer<QWindow> window_;
    QMetaObject::Connection activeConnection_;
    QMetaObject::Connection visibleConnection_;
    QMetaObject::Connection stateConnection_;
    bool focused_ = false;
};

} // namespace zelvo
