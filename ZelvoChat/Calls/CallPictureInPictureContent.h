#pragma once

// What the floating video shows inside its frame: one source with a small own-camera picture, a
// shared screen with thumbnails of the cameras, a grid of cameras, a shared screen beside a strip
// of the other sources, or the docked strip of « Meurtrières ». `floatingVideoContent` decides it
// from the room's layout, sources and the panel's size; `CallPictureInPictureContent` follows the
// room for the view, which only lays the decided pictures out.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>

#include "ZelvoChat/Calls/CallRoomSources.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"

namespace zelvo {

// One picture of the strip or of the docked column, at its size.
struct FloatingContentTile {
    Q_GADGET
    QML_VALUE_TYPE(floatingContentTile)
    Q_PROPERTY(zelvo::CallRoomTile tile MEMBER tile)
    Q_PROPERTY(double width MEMBER width)
    Q_PROPERTY(double height MEMBER height)
    // The tile's own accessible name when a click on it grows or shrinks the video; empty when it
    // is no button.
    Q_PROPERTY(QString actionName MEMBER actionName)

public:
    CallRoomTile tile;
    double width = 0;
    double height = 0;
    QString actionName;
    bool operator==(const FloatingContentTile&) const = default;
};

struct FloatingContent {
    Q_GADGET
    QML_VALUE_TYPE(floatingContent)
    Q_PROPERTY(int arrangement MEMBER arrangement)
    Q_PROPERTY(bool expandable MEMBER expandable)
    Q_PROPERTY(bool showsShare MEMBER showsShare)
    Q_PROPERTY(zelvo::CallRoomTile share MEMBER share)
    Q_PROPERTY(QString shareHelp MEMBER shareHelp)
    Q_PROPERTY(QString openShareText MEMBER openShareText)
    Q_PROPERTY(bool sideStrip MEMBER sideStrip)
    Q_PROPERTY(double stripExtent MEMBER stripExtent)
    Q_PROPERTY(QList<zelvo::FloatingContentTile> strip MEMBER strip)
    Q_PROPERTY(QList<zelvo::CallRoomTile> thumbnails MEMBER thumbnails)
    Q_PROPERTY(QSizeF thumbnailSize MEMBER thumbnailSize)
    Q_PROPERTY(bool showsOwnCamera MEMBER showsOwnCamera)
    Q_PROPERTY(zelvo::CallRoomTile ownCamera MEMBER ownCamera)
    Q_PROPERTY(QSizeF ownCameraSize MEMBER ownCameraSize)
    Q_PROPERTY(int gridColumns MEMBER gridColumns)
    Q_PROPERTY(double gridRowHeight MEMBER gridRowHeight)
    Q_PROPERTY(QList<zelvo::CallRoomTile> grid MEMBER grid)
    Q_PROPERTY(bool showsPrimary MEMBER showsPrimary)
    Q_PROPERTY(zelvo::CallRoomTile primary MEMBER primary)
    Q_PROPERTY(QList<zelvo::FloatingContentTile> column MEMBER column)
    Q_PROPERTY(bool showsCameraOff MEMBER showsCameraOff)

public:
    enum Arrangement {
        // « Meurtrières »: the shared screen at the left, a column of portrait cameras at the right.
        rightEdge,
        // The shared screen beside (or above) a strip of the other screens and the cameras.
        shareWithStrip,
        // The shared screen above a row of camera thumbnails and the own camera's picture.
        shareWithThumbnails,
        // The cameras in one or two columns.
        cameraGrid,
        // One source, with the own camera's picture when it is another.
        single,
    };
    Q_ENUM(Arrangement)
    static inline const QString shareHelpText = QStringLiteral("Agrandir ou réduire le partage");
    static inline const QString openShareWindowText = QStringLiteral("Ouvrir le partage dans une fenêtre");
    static constexpr int thumbnailLimit = 5;

    int arrangement = single;
    // A click grows or shrinks the video: not for the docked cameras without a share.
    bool expandable = true;
    bool showsShare = false;
    CallRoomTile share;
    QString shareHelp;
    QString openShareText;
    bool sideStrip = true;
    double stripExtent = 0;
    QList<FloatingContentTile> strip;
    QList<CallRoomTile> thumbnails;
    QSizeF thumbnailSize{52, 32};
    bool showsOwnCamera = false;
    CallRoomTile ownCamera;
    QSizeF ownCameraSize{84, 52};
    int gridColumns = 1;
    double gridRowHeight = 1;
    QList<CallRoomTile> grid;
    bool showsPrimary = false;
    CallRoomTile primary;
    QList<FloatingContentTile> column;
    // The camera-off tile at the bottom left, counting the cameras not shown.
    bool showsCameraOff = false;
    bool operator==(const FloatingContent&) const = default;
};

// What the content is made of.
struct FloatingContentInputs {
    CallVideoLayout layout = CallVideoLayout::automatic;
    // The room's camera sources, in its order; the own camera is the local one among them.
    QList<CallRoomTile> cameras;
    // The shared screen shown, and the others' other screens.
    std::optional<CallRoomTile> share;
    QList<CallRoomTile> remoteScreens;
    // A one-to-one call with both cameras shown.
    bool pairedCameras = false;
    // The source the floating video shows alone.
    std::optional<CallRoomTile> primary;
    int hiddenCameras = 0;
    // The panel's whole size.
    QSizeF area;
    // The shared picture's size once its track told it.
    std::optional<QSizeF> shareSize;
    // Width over height of the sources' pictures that told their size, by tile key (16:9 otherwise).
    std::map<QString, double> aspects;
};

FloatingContent floatingVideoContent(const FloatingContentInputs& inputs);

class CallPictureInPictureContent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelvo::CallRoomViewModel* room READ room WRITE setRoom NOTIFY roomChanged)
    // The panel's size.
    Q_PROPERTY(QSizeF area READ area WRITE setArea NOTIFY roomChanged)
    Q_PROPERTY(zelvo::FloatingContent content READ content NOTIFY changed)

public:
    explicit CallPictureInPictureContent(QObject* parent = nullptr);

    CallRoomViewModel* room() const { return room_; }
    void setRoom(CallRoomViewModel* room);
    QSizeF area() const { return area_; }
    void setArea(QSizeF area);
    const FloatingContent& content() const { return content_; }
    FloatingContentInputs inputs() const;

    // The picture of the tile `key` is `width` × `height` pixels (a shared screen's or a camera's).
    Q_INVOKABLE void pictureSized(const QString& key, double width, double height);

Q_SIGNALS:
    void roomChanged();
    void changed();

private:
    void refresh();

    QPointer<CallRoomViewModel> room_;
    QSizeF area_;
    std::map<QString, QSizeF> sizes_;
    FloatingContent content_;
};

} // namespace zelvo
