pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import ZelvoChat

// The screen of a group: its title over the transcript, each received message under its author's
// name in the author's colour. Every text from a member is plain text.
Item {
    id: view

    property GroupConversationViewModel model: null

    Label {
        id: title
        objectName: "groupTitle"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        padding: 10
        text: view.model ? view.model.title : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.bold: true
        font.pixelSize: 15
    }

    ListView {
        id: transcript
        objectName: "groupTranscript"
        anchors.top: title.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        clip: true
        model: view.model ? view.model.rows : null
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        // The list follows its end until the user scrolls away or a quote jumps; rows that grow
        // once laid out keep it there.
        property bool following: true
        onMovementEnded: following = atYEnd
        onCountChanged: {
            if (following) positionViewAtEnd()
            reportShown()
        }
        // Rows laid out change the content's height even when the list does not scroll (a short
        // thread): the rows on screen are told then too.
        onContentHeightChanged: {
            if (following) positionViewAtEnd()
            reportShown()
        }
        // The rows on screen are the ones read.
        function reportShown() {
            if (view.model)
                view.model.showRows(indexAt(0, contentY + 1), indexAt(0, contentY + height - 1))
        }
        // Near the top of the rows, the earlier page comes in above them.
        onContentYChanged: {
            reportShown()
            if (view.model && view.model.hasEarlier && contentY - originY < height)
                view.model.loadEarlier()
        }
        onHeightChanged: reportShown()
        delegate: TranscriptRow {
            reactionStore: view.model ? view.model.reactions : null
            attachmentStore: view.model ? view.model.attachments : null
            appearance: view.model ? view.model.appearance : null
            onQuoteClicked: row => { if (view.model) view.model.openQuote(row) }
        }
        ScrollBar.vertical: ScrollBar {}
    }

    Connections {
        target: view.model
        function onJumpRequested() {
            transcript.following = false
            transcript.positionViewAtIndex(view.model.jumpRow, ListView.Center)
        }
    }

    Label {
        anchors.centerIn: transcript
        text: view.model ? view.model.placeholder : ""
        textFormat: Text.PlainText
        opacity: 0.7
    }
}
