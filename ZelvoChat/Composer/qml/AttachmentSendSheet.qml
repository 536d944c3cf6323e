pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// Shown for as long as it is loaded. The sheet of files about to go into a conversation: a heading with its close button and its
// options, the photos as one preview over a strip of thumbnails or the files as rows, the error
// line, and the caption bar with its emoji palette and its send button.
Item {
    id: host

    // Null for the moment between the model's end and the view's.
    required property AttachmentSendSheetModel sheet

Dialog {
    id: dialog

    readonly property color accent: Theme.accent

    objectName: "attachmentSendSheet"
    parent: Overlay.overlay
    visible: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 24 : 500, 540)
    modal: true
    padding: Theme.spacingWide
    closePolicy: (host.sheet?.closeEnabled ?? false) ? Popup.CloseOnEscape : Popup.NoAutoClose
    onRejected: host.sheet.close()

    Connections {
        target: host.sheet
        function onFileDialogWanted() { picker.open() }
    }

    FileDialog {
        id: picker
        objectName: "attachmentPicker"
        fileMode: FileDialog.OpenFiles
        currentFolder: host.sheet?.chooserFolder ?? ""
        onAccepted: host.sheet.addFiles(selectedFiles)
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.spacingLarge

        RowLayout {
            Layout.fillWidth: true
            RoundButton {
                objectName: "sendSheetClose"
                icon.source: "qrc:/zelvochat/icons/xmark.svg"
                display: AbstractButton.IconOnly
                Accessible.name: "Fermer"
                enabled: (host.sheet?.closeEnabled ?? false)
                onClicked: host.sheet.close()
            }
            Item {
                Layout.fillWidth: true
            }
            Label {
                objectName: "sendSheetTitle"
                text: (host.sheet?.title ?? "")
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            Item {
                Layout.fillWidth: true
            }
            RoundButton {
                objectName: "sendSheetOptions"
                icon.source: "qrc:/zelvochat/icons/ellipsis.svg"
                display: AbstractButton.IconOnly
                Accessible.name: "Options des pièces jointes"
                enabled: (host.sheet?.optionsEnabled ?? false)
                onClicked: optionsMenu.open()
                Menu {
                    id: optionsMenu
                    y: parent.height
                    MenuItem {
                        objectName: "sendSheetAddFiles"
                        text: "Ajouter des fichiers…"
                        icon.source: "qrc:/zelvochat/icons/plus.svg"
                        onTriggered: host.sheet.chooseFiles()
                    }
                    MenuItem {
                        objectName: "sendSheetRemovePhoto"
                        text: "Retirer cette photo"
                        icon.source: "qrc:/zelvochat/icons/trash.svg"
                        visible: (host.sheet?.preview.showsRemovePhoto ?? false)
                        height: visible ? implicitHeight : 0
                        palette.text: Theme.error
                        onTriggered: host.sheet.removeSelectedPhoto()
                    }
                }
            }
        }

        // The photos: the chosen one large, the others in a strip under it.
        ColumnLayout {
            visible: (host.sheet?.showsPhotos ?? false)
            Layout.fillWidth: true
            spacing: 9
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 364
                radius: Theme.radiusLarge
                color: Theme.alpha(Theme.shade, 0.035)
                clip: true
                ToolTip.text: (host.sheet?.preview.name ?? "")
                Accessible.name: (host.sheet?.preview.name ?? "")
                Image {
                    anchors.centerIn: parent
                    source: (host.sheet?.preview.icon ?? "")
                    sourceSize.width: 28
                    sourceSize.height: 28
                    visible: preview.status !== Image.Ready
                }
                Image {
                    id: preview
                    objectName: "sendSheetPreview"
                    anchors.fill: parent
                    source: (host.sheet?.preview.image ?? "")
                    sourceSize.width: 1280
                    sourceSize.height: 1280
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                }
            }
            ListView {
                objectName: "sendSheetStrip"
                visible: (host.sheet?.preview.showsStrip ?? false)
                Layout.fillWidth: true
                Layout.preferredHeight: 52
                orientation: ListView.Horizontal
                spacing: 7
                clip: true
                model: (host.sheet?.rows ?? null)
                delegate: AbstractButton {
                    id: thumbnail
                    required property int index
                    required property string name
                    required property url image
                    required property url symbol
                    required property bool selected
                    width: 61
                    height: 48
                    y: 2
                    Accessible.name: thumbnail.name
                    Accessible.selected: thumbnail.selected
                    onClicked: host.sheet.select(thumbnail.index)
                    contentItem: Rectangle {
                        radius: 7
                        color: Theme.alpha(Theme.shade, 0.035)
                        clip: true
                        Image {
                            anchors.centerIn: parent
                            source: thumbnail.symbol
                            sourceSize.width: 18
                    sourceSize.height: 18
                        }
                        Image {
                            anchors.fill: parent
                            source: thumbnail.image
                            sourceSize.width: 152
                    sourceSize.height: 152
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 7
                            color: "transparent"
                            border.width: thumbnail.selected ? 2 : 0
                            border.color: dialog.accent
                        }
                    }
                }
            }
        }

        // Any other batch: one row per file, with its size and its remove button.
        ListView {
            objectName: "sendSheetList"
            visible: (host.sheet?.showsList ?? false)
            Layout.fillWidth: true
            Layout.preferredHeight: (host.sheet?.listHeight ?? 0)
            spacing: Theme.spacing
            clip: true
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            model: (host.sheet?.rows ?? null)
            delegate: Rectangle {
                id: fileRow
                required property int index
                required property string name
                required property string size
                required property url symbol
                required property url image
                required property string removeName
                width: ListView.view.width
                height: 61
                radius: 9
                color: Theme.alpha(Theme.shade, 0.035)
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.spacing
                    spacing: Theme.spacingLarge
                    Rectangle {
                        Layout.preferredWidth: 48
                        Layout.preferredHeight: 44
                        radius: Theme.radiusSmall
                        color: Theme.alpha(Theme.accent, 0.09)
                        clip: true
                        Accessible.ignored: true
                        Image {
                            anchors.centerIn: parent
                            source: fileRow.symbol
                            sourceSize.width: 18
                    sourceSize.height: 18
                        }
                        Image {
                            anchors.fill: parent
                            source: fileRow.image
                            sourceSize.width: 120
                    sourceSize.height: 120
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Label {
                            Layout.fillWidth: true
                            text: fileRow.name
                            font.weight: Font.Medium
                            elide: Text.ElideMiddle
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                        }
                        Label {
                            text: fileRow.size
                            font.pixelSize: Theme.fontCaption
                            opacity: 0.6
                        }
                    }
                    ToolButton {
                        objectName: "sendSheetRemove"
                        icon.source: "qrc:/zelvochat/icons/xmark.svg"
                        display: AbstractButton.IconOnly
                        Accessible.name: fileRow.removeName
                        enabled: (host.sheet?.removeEnabled ?? false)
                        onClicked: host.sheet.remove(fileRow.index)
                    }
                }
            }
        }

        Button {
            objectName: "sendSheetAddFilesButton"
            visible: (host.sheet?.showsEmpty ?? false)
            Layout.fillWidth: true
            Layout.minimumHeight: 106
            text: "Ajouter des fichiers…"
            icon.source: "qrc:/zelvochat/icons/plus.svg"
            enabled: (host.sheet?.addEnabled ?? false)
            onClicked: host.sheet.chooseFiles()
        }

        Label {
            objectName: "sendSheetError"
            visible: (host.sheet?.showsError ?? false)
            Layout.fillWidth: true
            text: (host.sheet?.error ?? "")
            color: Theme.error
            font.pixelSize: Theme.fontCaption
            wrapMode: Text.Wrap
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: captionRow.implicitHeight + 10
            radius: 17
            color: Theme.alpha(Theme.shade, 0.065)
            RowLayout {
                id: captionRow
                anchors.fill: parent
                anchors.margins: 5
                spacing: Theme.spacing
                TextArea {
                    objectName: "sendSheetCaption"
                    Layout.fillWidth: true
                    Layout.maximumHeight: 4 * font.pixelSize * 1.4 + topPadding + bottomPadding
                    leftPadding: Theme.spacing
                    placeholderText: "Ajouter une légende…"
                    wrapMode: TextEdit.Wrap
                    background: null
                    enabled: (host.sheet?.captionEnabled ?? false)
                    text: (host.sheet?.caption.text ?? "")
                    onTextChanged: {
                        if (host.sheet)
                            host.sheet.caption.text = text;
                    }
                    Keys.onReturnPressed: event => {
                        if (event.modifiers & Qt.ShiftModifier) {
                            event.accepted = false;
                        } else {
                            host.sheet.startSending();
                        }
                    }
                }
                ToolButton {
                    id: emojiButton
                    objectName: "sendSheetEmoji"
                    icon.source: "qrc:/zelvochat/icons/face-smiling.svg"
                    display: AbstractButton.IconOnly
                    Accessible.name: "Ajouter un emoji"
                    ToolTip.text: "Ajouter un emoji"
                    ToolTip.visible: hovered
                    enabled: (host.sheet?.captionEnabled ?? false)
                    onClicked: emojiPopup.visible ? emojiPopup.close() : emojiPopup.open()
                    Popup {
                        id: emojiPopup
                        y: -height - 4
                        width: 255
                        height: 204
                        padding: Theme.spacingMedium
                        GridView {
                            anchors.fill: parent
                            clip: true
                            cellWidth: 37
                            cellHeight: 37
                            model: (host.sheet?.caption.emojis ?? [])
                            delegate: AbstractButton {
                                id: emoji
                                required property string modelData
                                width: 33
                                height: 33
                                contentItem: Text {
                                    text: emoji.modelData
                                    font.pixelSize: Theme.fontHeadline
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                }
                                onClicked: {
                                    host.sheet.caption.appendEmoji(emoji.modelData);
                                    emojiPopup.close();
                                }
                            }
                        }
                    }
                }
                ToolButton {
                    objectName: "sendSheetSend"
                    icon.source: "qrc:/zelvochat/icons/paperplane-fill.svg"
                    display: AbstractButton.IconOnly
                    Accessible.name: (host.sheet?.sendAccessibleName ?? "")
                    ToolTip.text: "Envoyer"
                    ToolTip.visible: hovered
                    enabled: (host.sheet?.sendEnabled ?? false)
                    opacity: (host.sheet?.sendBusy ?? false) ? 0.5 : 1
                    onClicked: host.sheet.startSending()
                }
            }
        }
    }
}
}
