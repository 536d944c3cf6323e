#pragma once

// The others' shared screens taken out of the call into windows of their own: one per share,
// opened from the stage's toolbar (again: brought to the front), closed by the user or with its
// share, and where the front one stands when the call's layout is remembered.

#include <QList>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <optional>

#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallWindowPlacements.h"

namespace zelvo {

class CallDesktopScreens;

// One detached share's window as it opens: the share's tile key and where it stands.
struct SharedScreenWindow {
    Q_GADGET
    QML_VALUE_TYPE(sharedScreenWindow)
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QRectF frame MEMBER frame)
    Q_PROPERTY(bool fullscreen MEMBER fullscreen)

public:
    QString key;
    QRectF frame;
    bool fullscreen = false;

    bool operator==(const SharedScreenWindow&) const = default;
};

class SharedScreenWindows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call room")
    // Changes only when a window opens or closes: each entry is one window.
    Q_PROPERTY(QList<zelvo::SharedScreenWindow> windows READ windows NOTIFY windowsChanged)
    // The tiles of the shares that have a window, as the room draws them now.
    Q_PROPERTY(QList<zelvo::CallRoomTile> tiles READ tiles NOTIFY tilesChanged)

public:
    static constexpr double defaultWidth = 960;
    static constexpr double defaultHeight = 560;
    static constexpr double minimumWidth = 380;
    static constexpr double minimumHeight = 230;

    // What the window tells of itself, for the remembered layout.
    struct Seen {
        QRectF frame;
        bool shown = true;
        bool minimized = false;
        bool active = false;
        bool fullscreen = false;
    };

    explicit SharedScreenWindows(CallDesktopScreens& screens, QObject* parent = nullptr);

    const QList<SharedScreenWindow>& windows() const { return windows_; }
    const QList<CallRoomTile>& tiles() const { return tiles_; }
    // The others' shares the room has now, with a window or not.
    const QList<CallRoomTile>& shares() const { return shares_; }

    // The others' shares now, in the room's order: the window of a share that ended closes.
    void follow(QList<CallRoomTile> shares);
    // The share `key` (one of the others') in its window, centred on the active screen, then where
    // `remembered` says; an open one is only brought to the front.
    Q_INVOKABLE void open(const QString& key);
    void open(const QString& key, const std::optional<CallWindowPlacement>& remembered);
    Q_INVOKABLE void closedByUser(const QString& key);
    Q_INVOKABLE void windowChanged(const QString& key, QRectF frame, bool shown, bool minimized, bool active,
                                   bool fullscreen);
    // The front window of the listed shares: the active one, else the first in the room's order
    // that is shown or minimized; none when all are hidden or none is open.
    std::optional<CallWindowPlacement> placement() const;

    // The tile of `key` among `tiles` (an empty tile when it is gone), for the window's binding.
    Q_INVOKABLE static zelvo::CallRoomTile tileIn(const QList<zelvo::CallRoomTile>& tiles, const QString& key);
    // The largest 16:9 box inside `area`; the area itself when it has no size.
    Q_INVOKABLE static QSizeF fittedBox(QSizeF area);

    // Set by the room: the remembered placement a new window goes to.
    std::function<std::optional<CallWindowPlacement>()> rememberedPlacement;

Q_SIGNALS:
    void windowsChanged();
    void tilesChanged();
    // Bring the window of `key` to the front as the key window.
    void activationRequested(const QString& key);

private:
    void setTiles(QList<CallRoomTile> tiles);

    CallDesktopScreens& screens_;
    QList<CallRoomTile> shares_;
    QList<SharedScreenWindow> windows_;
    QList<CallRoomTile> tiles_;
    std::map<QString, Seen> seen_;
};

} // namespace zelvo
