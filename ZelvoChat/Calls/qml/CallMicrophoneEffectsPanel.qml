pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The content of the microphone-effects window: the microphone's state, the six voice effects in
// two rows of three and the intensity of the chosen one. Usable only during a call.
Pane {
    id: panel

    required property MicrophoneEffectsPanelModel model

    objectName: "call.microphoneEffects"
    padding: Theme.spacingSection
    implicitWidth: 410
    palette.windowText: Theme.windowText

    ColumnLayout {
        anchors.fill: parent
        spacing: 17

        // The status line.
        RowLayout {
            objectName: "call.microphoneEffects.status"
            spacing: Theme.spacingCompact
            Accessible.role: Accessible.StaticText
            Accessible.name: panel.model.statusText
            Image {
                source: "qrc:/zelvochat/icons/" + panel.model.statusSymbol.replace(/\./g, "-") + ".svg"
                sourceSize.width: 15
                sourceSize.height: 15
                opacity: 0.6
                Accessible.ignored: true
            }
            Label {
                text: panel.model.statusText
                textFormat: Text.PlainText
                opacity: 0.7
                font.pixelSize: Theme.fontSmall
            }
        }

        GridLayout {
            objectName: "call.microphoneEffects.tiles"
            Layout.fillWidth: true
            columns: 3
            columnSpacing: Theme.spacing
            rowSpacing: Theme.spacing

            Repeater {
                model: panel.model.tiles

                delegate: Button {
                    id: tile

                    required property microphoneEffectTile modelData
                    required property int index

                    objectName: "call.microphoneEffects.tile." + tile.index
                    Layout.fillWidth: true
                    // The tiles of a row stand as high as the tallest.
                    Layout.fillHeight: true
                    Layout.minimumWidth: 10
                    Layout.preferredWidth: 10
                    enabled: panel.model.inCall
                    checkable: false
                    text: tile.modelData.title
                    Accessible.name: tile.modelData.title
                    Accessible.description: tile.modelData.subtitle
                    Accessible.checkable: true
                    Accessible.checked: tile.modelData.selected
                    padding: Theme.spacingMedium
                    hoverEnabled: true
                    onClicked: panel.model.choose(tile.index)

                    background: Rectangle {
                        radius: 11
                        color: tile.modelData.selected ? Qt.alpha(Theme.accent, 0.15) : Qt.alpha(Theme.windowText, 0.055)
                        border.width: 1
                        border.color: tile.modelData.selected ? Qt.alpha(Theme.accent, 0.5) : Qt.alpha(Theme.windowText, 0.1)
                    }
                    contentItem: ColumnLayout {
                        spacing: 5
                        opacity: tile.enabled ? 1 : 0.45

                        RowLayout {
                            Layout.fillWidth: true
                            Image {
                                Layout.preferredWidth: 20
                                source: "qrc:/zelvochat/icons/" + tile.modelData.symbol.replace(/\./g, "-") + ".svg"
                                sourceSize.width: 17
                                sourceSize.height: 17
                                fillMode: Image.Pad
                                Accessible.ignored: true
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            // The chosen tile's check, in the accent.
                            Rectangle {
                                visible: tile.modelData.selected
                                implicitWidth: 17
                                implicitHeight: 17
                                radius: 8.5
                                color: Theme.accent
                                Accessible.ignored: true
                                Image {
                                    anchors.centerIn: parent
                                    source: "qrc:/zelvochat/icons/checkmark.svg"
                                    sourceSize.width: 11
                                    sourceSize.height: 11
                                }
                            }
                        }
                        Label {
                            text: tile.modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontBody
                            font.weight: Font.DemiBold
                        }
                        Label {
                            Layout.fillWidth: true
                            text: tile.modelData.subtitle
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            opacity: 0.65
                            font.pixelSize: Theme.fontCaption
                        }
                    }
                    implicitHeight: Math.max(61, implicitContentHeight + topPadding + bottomPadding)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMedium
            enabled: panel.model.intensityEnabled

            Label {
                text: panel.model.intensityLabel
                textFormat: Text.PlainText
            }
            Slider {
                id: intensity

                objectName: "call.microphoneEffects.intensity"
                Layout.fillWidth: true
                from: 0
                to: 1
                stepSize: 0.05
                snapMode: Slider.SnapAlways
                value: panel.model.intensity
                Accessible.name: panel.model.intensityLabel
                onMoved: panel.model.setIntensity(intensity.value)
            }
            Label {
                text: panel.model.intensityText
                textFormat: Text.PlainText
                opacity: 0.65
                // Wide enough for "100 %", so the slider does not move as the figure changes.
                Layout.minimumWidth: 40
                horizontalAlignment: Text.AlignRight
                Accessible.ignored: true
            }
        }
    }
}
