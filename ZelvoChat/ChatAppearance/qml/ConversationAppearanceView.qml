pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// « Apparence de la conversation »: a preview of two bubbles over the wallpaper, the palette
// button, the three colour rows, « Fond » with « Choisir une image… », the transparency, « Fond par
// défaut » and the grid of presets. What it shows is what the conversation's record holds.
Pane {
    id: page

    required property ConversationAppearanceModel model
    // In the side panel: « Retour » to the settings; elsewhere « Fermer ».
    property bool inPanel: true
    signal goBack()

    padding: Theme.spacingSection
    background: Rectangle { color: Theme.window }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingRoomy

        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "appearanceBack"
                visible: page.inPanel
                icon.source: "qrc:/zelvochat/icons/chevron-left.svg"
                Accessible.name: "Retour"
                ToolTip.text: "Retour"
                ToolTip.visible: hovered
                onClicked: page.goBack()
            }
            Label {
                text: "Apparence de la conversation"
                font.pixelSize: Theme.fontBody
                font.bold: true
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                visible: !page.inPanel
                icon.source: "qrc:/zelvochat/icons/xmark.svg"
                Accessible.name: "Fermer"
                ToolTip.text: "Fermer"
                ToolTip.visible: hovered
                onClicked: page.goBack()
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            ColumnLayout {
                width: scroll.availableWidth - 4
                spacing: Theme.spacingLarge

                // The preview: a received and a sent bubble over the wallpaper.
                Rectangle {
                    objectName: "appearancePreview"
                    Layout.fillWidth: true
                    implicitHeight: samples.implicitHeight + 20
                    radius: Theme.radius
                    clip: true
                    color: Theme.alpha(Theme.windowText, 0.06)
                    Accessible.ignored: true
                    ChatWallpaperView {
                        objectName: "previewWallpaper"
                        anchors.fill: parent
                        wallpaper: page.model.wallpaper
                    }
                    ColumnLayout {
                        id: samples
                        anchors.fill: parent
                        anchors.margins: Theme.spacingMedium
                        spacing: Theme.spacingCompact
                        Repeater {
                            model: 2
                            Rectangle {
                                id: sample
                                required property int index
                                readonly property bool sent: index === 1
                                Layout.alignment: sent ? Qt.AlignRight : Qt.AlignLeft
                                implicitWidth: sampleText.implicitWidth + 24
                                implicitHeight: sampleText.implicitHeight + 12
                                radius: height / 2
                                color: sent ? page.model.outgoingFill : page.model.incomingFill
                                Label {
                                    id: sampleText
                                    objectName: sample.sent ? "sampleOutgoing" : "sampleIncoming"
                                    anchors.centerIn: parent
                                    text: sample.sent ? "Message envoyé" : "Message reçu"
                                    color: sample.sent ? page.model.outgoingText : page.model.incomingText
                                }
                            }
                        }
                    }
                }

                Button {
                    objectName: "paletteButton"
                    text: page.model.paletteText
                    icon.source: "qrc:/zelvochat/icons/arrow-counterclockwise.svg"
                    enabled: page.model.canResetPalette
                    onClicked: page.model.resetPalette()
                }

                Repeater {
                    model: page.model.colorRows
                    RowLayout {
                        id: colorRow
                        required property appearanceColorRow modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 9
                        Button {
                            objectName: "colorWell"
                            implicitWidth: 34
                            implicitHeight: 22
                            Accessible.name: colorRow.modelData.title
                            background: Rectangle {
                                radius: 4
                                color: colorRow.modelData.color
                                border.color: Theme.alpha(Theme.windowText, 0.2)
                            }
                            onClicked: {
                                colours.row = colorRow.index
                                colours.title = colorRow.modelData.title
                                colours.selectedColor = colorRow.modelData.color
                                colours.open()
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: colorRow.modelData.title
                        }
                        ToolButton {
                            objectName: "colorReset"
                            icon.source: "qrc:/zelvochat/icons/arrow-counterclockwise.svg"
                            enabled: colorRow.modelData.canReset
                            Accessible.name: colorRow.modelData.resetLabel
                            ToolTip.text: "Rétablir la couleur du fond ou de l’app"
                            ToolTip.visible: hovered
                            onClicked: page.model.resetColor(colorRow.index)
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Theme.alpha(Theme.windowText, 0.12)
                }

                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        text: "Fond"
                        font.pixelSize: Theme.fontBody
                        font.bold: true
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "chooseImageButton"
                        text: "Choisir une image…"
                        icon.source: "qrc:/zelvochat/icons/photo.svg"
                        enabled: !page.model.loading
                        onClicked: page.model.chooseImage()
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 5
                    Label {
                        text: "Transparence du fond"
                        font.pixelSize: Theme.fontSmall
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Slider {
                            objectName: "transparencySlider"
                            Layout.fillWidth: true
                            from: 0
                            to: 0.5
                            stepSize: 0.05
                            snapMode: Slider.SnapAlways
                            value: page.model.transparency
                            Accessible.name: "Transparence du fond"
                            onMoved: page.model.setTransparency(value)
                        }
                        Label {
                            objectName: "transparencyValue"
                            text: page.model.transparencyText
                            font.family: "monospace"
                            opacity: 0.7
                        }
                        ToolButton {
                            objectName: "transparencyReset"
                            icon.source: "qrc:/zelvochat/icons/arrow-counterclockwise.svg"
                            enabled: page.model.canResetTransparency
                            Accessible.name: "Rétablir la transparence par défaut"
                            ToolTip.text: "Rétablir la transparence par défaut"
                            ToolTip.visible: hovered
                            onClicked: page.model.resetTransparency()
                        }
                    }
                }

                Button {
                    objectName: "defaultWallpaperButton"
                    text: "Fond par défaut"
                    enabled: page.model.canUseDefault
                    onClicked: page.model.useDefault()
                }

                Label {
                    objectName: "appearanceError"
                    Layout.fillWidth: true
                    visible: page.model.error !== ""
                    text: page.model.error
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontCaption
                    color: Theme.error
                }

                // Columns of at least 128 points, 12 apart, each tile a square.
                Grid {
                    id: grid
                    readonly property int cells: Math.max(1, Math.floor((width + 12) / 140))
                    readonly property real cell: (width - (cells - 1) * 12) / cells
                    Layout.fillWidth: true
                    columns: grid.cells
                    columnSpacing: Theme.spacingLarge
                    rowSpacing: Theme.spacingLarge
                    Repeater {
                        model: page.model.tiles
                        ItemDelegate {
                            id: tile
                            required property appearanceTile modelData
                            required property int index
                            objectName: "appearanceTile"
                            text: tile.modelData.name
                            width: grid.cell
                            height: grid.cell
                            enabled: !page.model.loading
                            padding: 0
                            Accessible.name: tile.modelData.name
                            Accessible.selected: tile.modelData.selected
                            onClicked: page.model.chooseTile(tile.index)
                            background: Rectangle {
                                radius: Theme.radiusSmall
                                clip: true
                                color: Theme.window
                                // The preset as the conversation would show it: its pattern, its
                                // tile, or its photo's thumbnail.
                                ChatWallpaperBackground {
                                    objectName: "tileWallpaper"
                                    anchors.fill: parent
                                    wallpaper: tile.modelData.wallpaper
                                    visible: tile.modelData.wallpaper.shown
                                }
                            }
                            contentItem: Label {
                                text: tile.modelData.name
                                font.pixelSize: Theme.fontCaption
                                color: tile.modelData.ink
                                style: Text.Outline
                                styleColor: tile.modelData.shade
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                wrapMode: Text.Wrap
                            }
                            Row {
                                visible: tile.modelData.swatches
                                anchors.left: parent.left
                                anchors.bottom: parent.bottom
                                anchors.margins: Theme.spacingCompact
                                spacing: Theme.spacingTiny
                                Repeater {
                                    model: [tile.modelData.incoming, tile.modelData.outgoing]
                                    Label {
                                        id: swatch
                                        required property color modelData
                                        padding: 3
                                        text: "Aa"
                                        font.bold: true
                                        font.pixelSize: Theme.fontCaption
                                        color: tile.modelData.text
                                        background: Rectangle {
                                            radius: height / 2
                                            color: swatch.modelData
                                        }
                                    }
                                }
                            }
                            // The current wallpaper: a white check on the accent.
                            Rectangle {
                                objectName: "tileSelected"
                                visible: tile.modelData.selected
                                anchors.right: parent.right
                                anchors.top: parent.top
                                anchors.margins: 7
                                width: 20
                                height: 20
                                radius: 10
                                color: Theme.accent
                                IconImage {
                                    anchors.centerIn: parent
                                    source: "qrc:/zelvochat/icons/checkmark.svg"
                                    sourceSize.width: 12
                                    sourceSize.height: 12
                                    color: Theme.onFill
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    ColorDialog {
        id: colours
        objectName: "appearanceColorDialog"
        property int row: 0
        onAccepted: page.model.pickColor(row, selectedColor)
    }

    FileDialog {
        id: images
        objectName: "appearanceImageDialog"
        title: "Choisir une image…"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Images (*.jpg *.jpeg *.png *.heic *.webp *.gif *.bmp)"]
        onAccepted: page.model.importImage(selectedFile)
    }

    Connections {
        target: page.model
        function onImageDialogWanted() { images.open() }
    }
}
