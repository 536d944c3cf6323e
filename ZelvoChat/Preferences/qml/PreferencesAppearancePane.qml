import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import ZelvoChat

// "Apparence": the theme of the windows, and for the light or the dark palette the colour of my
// bubbles and of their text.
PreferencesPane {
    id: pane

    readonly property AppearancePreferences appearance: pane.preferences.appearance

    PreferencesSection {
        Label { text: "Mode d’apparence" }
        ComboBox {
            id: theme
            objectName: "appearanceTheme"
            implicitWidth: 260
            model: pane.appearance.themeTitles
            currentIndex: pane.appearance.themeIndex
            onActivated: index => pane.appearance.themeIndex = index
            delegate: ItemDelegate {
                required property int index
                required property string modelData
                objectName: "appearanceThemeChoice-" + index
                width: theme.width // qmllint disable unqualified
                text: modelData
                highlighted: theme.highlightedIndex === index // qmllint disable unqualified
            }
        }
    }
    PreferencesSection {
        // "Palette à personnaliser", as two segments.
        Row {
            Accessible.name: "Palette à personnaliser"
            Repeater {
                model: pane.appearance.paletteTitles
                Button {
                    required property int index
                    required property string modelData
                    objectName: "paletteMode-" + index
                    text: modelData
                    highlighted: pane.appearance.paletteIndex === index // qmllint disable unqualified
                    onClicked: pane.appearance.paletteIndex = index // qmllint disable unqualified
                }
            }
        }
        Row {
            spacing: Theme.spacingMedium
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "Couleur de mes bulles"
            }
            Button {
                objectName: "bubbleFillButton"
                implicitWidth: 44
                Accessible.name: "Couleur de mes bulles"
                background: Rectangle {
                    radius: Theme.radiusSmall
                    color: pane.appearance.fill
                    border.color: Theme.windowText
                }
                onClicked: {
                    colors.editsInk = false
                    colors.selectedColor = pane.appearance.fill
                    colors.open()
                }
            }
        }
        Row {
            spacing: Theme.spacingMedium
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "Couleur du texte des messages"
            }
            Button {
                objectName: "bubbleInkButton"
                implicitWidth: 44
                Accessible.name: "Couleur du texte des messages"
                background: Rectangle {
                    radius: Theme.radiusSmall
                    color: pane.appearance.ink
                    border.color: Theme.windowText
                }
                onClicked: {
                    colors.editsInk = true
                    colors.selectedColor = pane.appearance.ink
                    colors.open()
                }
            }
        }
        Button {
            objectName: "paletteReset"
            text: "Rétablir les couleurs par défaut"
            enabled: pane.appearance.canReset
            onClicked: pane.appearance.reset()
        }
    }

    ColorDialog {
        id: colors
        objectName: "bubbleColorDialog"
        property bool editsInk: false
        title: editsInk ? "Couleur du texte des messages" : "Couleur de mes bulles"
        onAccepted: {
            if (editsInk)
                pane.appearance.pickInk(selectedColor)
            else
                pane.appearance.pickFill(selectedColor)
        }
    }
}
