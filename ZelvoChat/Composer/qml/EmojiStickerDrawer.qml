import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The drawer of the emoji button: « Émojis », typed into the field at its caret, and
// « Autocollants », each sent at once when clicked or dragged onto a message of the transcript.
Popup {
    id: popup

    property ComposerMediaDrawer drawer: null
    // The message field's text area, where an emoji goes.
    property Item textArea: null

    readonly property bool stickerTab: drawer !== null && drawer.stickerTab

    objectName: "emojiDrawer"
    visible: drawer !== null && drawer.open
    padding: Theme.spacingRoomy
    // Pushed inside the window whatever the button's place: a narrow window keeps it whole.
    margins: Theme.spacing
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    onClosed: if (drawer) drawer.close()

    ColumnLayout {
        spacing: Theme.spacingMedium

        TabBar {
            id: tabs
            objectName: "drawerTabs"
            Accessible.name: "Contenu"
            currentIndex: popup.stickerTab ? 1 : 0
            TabButton {
                objectName: "emojiTab"
                text: "Émojis"
                width: implicitWidth
                onClicked: popup.drawer.stickerTab = false
            }
            TabButton {
                objectName: "stickerTab"
                text: "Autocollants"
                width: implicitWidth
                onClicked: popup.drawer.stickerTab = true
            }
        }

        GridView {
            id: emojiGrid
            objectName: "emojiGrid"
            visible: !popup.stickerTab
            Layout.preferredWidth: 410
            Layout.preferredHeight: popup.drawer ? popup.drawer.gridHeight : 0
            clip: true
            cellWidth: 46
            cellHeight: 46
            model: popup.drawer ? popup.drawer.emojis : []
            ScrollBar.vertical: ScrollBar {}
            delegate: AbstractButton {
                id: emojiCell
                required property int index
                required property string modelData
                objectName: "emojiCell"
                width: 42
                height: 42
                focusPolicy: Qt.NoFocus
                text: modelData
                Accessible.name: modelData
                contentItem: Text {
                    text: emojiCell.modelData
                    font.pixelSize: 27
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: Theme.radiusSmall
                    color: emojiCell.hovered ? Theme.alpha(Theme.neutral, 0.15) : "transparent"
                }
                // Qt 6.4's linter reads the popup's id as unknown inside the delegate; it resolves at run time.
                onClicked: popup.drawer.chooseEmoji(index, popup.textArea) // qmllint disable unqualified
            }
        }

        GridView {
            id: stickerGrid
            objectName: "stickerGrid"
            visible: popup.stickerTab
            enabled: popup.drawer !== null && popup.drawer.stickersEnabled
            opacity: enabled ? 1 : 0.45
            Layout.preferredWidth: 410
            Layout.preferredHeight: popup.drawer ? popup.drawer.gridHeight : 0
            clip: true
            topMargin: Theme.spacingSmall
            bottomMargin: Theme.spacingSmall
            cellWidth: (410 - 4) / 4
            cellHeight: 95
            model: popup.drawer ? popup.drawer.stickers : []
            ScrollBar.vertical: ScrollBar {}
            delegate: StickerDrawerCell {
                // Qt 6.4's linter reads the popup's id as unknown inside the delegate; it resolves at run time.
                dragType: popup.drawer.dragType // qmllint disable unqualified
                width: stickerGrid.cellWidth - 5 // qmllint disable unqualified
                onChosen: index => popup.drawer.chooseSticker(index) // qmllint disable unqualified
            }
        }
    }
}
