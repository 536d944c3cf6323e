#pragma once

// « Caméras de l’appel »: with the fixed-screen layout the call's cameras move to an ordinary
// window of their own, on the screen chosen for that layout or where the user remembered it. This
// object keeps whether it is open, where it stands and what it shows; the view's window binds to
// it and reports the user's moves and its closing.

#include <QList>
#include <QObject>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallWindowPlacements.h"

namespace zelvo {

class CallDesktopScreens;

// The wall's grid in an area: its columns and the rows' height.
struct CameraWallLayout {
    Q_GADGET
    QML_VALUE_TYPE(cameraWallLayout)
    Q_PROPERTY(int columns MEMBER columns)
    Q_PROPERTY(int rows MEMBER rows)
    Q_PROPERTY(double tileHeight MEMBER tileHeight)

public:
    int columns = 1;
    int rows = 1;
    double tileHeight = 1;
};

class FixedCameraWall : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call room's windows")
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY changed)
    Q_PROPERTY(QRectF frame READ frame NOTIFY changed)
    Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY changed)
    Q_PROPERTY(QList<zelvo::CallRoomTile> tiles READ tiles NOTIFY changed)
    // Counts the requests to bring the window to the front as the key window.
    Q_PROPERTY(int activations READ activations NOTIFY changed)
    Q_PROPERTY(bool placesWindow READ placesWindow CONSTANT)

public:
    static constexpr double defaultWidth = 760;
    static constexpr double defaultHeight = 500;
    static constexpr double minimumWidth = 330;
    static constexpr double minimumHeight = 220;

    explicit FixedCameraWall(CallDesktopScreens& screens, QObject* parent = nullptr);

    bool isOpen() const { return open_; }
    // The user closed the window during this call: nothing reopens it by itself.
    bool dismissed() const { return dismissed_; }
    QRectF frame() const { return frame_; }
    bool fullscreen() const { return fullscreen_; }
    const QList<CallRoomTile>& tiles() const { return tiles_; }
    int activations() const { return activations_; }
    bool placesWindow() const;

    // Opens the wall (filling `screen`'s visible frame, else centred, then at `placement`) or
    // refreshes what the open one shows, keeping its place.
    void show(const std::optional<CallScreenInfo>& screen, const std::optional<CallWindowPlacement>& placement,
              bool activate, QList<CallRoomTile> tiles);
    void close();
    // A new call: a wall the user closed in the last one may open again.
    void newCall() { dismissed_ = false; }
    // Where the open window stands, for « Mémoriser cette disposition ».
    std::optional<CallWindowPlacement> placement() const;

    Q_INVOKABLE void closedByUser();
    Q_INVOKABLE void windowMoved(double x, double y, double width, double height, bool fullscreen);
    Q_INVOKABLE zelvo::CameraWallLayout gridIn(double width, double height) const;

Q_SIGNALS:
    void changed();

private:
    CallDesktopScreens& screens_;
    bool open_ = false;
    bool dismissed_ = false;
    QRectF frame_;
    bool fullscreen_ = false;
    QList<CallRoomTile> tiles_;
    int activations_ = 0;
};

} // namespace zelvo
