import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The editor of a placed sticker: a miniature of the message with the sticker where it sits
// (dragged to move it), its size and its turn; « Valider » sends the new place.
Dialog {
    id: sheet

    property StickerPlacementEditor editor: null

    objectName: "stickerEditor"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 400
    padding: Theme.spacingSection
    closePolicy: Popup.CloseOnEscape
    onClosed: editor = null

    Connections {
        target: sheet.editor
        function onClosed() { sheet.close() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingRoomy

        Label {
            text: sheet.editor ? sheet.editor.title : ""
            font.bold: true
            font.pixelSize: Theme.fontLarge
        }

        Item {
            id: area
            Layout.fillWidth: true
            Layout.preferredHeight: 224
            Accessible.name: sheet.editor ? sheet.editor.previewName : ""
            readonly property real innerWidth: width - 40
            readonly property real innerHeight: height - 40
            readonly property real scale: Math.min(Math.min(innerWidth, innerHeight) / 384, 1)

            Rectangle {
                id: miniature
                objectName: "stickerMiniature"
                width: area.innerWidth * area.scale
                height: area.innerHeight * area.scale
                anchors.centerIn: parent
                radius: 14 * area.scale
                color: Theme.alpha(Theme.neutral, 0.15)

                Label {
                    x: 12 * area.scale
                    y: 12 * area.scale
                    width: parent.width - 24 * area.scale
                    text: sheet.editor ? sheet.editor.targetText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 6
                    elide: Text.ElideRight
                    font.pixelSize: Math.max(1, 16 * area.scale)
                }
                Image {
                    readonly property real side: sheet.editor ? sheet.editor.size * area.scale : 0
                    x: sheet.editor ? sheet.editor.x * miniature.width / 1000 - side / 2 : 0
                    y: sheet.editor ? sheet.editor.y * miniature.height / 1000 - side / 2 : 0
                    width: side
                    height: side
                    rotation: sheet.editor ? sheet.editor.rotation : 0
                    source: sheet.editor ? sheet.editor.source : ""
                    sourceSize.width: 512
                    sourceSize.height: 512
                    fillMode: Image.PreserveAspectFit
                }
                MouseArea {
                    objectName: "stickerMiniatureDrag"
                    anchors.fill: parent
                    enabled: sheet.editor !== null && sheet.editor.hasTarget
                    onPressed: mouse => sheet.editor.dragTo(mouse.x, mouse.y, miniature.width, miniature.height)
                    onPositionChanged: mouse => sheet.editor.dragTo(mouse.x, mouse.y, miniature.width, miniature.height)
                }
            }
        }

        RowLayout {
            Label {
                text: "Taille"
                Accessible.ignored: true
            }
            Slider {
                objectName: "stickerSize"
                Layout.fillWidth: true
                enabled: sheet.editor !== null && !sheet.editor.saving
                from: sheet.editor ? sheet.editor.minimumSize : 32
                to: sheet.editor ? sheet.editor.maximumSize : 384
                stepSize: 1
                value: sheet.editor ? sheet.editor.size : 64
                Accessible.name: "Taille de l’autocollant"
                onMoved: sheet.editor.setSize(value)
            }
        }
        RowLayout {
            Label {
                text: "Rotation"
                Accessible.ignored: true
            }
            Slider {
                objectName: "stickerRotation"
                Layout.fillWidth: true
                enabled: sheet.editor !== null && !sheet.editor.saving
                from: -180
                to: 180
                stepSize: 1
                value: sheet.editor ? sheet.editor.rotation : 0
                Accessible.name: "Rotation de l’autocollant"
                Accessible.description: sheet.editor ? sheet.editor.rotationText : ""
                onMoved: sheet.editor.setRotation(value)
            }
        }
        Label {
            objectName: "stickerEditorError"
            visible: text.length > 0
            Layout.fillWidth: true
            text: sheet.editor ? sheet.editor.error : ""
            wrapMode: Text.Wrap
            color: Theme.error
            font.pixelSize: Theme.fontSmall
        }
        RowLayout {
            Button {
                objectName: "stickerEditorCancel"
                text: "Annuler"
                enabled: sheet.editor !== null && !sheet.editor.saving
                onClicked: sheet.editor.cancel()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "stickerEditorSave"
                text: "Valider"
                highlighted: true
                enabled: sheet.editor !== null && sheet.editor.canSave
                onClicked: sheet.editor.save()
            }
        }
    }
}
