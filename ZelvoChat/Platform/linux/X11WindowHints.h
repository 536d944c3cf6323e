#pragma once

// A window that stands on every desktop and is listed neither in the task bar nor in the pager, as
// the window manager is asked on X11 (the xcb platform, under XWayland too); elsewhere nothing is
// asked. Set on a window before it shows, the hints go with it as it is mapped, and again each time
// it shows; set on a shown one, they are asked of the window manager.

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class EveryDesktopWindow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit EveryDesktopWindow(QObject* parent = nullptr);

    QWindow* window() const { return window_; }
    void setWindow(QWindow* window);

Q_SIGNALS:
    void windowChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> window_;
};

// Asks the hints of `window`: as its own properties while it is not mapped (`mapped` false), as
// requests to the window manager once it is. False where the display is no X11 one.
bool keepOnEveryDesktopUnlisted(QWindow& window, bool mapped);

} // namespace zelvo
