import QtQuick
import ZelvoChat

// Laid over a shared screen's picture: while the user's red pointer is on, where the mouse stands
// on the picture goes to the others (the pointer keeps its own pace), and leaving the picture
// hides it for them; at all times, the pointers on this screen are drawn where their owners
// point, the greatest identity on top.
Item {
    id: surface

    required property CallScreenPointer pointer
    required property string screenID
    required property SharedScreenZoom zoom
    // The mouse is on the picture and the others see the pointer there.
    property bool located: false
    readonly property bool pointing: surface.pointer.enabled
    // The window repeats a still mouse's place on every frame it draws: only a move is told, or
    // a pointer at rest would never fade.
    property point lastPoint: Qt.point(-1, -1)

    function move(point) {
        if (!surface.pointer.enabled || (point.x === surface.lastPoint.x && point.y === surface.lastPoint.y))
            return;
        surface.lastPoint = point;
        const fraction = surface.pointer.fractionAt(point, Qt.size(surface.width, surface.height),
                                                    surface.zoom.content, surface.zoom.liveScale,
                                                    surface.zoom.liveOffset);
        if (fraction !== undefined) {
            surface.located = true;
            surface.pointer.send(surface.screenID, fraction.x, fraction.y, false);
        } else if (surface.located) {
            surface.pointer.send(surface.screenID, 0, 0, true);
            surface.located = false;
        }
    }
    function leave() {
        surface.lastPoint = Qt.point(-1, -1);
        if (surface.located)
            surface.pointer.send(surface.screenID, 0, 0, true);
        surface.located = false;
    }

    objectName: "screenPointerSurface"
    onPointingChanged: {
        if (!surface.pointing)
            surface.leave();
    }

    HoverHandler {
        id: hover

        enabled: surface.pointer.enabled
        onPointChanged: surface.move(hover.point.position)
        onHoveredChanged: {
            if (!hover.hovered)
                surface.leave();
        }
    }
    // A press and a drag point too; the drag's end takes the pointer away until the next move.
    DragHandler {
        id: drag

        enabled: surface.pointer.enabled
        target: null
        dragThreshold: 0
        onCentroidChanged: {
            if (drag.active)
                surface.move(drag.centroid.position);
        }
        onActiveChanged: {
            if (!drag.active)
                surface.leave();
        }
    }
    Component.onDestruction: surface.leave()
    // The red dot for a cursor while the others see the pointer.
    ScreenPointerCursor {
        objectName: "screenPointerCursor"
        anchors.fill: parent
        pointing: surface.located && surface.pointing
    }

    Repeater {
        model: surface.pointer.marks

        ScreenPointerMarker {
            id: mark

            required property screenPointerMark modelData
            readonly property point at: surface.pointer.markerAt(mark.modelData.x, mark.modelData.y, // qmllint disable unqualified
                                                                 Qt.size(surface.width, surface.height),
                                                                 surface.zoom.content, surface.zoom.liveScale,
                                                                 surface.zoom.liveOffset)

            // Only the pointers on this screen.
            visible: mark.modelData.screen === surface.screenID // qmllint disable unqualified
            objectName: "screenPointerMarker"
            name: mark.modelData.name
            x: mark.at.x - mark.width / 2
            y: mark.at.y - mark.height / 2
        }
    }
}
