import QtQuick
import QtQuick.Controls
import ZelvoChat

// The pane of a direct conversation: the full-height transcript under a header that floats over
// its top, the status lines, and the field that sends on Return.
Item {
    id: view

    required property DirectPaneModel model
    // The header's wizz button; none where the pane shows without one.
    property WizzButtonModel wizz: null
    readonly property TranscriptPaneModel content: model.content
    // 10 + 36 + 10: the height the header covers at the top of the transcript.
    readonly property real headerHeight: 56

    Item {
        id: transcriptArea
        visible: view.model.open
        anchors.top: parent.top
        anchors.bottom: composer.top
        anchors.bottomMargin: 6
        anchors.left: parent.left
        anchors.right: parent.right
        clip: true

        Column {
            id: status
            objectName: "transcriptStatus"
            y: view.content.statusShown ? view.headerHeight : 0
            width: parent.width
            Label {
                visible: view.content.showsPollingError
                leftPadding: 12
                rightPadding: 12
                topPadding: 6
                bottomPadding: 6
                width: parent.width
                wrapMode: Text.Wrap
                text: view.content.pollingError
                textFormat: Text.PlainText
                color: "#c5221f"
                font.pixelSize: 12
            }
            Label {
                visible: view.content.showsUnreadable
                padding: 10
                width: parent.width
                text: view.content.unreadableText
                textFormat: Text.PlainText
                font.pixelSize: 12
            }
        }

        ListView {
            id: transcript
            objectName: "transcript"
            anchors.fill: parent
            anchors.topMargin: view.content.statusShown ? view.headerHeight + status.height : 0
            topMargin: view.content.statusShown ? 0 : view.headerHeight + 20
            bottomMargin: 0
            model: view.content.rows
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            activeFocusOnTab: true
            delegate: TranscriptRow {
                onQuoteClicked: row => view.content.openQuote(row)
            }
            footer: Item {
                objectName: "transcriptEnd"
                width: ListView.view ? ListView.view.width : 0
                // Qt 6.4's linter reads the pane's id as unknown inside the list's footer; it resolves
                // at run time.
                height: view.content.endMarkerHeight // qmllint disable unqualified
            }
            ScrollBar.vertical: ScrollBar {
                objectName: "transcriptScrollBar"
                onPressedChanged: if (pressed) viewport.userScrolled()
            }
            TapHandler {
                onTapped: transcript.forceActiveFocus()
            }
        }

        MessageViewport {
            id: viewport
            view: transcript
            pane: view.content
            topInset: view.content.statusShown ? 0 : view.headerHeight
        }

        BusyIndicator {
            anchors.centerIn: parent
            visible: view.content.loading
            running: visible
        }
        Label {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: view.content.loading ? 40 : 0
            text: view.content.placeholder
            opacity: 0.7
        }
    }

    Rectangle {
        id: header
        objectName: "conversationHeader"
        visible: view.model.open
        anchors.left: parent.left
        anchors.right: parent.right
        height: view.headerHeight
        color: Qt.rgba(view.palette.window.r, view.palette.window.g, view.palette.window.b, 0.88)
        // The avatar and the title both open the conversation's settings.
        Row {
            anchors.left: parent.left
            anchors.right: wizzButton.visible ? wizzButton.left : parent.right
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            spacing: 11
            AbstractButton {
                id: avatar
                objectName: "conversationAvatar"
                width: 36
                height: 36
                Accessible.name: "Réglages de la conversation"
                ToolTip.visible: hovered
                ToolTip.text: "Réglages de la conversation"
                onClicked: view.model.openSettings()
                contentItem: Rectangle {
                    radius: width / 2
                    color: "#b07d3a"
                    Label {
                        anchors.centerIn: parent
                        text: view.model.initial
                        textFormat: Text.PlainText
                        color: "white"
                        font.bold: true
                    }
                }
            }
            AbstractButton {
                id: title
                objectName: "conversationTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - avatar.width - parent.spacing)
                onClicked: view.model.openSettings()
                contentItem: Label {
                    text: view.model.title
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: 18
                    elide: Text.ElideRight
                }
            }
        }
        WizzButton {
            id: wizzButton
            visible: view.model.open && view.wizz !== null
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            model: view.wizz
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
        }
    }

    Label {
        visible: view.model.showsError
        anchors.bottom: composer.top
        anchors.left: parent.left
        text: view.model.error
        textFormat: Text.PlainText
        color: "#c5221f"
    }
    TextField {
        id: composer
        objectName: "composer"
        visible: view.model.open
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: retry.visible ? retry.left : parent.right
        placeholderText: "Écris un message"
        // A text the relay could not take stays as it is until it goes out.
        readOnly: view.model.locked
        text: view.model.draft
        onTextEdited: view.model.draft = text
        onAccepted: view.model.send()
    }
    Button {
        id: retry
        objectName: "retrySend"
        visible: view.model.open && view.model.locked
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        text: "Réessayer"
        enabled: !view.model.sending
        onClicked: view.model.send()
    }
}
