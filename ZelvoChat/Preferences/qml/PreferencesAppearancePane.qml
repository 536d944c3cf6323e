import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// "Apparence": the theme of the windows, and for the light or the dark palette the colour of my
// bubbles and of their text and the application's icon.
PreferencesPane {
    id: pane

    readonly property AppearancePreferences appearance: pane.preferences.appearance
    readonly property AppIconSettings appIcon: pane.appearance.appIcon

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
        // « Icône de l’application »: the current icon of the edited mode; opens the gallery.
        ItemDelegate {
            objectName: "appIconRow"
            visible: pane.appIcon.available
            width: 360
            Accessible.name: "Icône de l’application, " + pane.appIcon.currentName
            onClicked: pane.appIcon.openGallery()
            contentItem: Row {
                spacing: Theme.spacingMedium
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Icône de l’application"
                }
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 27
                    height: 27
                    sourceSize.width: 54
                    sourceSize.height: 54
                    source: pane.appIcon.currentPreview
                    Accessible.ignored: true
                }
                Label {
                    objectName: "appIconCurrentName"
                    anchors.verticalCenter: parent.verticalCenter
                    text: pane.appIcon.currentName
                    opacity: 0.7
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

    // The chooser says when the gallery and its alert show; a popup closed by Escape tells it back.
    Connections {
        target: pane.appIcon
        function onChanged() {
            if (pane.appIcon.galleryShown)
                gallery.open()
            else
                gallery.close()
            if (pane.appIcon.showError)
                iconError.open()
            else
                iconError.close()
        }
    }

    Dialog {
        id: gallery
        objectName: "appIconGallery"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(540, pane.width)
        height: 560
        padding: Theme.spacing
        closePolicy: Popup.CloseOnEscape
        onClosed: pane.appIcon.closeGallery()
        header: RowLayout {
            spacing: Theme.spacingMedium
            Label {
                Layout.leftMargin: Theme.spacing
                Layout.fillWidth: true
                text: "Icône de l’application"
                font.weight: Font.DemiBold
            }
            Button {
                objectName: "appIconGalleryDone"
                Layout.rightMargin: Theme.spacing
                Layout.topMargin: Theme.spacingMedium
                text: "Terminé"
                onClicked: pane.appIcon.closeGallery()
            }
        }

        ScrollView {
            anchors.fill: parent
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth
            Column {
                width: parent.width
                spacing: Theme.spacingSection
                Column {
                    width: parent.width
                    spacing: Theme.spacingLarge
                    CheckBox {
                        objectName: "appIconLinked"
                        text: "Même icône dans les deux modes"
                        checked: pane.appIcon.linked
                        onToggled: pane.appIcon.setLinked(checked)
                    }
                    MenuSeparator {
                        width: parent.width
                    }
                    Label {
                        objectName: "appIconHeading"
                        text: pane.appIcon.heading
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                    }
                    Label {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: "Quand ZelvoChat est fermé, le lanceur du bureau garde l’icône de l’application installée."
                        font.pixelSize: Theme.fontCaption
                        opacity: 0.7
                    }
                }
                Repeater {
                    model: pane.appIcon.families
                    Column {
                        id: family
                        required property appIconRow modelData
                        width: parent.width
                        spacing: Theme.spacingCompact
                        Label {
                            text: family.modelData.name
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.Heading
                        }
                        Flow {
                            width: parent.width
                            spacing: Theme.spacing
                            Repeater {
                                model: family.modelData.icons
                                AbstractButton {
                                    id: tile
                                    required property appIconTile modelData
                                    objectName: "appIconTile-" + tile.modelData.id
                                    width: 86
                                    height: 112
                                    enabled: !tile.modelData.selected && !pane.appIcon.applying // qmllint disable unqualified
                                    checkable: false
                                    Accessible.name: tile.modelData.name
                                    Accessible.selected: tile.modelData.selected
                                    onClicked: pane.appIcon.select(tile.modelData.id) // qmllint disable unqualified
                                    background: Rectangle {
                                        radius: Theme.radiusLarge
                                        color: tile.modelData.selected ? Qt.alpha(Theme.accent, 0.12) : "transparent"
                                    }
                                    contentItem: Column {
                                        spacing: 3
                                        padding: Theme.spacingCompact
                                        Image {
                                            anchors.horizontalCenter: parent.horizontalCenter
                                            width: 62
                                            height: 62
                                            sourceSize.width: 124
                                            sourceSize.height: 124
                                            source: tile.modelData.preview
                                            Accessible.ignored: true
                                            IconImage {
                                                visible: tile.modelData.selected
                                                anchors.right: parent.right
                                                anchors.bottom: parent.bottom
                                                width: 18
                                                height: 18
                                                sourceSize.width: 18
                                                sourceSize.height: 18
                                                source: "qrc:/zelvochat/icons/checkmark.svg"
                                                color: Theme.accent
                                                Accessible.ignored: true
                                            }
                                        }
                                        Label {
                                            width: 74
                                            horizontalAlignment: Text.AlignHCenter
                                            wrapMode: Text.WordWrap
                                            maximumLineCount: 2
                                            elide: Text.ElideRight
                                            text: tile.modelData.name
                                            font.pixelSize: Theme.fontCaption
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Dialog {
        id: iconError
        objectName: "appIconError"
        title: "Impossible de changer l’icône"
        modal: true
        anchors.centerIn: Overlay.overlay
        closePolicy: Popup.CloseOnEscape
        onClosed: pane.appIcon.dismissError()
        Button {
            objectName: "appIconErrorOk"
            text: "OK"
            onClicked: pane.appIcon.dismissError()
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
