import QtQuick
import QtQuick.Controls

// One row of the transcript: the least bubble of a message (its current text, its time, on the
// side of its author, with the quote of the message it answers) or the line of an event. Every
// text from a peer is plain text. The row's state lives in the list model, so a reused delegate
// shows exactly its new row.
Item {
    id: row

    required property int index
    required property string key
    required property bool isEvent
    required property bool outgoing
    required property string text
    required property string timeText
    required property string eventText
    required property bool hasQuote
    required property string quoteText
    required property string quoteAuthor
    required property bool spaced
    required property bool sending
    required property bool reportsSeen
    required property var sequence
    required property bool reportsHistory

    signal quoteClicked(int row)

    readonly property real sideMargin: 20
    readonly property real bubbleMaxWidth: Math.max(120, (width - 2 * sideMargin) * 0.72)

    width: ListView.view ? ListView.view.width : 0
    height: (spaced ? 10 : 0) + (isEvent ? eventLine.implicitHeight : bubble.height)

    Label {
        id: eventLine
        visible: row.isEvent
        y: row.spaced ? 10 : 0
        width: row.width - 2 * row.sideMargin
        x: row.sideMargin
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        opacity: 0.7
        font.pixelSize: 12
        text: row.timeText.length > 0 ? row.eventText + " · " + row.timeText : row.eventText
    }

    Rectangle {
        id: bubble
        visible: !row.isEvent
        y: row.spaced ? 10 : 0
        x: row.outgoing ? row.width - row.sideMargin - width : row.sideMargin
        width: content.implicitWidth + 24
        height: content.implicitHeight + 16
        radius: 14
        color: row.outgoing ? "#3d7bf7" : Qt.rgba(0.5, 0.5, 0.5, 0.18)
        opacity: row.sending ? 0.7 : 1

        // Each text takes its natural width up to the bubble's largest; the bubble wraps them.
        readonly property real textWidth: row.bubbleMaxWidth - 24

        Column {
            id: content
            x: 12
            y: 8
            spacing: 4

            Rectangle {
                id: quote
                objectName: "quote"
                visible: row.hasQuote
                width: Math.max(Math.min(quoteColumn.implicitWidth, bubble.textWidth - 16) + 16, body.width)
                height: visible ? quoteColumn.implicitHeight + 8 : 0
                radius: 6
                color: Qt.rgba(0, 0, 0, 0.12)
                Column {
                    id: quoteColumn
                    x: 8
                    y: 4
                    Label {
                        width: Math.min(implicitWidth, bubble.textWidth - 16)
                        text: row.quoteAuthor
                        textFormat: Text.PlainText
                        font.bold: true
                        font.pixelSize: 11
                        elide: Text.ElideRight
                        color: row.outgoing ? "white" : palette.windowText
                    }
                    Label {
                        width: Math.min(implicitWidth, bubble.textWidth - 16)
                        text: row.quoteText
                        textFormat: Text.PlainText
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: row.outgoing ? "white" : palette.windowText
                    }
                }
                TapHandler {
                    onTapped: row.quoteClicked(row.index)
                }
            }
            Label {
                id: body
                width: Math.min(implicitWidth, bubble.textWidth)
                text: row.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: row.outgoing ? "white" : palette.windowText
            }
            Label {
                id: time
                x: content.width - width
                text: row.timeText
                font.pixelSize: 10
                opacity: 0.75
                color: row.outgoing ? "white" : palette.windowText
            }
        }
    }
}
