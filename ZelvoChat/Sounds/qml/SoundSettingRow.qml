pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// One sound slot: its title, the listen button, the sound menu and the volume with its slider.
// The row model decides every text and what is enabled; the view only shows and forwards.
ColumnLayout {
    id: row

    required property SoundSettingRowModel slot
    property bool connected: true

    spacing: Theme.spacingSmall
    enabled: row.connected && !row.slot.saving

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingWide
        Label {
            Layout.fillWidth: true
            text: row.slot.title
            elide: Text.ElideRight
        }
        RowLayout {
            spacing: 7
            Button {
                objectName: "play-" + row.slot.key
                implicitWidth: 34
                implicitHeight: 34
                enabled: row.slot.canPlay
                icon.source: row.slot.playing ? "qrc:/zelvochat/icons/pause-fill.svg"
                                               : "qrc:/zelvochat/icons/play-fill.svg"
                display: AbstractButton.IconOnly
                text: row.slot.playText
                ToolTip.visible: hovered
                ToolTip.text: row.slot.playText
                Accessible.name: row.slot.playText + " — " + row.slot.title
                onClicked: row.slot.togglePreview()
            }
            ComboBox {
                id: menu
                objectName: "menu-" + row.slot.key
                Layout.minimumWidth: 100
                Layout.preferredWidth: 210
                model: row.slot.menuTitles
                currentIndex: row.slot.currentIndex
                // A sound still to download carries the download symbol.
                delegate: ItemDelegate {
                    id: entry
                    required property int index
                    required property string modelData
                    width: menu.width
                    text: entry.modelData
                    highlighted: menu.highlightedIndex === entry.index
                    icon.source: row.slot.menuDownloads[entry.index] ? "qrc:/zelvochat/icons/arrow-down-circle.svg" : ""
                }
                Accessible.name: row.slot.title
                onActivated: index => {
                    row.slot.choose(index)
                    // The menu shows what is stored, also after "ton propre riddim…".
                    menu.currentIndex = Qt.binding(() => row.slot.currentIndex)
                }
            }
            Button {
                id: volumeButton
                objectName: "volume-" + row.slot.key
                implicitWidth: 34
                implicitHeight: 34
                display: AbstractButton.IconOnly
                icon.source: row.slot.volume === 0 ? "qrc:/zelvochat/icons/speaker-slash.svg" : "qrc:/zelvochat/icons/speaker-wave.svg"
                text: row.slot.volumeText
                ToolTip.visible: hovered
                ToolTip.text: row.slot.volumeText
                Accessible.name: "Régler le volume — " + row.slot.title
                onClicked: volumePopup.open()
            }
        }
    }
    Label {
        visible: row.slot.error !== "" && !volumePopup.visible
        text: row.slot.error
        color: Theme.error
        font.pixelSize: Theme.fontSmall
    }

    Popup {
        id: volumePopup
        objectName: "volumePopup-" + row.slot.key
        y: volumeButton.y + volumeButton.height
        x: row.width - width
        padding: Theme.spacingLarge
        contentItem: ColumnLayout {
            spacing: 9
            width: 230
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: "Volume"
                }
                Label {
                    text: row.slot.volume + " %"
                    opacity: 0.7
                }
            }
            RowLayout {
                spacing: Theme.spacingMedium
                Slider {
                    objectName: "slider-" + row.slot.key
                    from: 0
                    to: 100
                    stepSize: 1
                    value: row.slot.volume
                    Accessible.name: "Volume — " + row.slot.title
                    onMoved: row.slot.moveVolume(Math.round(value))
                }
                Button {
                    objectName: "saveVolume-" + row.slot.key
                    text: "Enregistrer"
                    enabled: row.slot.canSaveVolume
                    onClicked: row.slot.saveVolume()
                }
            }
            Label {
                visible: row.slot.error !== ""
                text: row.slot.error
                color: Theme.error
                font.pixelSize: Theme.fontSmall
            }
        }
    }
}
