import QtQuick
import QtQuick.Controls
import ZelvoChat

// One message on its side of the transcript: the fill in the conversation's colours, the quote
// of the message it answers, its current text (plain text, never markup) and its timestamp; on
// the inner side, the actions that show while the pointer is over the row. A click on the bubble
// is the reply press: the bubble bounces and the press handed to it runs. Everything it shows is
// decided by the models; the view state that outlives delegate reuse lives in `state`.
Item {
    id: bubble

    required property bool outgoing
    required property string text
    required property bubbleLook look
    required property bubbleTimestamp timestamp
    // The one emoji the text is, drawn large outside the fill (empty: the text as it is).
    property string bigEmoji
    // "Transféré de …" of a forwarded message (empty: none).
    property string forwardedLabel
    property bool hasQuote: false
    property string quoteText
    property string quoteAuthor
    // The row's state in the bubble store; none: no hover, no bounce, still dots.
    property BubbleState state: null
    // Which of the marching dots' twelve phases shows.
    property int marchFrame: 0
    property real sideMargin: 20

    signal pressed
    signal replyRequested
    signal quoteClicked
    // A link of the text was clicked: its anchor, which only the pane may open.
    signal linkActivated(string link)
    // A right click: the menu for the text selected then (empty: nothing).
    signal menuRequested(string selection)

    readonly property real maxWidth: Math.max(120, (width - 2 * sideMargin) * 0.72)
    readonly property real textWidth: maxWidth - 24
    readonly property bool isBigEmoji: bigEmoji.length > 0

    implicitHeight: frame.height

    HoverHandler {
        id: hover
        enabled: bubble.state !== null && !bubble.state.pending
    }
    Binding {
        target: bubble.state
        property: "hovering"
        value: hover.hovered
        when: bubble.state !== null
    }

    Item {
        id: frame
        objectName: "bubbleFrame"
        x: bubble.outgoing ? bubble.width - bubble.sideMargin - width : bubble.sideMargin
        width: content.implicitWidth + 24
        height: content.implicitHeight + 16
        transform: [
            Translate { id: jolt },
            Scale { id: pulse; origin.x: frame.width / 2; origin.y: frame.height / 2 }
        ]

        ChatBubbleFill {
            anchors.fill: parent
            visible: !bubble.isBigEmoji
            look: bubble.look
            marching: bubble.state !== null && bubble.state.marching
            frame: bubble.marchFrame
        }

        Column {
            id: content
            x: 12
            y: 8
            spacing: 4

            // Above the quote: who first wrote a forwarded message, in the text's colour inside
            // the fill and in the secondary colour outside it.
            Label {
                objectName: "forwardedLabel"
                visible: bubble.forwardedLabel.length > 0
                width: Math.min(implicitWidth, bubble.textWidth)
                text: "↪ " + bubble.forwardedLabel
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                color: bubble.isBigEmoji ? palette.placeholderText : bubble.look.textColor
                opacity: bubble.isBigEmoji ? 1 : 0.84
            }
            Rectangle {
                objectName: "quote"
                visible: bubble.hasQuote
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
                        text: bubble.quoteAuthor
                        textFormat: Text.PlainText
                        font.bold: true
                        font.pixelSize: 11
                        elide: Text.ElideRight
                        color: bubble.look.textColor
                    }
                    Label {
                        width: Math.min(implicitWidth, bubble.textWidth - 16)
                        text: bubble.quoteText
                        textFormat: Text.PlainText
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: bubble.look.textColor
                    }
                }
                TapHandler {
                    onTapped: bubble.quoteClicked()
                }
            }
            // The text, selectable, its web links underlined; the document holds the sender's
            // characters as they are, never markup.
            // A text that is one emoji, large and bare; its time follows in a dark capsule.
            Label {
                id: emoji
                objectName: "single-emoji"
                visible: bubble.isBigEmoji
                text: bubble.bigEmoji
                textFormat: Text.PlainText
                font.pixelSize: 64
            }
            TextEdit {
                id: body
                objectName: "bubbleText"
                visible: !bubble.isBigEmoji
                width: Math.min(implicitWidth, bubble.textWidth)
                readOnly: true
                selectByMouse: true
                persistentSelection: true
                wrapMode: TextEdit.Wrap
                color: bubble.look.textColor
                selectionColor: Qt.rgba(0.2, 0.45, 0.95, 0.45)
                selectedTextColor: bubble.look.textColor
                readonly property string excerpt: line.excerptText(selectionStart, selectionEnd)
                onLinkActivated: link => bubble.linkActivated(link)
                Keys.onPressed: event => {
                    if (event.matches(StandardKey.Copy)) {
                        line.copy(selectionStart, selectionEnd)
                        event.accepted = true
                    }
                }

                // The text item sets its own document up when it completes: the line fills it
                // after, and the column takes the filled size at once.
                Component.onCompleted: {
                    line.document = body.textDocument
                    content.forceLayout()
                }
                SelectableMessageLine {
                    id: line
                    objectName: "messageLine"
                    text: bubble.text
                }
                HoverHandler {
                    cursorShape: body.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
                }
                // A plain click in the text is the reply press; a drag, a double click, a
                // modified click or a click on a link is not.
                TapHandler {
                    id: textClick
                    enabled: bubble.state !== null && !bubble.state.pending
                    gesturePolicy: TapHandler.DragThreshold
                    property int selectedBefore: 0
                    onPressedChanged: if (pressed) selectedBefore = body.selectionEnd - body.selectionStart
                    onTapped: {
                        const p = textClick.point
                        if (line.clickReplies(tapCount, p.modifiers, selectedBefore,
                                              body.selectionEnd - body.selectionStart,
                                              Math.hypot(p.position.x - p.pressPosition.x,
                                                         p.position.y - p.pressPosition.y),
                                              body.linkAt(p.position.x, p.position.y).length > 0))
                            bubble.pressed()
                    }
                }
            }
            MessageTimestampLine {
                x: content.width - width
                visible: bubble.timestamp.shown && !bubble.isBigEmoji
                timestamp: bubble.timestamp
                color: bubble.look.textColor
            }
            MediaTimestampCapsule {
                objectName: "mediaTimestamp"
                x: Math.max(0, emoji.width - width)
                visible: bubble.timestamp.shown && bubble.isBigEmoji
                timestamp: bubble.timestamp
            }
        }

        TapHandler {
            enabled: bubble.state !== null && !bubble.state.pending
            onTapped: bubble.pressed()
        }
        TapHandler {
            objectName: "menuPress"
            acceptedButtons: Qt.RightButton
            onTapped: bubble.menuRequested(body.excerpt)
        }
    }

    // The actions on the inner side of the bubble, shown while the pointer is over the row.
    Row {
        id: actions
        objectName: "hoverActions"
        spacing: 3
        anchors.verticalCenter: frame.verticalCenter
        x: bubble.outgoing ? frame.x - width - 6 : frame.x + frame.width + 6
        readonly property bool shown: bubble.state !== null && bubble.state.showsActions
        opacity: shown ? 1 : 0
        enabled: shown
        Accessible.ignored: !shown
        ToolButton {
            objectName: "replyAction"
            width: 24
            height: 24
            padding: 2
            text: "↩"
            font.pixelSize: 15
            opacity: 0.7
            Accessible.name: "Répondre"
            ToolTip.visible: hovered
            ToolTip.text: "Répondre"
            onClicked: bubble.replyRequested()
        }
    }

    Connections {
        target: bubble.state
        enabled: bubble.state !== null
        function onBounced() {
            if (bubble.state.bounces) bounce.restart()
        }
    }
    // A short vertical jolt and pulse.
    SequentialAnimation {
        id: bounce
        ParallelAnimation {
            NumberAnimation { target: jolt; property: "y"; to: -4; duration: 90; easing.type: Easing.OutQuad }
            NumberAnimation { target: pulse; properties: "xScale,yScale"; to: 1.03; duration: 90 }
        }
        ParallelAnimation {
            NumberAnimation { target: jolt; property: "y"; to: 0; duration: 160; easing.type: Easing.OutBack }
            NumberAnimation { target: pulse; properties: "xScale,yScale"; to: 1; duration: 160 }
        }
    }
}
