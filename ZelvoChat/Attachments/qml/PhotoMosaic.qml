import QtQuick
import ZelvoChat

// The photos of one album in a grid, row by row in album order: 3 columns for an album of more
// than two photos, else 2; at most 560 points wide; each cell one attachment bubble in its tile
// form.
Item {
    id: mosaic

    required property AttachmentBubbleStore store
    required property var keys
    required property int columns
    property real availableWidth: 560
    property bool reduceMotion: false
    property color textColor: Theme.shade

    readonly property real side: (Math.max(0, Math.min(560, availableWidth)) - (columns - 1) * 4) / Math.max(1, columns)

    implicitWidth: grid.implicitWidth
    implicitHeight: grid.implicitHeight
    Accessible.role: Accessible.Grouping
    Accessible.name: "Mosaïque de photos"

    Grid {
        id: grid
        objectName: "photoMosaic"
        columns: mosaic.columns
        rowSpacing: Theme.spacingSmall
        columnSpacing: Theme.spacingSmall
        Repeater {
            model: mosaic.keys
            delegate: AttachmentBubble {
                required property string modelData
                objectName: "mosaicTile"
                attachment: mosaic.store ? mosaic.store.bubble(modelData) : null // qmllint disable unqualified
                tileSide: mosaic.side // qmllint disable unqualified
                width: mosaic.side // qmllint disable unqualified
                height: mosaic.side // qmllint disable unqualified
                reduceMotion: mosaic.reduceMotion // qmllint disable unqualified
                textColor: mosaic.textColor // qmllint disable unqualified
            }
        }
    }
}
