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
    // How that line is drawn: in the fill, bare, or in a capsule over a wallpaper.
    property forwardedLabelLook forwardedLook
    property bool hasQuote: false
    property string quoteText
    property string quoteAuthor
    // The row's state in the bubble store; none: no hover, no bounce, still dots.
    property BubbleState state: null
    // Which of the marching dots' twelve phases shows.
    property int marchFrame: 0
    property real sideMargin: Theme.spacingSection
    // The message's reactions; none: no stickers and no reacting.
    property BubbleReactions reactions: null
    // The message's attachment bubbles (keys of `attachmentStore`), an album's as one mosaic.
    property var attachments: []
    // The key of the photo the quote shows (empty: none).
    property string quotedPhoto
    property int mosaicColumns: 0
    property AttachmentBubbleStore attachmentStore: null
    property bool reduceMotion: false
    // The view the bubble scrolls in, if any: a video plays only while enough of it is inside.
    property Flickable scrollView: null
    // How blurred the bubble draws (an expiring message's fade): its picture is taken at a lower
    // resolution and drawn smoothed back to its size.
    property real blur: 0

    signal pressed
    signal replyRequested
    signal quoteClicked
    // A link of the text was clicked: its anchor, which only the pane may open.
    signal linkActivated(string link)
    // A right click: the menu for the text selected then (empty: nothing).
    signal menuRequested(string selection)

    // Stickers written in the text: the first two that can be drawn hang beside the bubble.
    readonly property bubbleStickerEdges stickerEdges: InlineStickerEdges.of(text, InlineStickerEdges.revision)
    readonly property real leadingRoom: stickerEdges.leadingSource.length > 0 ? InlineStickerEdges.side + 4 : 0
    readonly property real trailingRoom: stickerEdges.trailingSource.length > 0 ? InlineStickerEdges.side + 4 : 0
    readonly property real maxWidth: Math.max(120, (width - 2 * sideMargin - leadingRoom - trailingRoom) * 0.72)
    readonly property real textWidth: maxWidth - 24
    readonly property bool isBigEmoji: bigEmoji.length > 0
    // The fill's frame, where stickers placed on the message sit.
    readonly property Item fill: frame
    // What the fill holds: the text, the quote, the timestamp.
    readonly property Item inner: content

    implicitHeight: reactionStickers.item ? (reactionStickers.item as ReactionStickers).containerHeight : frame.height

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
        x: bubble.outgoing ? bubble.width - bubble.sideMargin - bubble.trailingRoom - width
                           : bubble.sideMargin + bubble.leadingRoom
        width: Math.max(content.implicitWidth + 24,
                        bubble.reactions && bubble.reactions.hasStickers ? bubble.reactions.contentMinimumWidth : 0)
        height: content.implicitHeight + 16
        layer.enabled: bubble.blur > 0.05
        layer.smooth: true
        // qmllint disable type
        layer.textureSize: Qt.size(Math.max(1, Math.round(frame.width / (1 + bubble.blur / 2))),
                                   Math.max(1, Math.round(frame.height / (1 + bubble.blur / 2))))
        // qmllint enable type
        // Scaled about its centre, then moved: the reply bounce.
        transform: [
            Scale {
                origin.x: frame.width / 2
                origin.y: frame.height / 2
                xScale: bubble.state !== null ? bubble.state.bounceScale(bubble.bounceProgress) : 1
                yScale: xScale
            },
            Translate { y: bubble.state !== null ? bubble.state.bounceOffset(bubble.bounceProgress) : 0 }
        ]

        // Clicks land inside the rounded shape only, not in its cut corners.
        containmentMask: fillShape.hitShape

        ChatBubbleFill {
            id: fillShape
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
            spacing: Theme.spacingSmall

            // Above the quote: who first wrote a forwarded message, in the text's colour inside
            // the fill; outside it, in the secondary colour, or white in a dark capsule over a
            // wallpaper.
            Loader {
                active: bubble.forwardedLabel.length > 0
                visible: active
                sourceComponent: Item {
                    readonly property real padX: bubble.forwardedLook.horizontalPadding // qmllint disable unqualified
                    readonly property real padY: bubble.forwardedLook.verticalPadding // qmllint disable unqualified
                    width: forwarded.width + 2 * padX
                    height: forwarded.height + 2 * padY
                    Rectangle {
                        x: 0
                        y: 1
                        width: parent.width
                        height: parent.height
                        radius: height / 2
                        visible: bubble.forwardedLook.capsule // qmllint disable unqualified
                        color: Theme.alpha(Theme.shade, bubble.forwardedLook.shadowOpacity) // qmllint disable unqualified
                    }
                    Rectangle {
                        objectName: "forwardedCapsule"
                        anchors.fill: parent
                        radius: height / 2
                        visible: bubble.forwardedLook.capsule // qmllint disable unqualified
                        color: Theme.alpha(Theme.shade, bubble.forwardedLook.capsuleOpacity) // qmllint disable unqualified
                    }
                    Label {
                        id: forwarded
                        objectName: "forwardedLabel"
                        x: parent.padX
                        y: parent.padY
                        width: Math.min(implicitWidth, bubble.textWidth - 2 * parent.padX) // qmllint disable unqualified
                        text: "↪ " + bubble.forwardedLabel // qmllint disable unqualified
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontCaption
                        color: bubble.forwardedLook.secondary ? palette.placeholderText : bubble.forwardedLook.color // qmllint disable unqualified
                        opacity: bubble.forwardedLook.opacity // qmllint disable unqualified
                    }
                }
            }
            Loader {
                active: bubble.hasQuote
                visible: active
                sourceComponent: Rectangle {
                    objectName: "quote"
                    readonly property real photoWidth: quotePhoto.visible ? quotePhoto.width + 6 : 0
                    width: Math.max(Math.min(quoteColumn.implicitWidth, bubble.textWidth - 16 - photoWidth) + 16 // qmllint disable unqualified
                                    + photoWidth, body.width)
                    height: visible ? Math.max(quoteColumn.implicitHeight, quotePhoto.visible ? quotePhoto.height : 0) + 8
                                    : 0
                    radius: Theme.radiusTiny
                    color: Theme.alpha(Theme.shade, 0.12)
                    QuotedPhotoPreview {
                        id: quotePhoto
                        x: 8
                        y: 4
                        visible: bubble.hasQuote && bubble.quotedPhoto.length > 0 && bubble.attachmentStore !== null // qmllint disable unqualified
                        photo: visible ? bubble.attachmentStore.quotedPhoto(bubble.quotedPhoto) : null // qmllint disable unqualified
                    }
                    Column {
                        id: quoteColumn
                        x: 8 + parent.photoWidth
                        y: 4
                        Label {
                            width: Math.min(implicitWidth, bubble.textWidth - 16 - quoteColumn.x + 8) // qmllint disable unqualified
                            text: bubble.quoteAuthor // qmllint disable unqualified
                            textFormat: Text.PlainText
                            font.bold: true
                            font.pixelSize: Theme.fontCaption
                            elide: Text.ElideRight
                            color: bubble.look.textColor // qmllint disable unqualified
                        }
                        Label {
                            width: Math.min(implicitWidth, bubble.textWidth - 16 - quoteColumn.x + 8) // qmllint disable unqualified
                            text: bubble.quoteText // qmllint disable unqualified
                            textFormat: Text.PlainText
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            font.pixelSize: Theme.fontSmall
                            color: bubble.look.textColor // qmllint disable unqualified
                        }
                    }
                    TapHandler {
                        onTapped: bubble.quoteClicked() // qmllint disable unqualified
                    }
                }
            }
            Loader {
                active: bubble.mosaicColumns > 0
                visible: active
                sourceComponent: PhotoMosaic {
                    store: bubble.attachmentStore // qmllint disable unqualified
                    keys: bubble.attachments // qmllint disable unqualified
                    columns: Math.max(1, bubble.mosaicColumns) // qmllint disable unqualified
                    availableWidth: bubble.textWidth // qmllint disable unqualified
                    reduceMotion: bubble.reduceMotion // qmllint disable unqualified
                    textColor: bubble.look.textColor // qmllint disable unqualified
                }
            }
            Repeater {
                model: bubble.mosaicColumns > 0 || !bubble.attachmentStore ? [] : bubble.attachments
                delegate: AttachmentBubble {
                    required property string modelData
                    attachment: bubble.attachmentStore.bubble(modelData) // qmllint disable unqualified
                    availableWidth: bubble.textWidth // qmllint disable unqualified
                    reduceMotion: bubble.reduceMotion // qmllint disable unqualified
                    scrollView: bubble.scrollView // qmllint disable unqualified
                    textColor: bubble.look.textColor // qmllint disable unqualified
                    inMessageBubble: true
                    voiceStyle: bubble.look.voiceStyle(bubble.outgoing) // qmllint disable unqualified
                }
            }
            // A text that is one emoji, large and bare; its time follows in a dark capsule.
            Loader {
                id: emoji
                active: bubble.isBigEmoji
                visible: active
                sourceComponent: Label {
                    objectName: "single-emoji"
                    text: bubble.bigEmoji // qmllint disable unqualified
                    textFormat: Text.PlainText
                    font.pixelSize: 64
                }
            }
            // The text, selectable, its web links underlined; the document holds the sender's
            // characters as they are, never markup.
            TextEdit {
                id: body
                objectName: "bubbleText"
                visible: !bubble.isBigEmoji && (bubble.text.length > 0 || bubble.attachments.length === 0)
                width: Math.min(implicitWidth, bubble.textWidth)
                readOnly: true
                selectByMouse: true
                persistentSelection: true
                wrapMode: TextEdit.Wrap
                color: bubble.look.textColor
                selectionColor: Theme.selection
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
                    text: bubble.stickerEdges.text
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
            Loader {
                x: Math.max(0, emoji.width - width)
                active: bubble.timestamp.shown && bubble.isBigEmoji
                visible: active
                sourceComponent: MediaTimestampCapsule {
                    objectName: "mediaTimestamp"
                    timestamp: bubble.timestamp // qmllint disable unqualified
                }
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

    StickerScrollArtwork {
        objectName: "leadingSticker"
        visible: bubble.leadingRoom > 0
        x: frame.x - width - 4
        y: frame.y + frame.height - height
        source: bubble.stickerEdges.leadingSource
        name: bubble.stickerEdges.leadingName
        viewport: bubble.scrollView
        reduceMotion: bubble.reduceMotion
    }
    StickerScrollArtwork {
        objectName: "trailingSticker"
        visible: bubble.trailingRoom > 0
        x: frame.x + frame.width + 4
        y: frame.y + frame.height - height
        source: bubble.stickerEdges.trailingSource
        name: bubble.stickerEdges.trailingName
        viewport: bubble.scrollView
        reduceMotion: bubble.reduceMotion
    }

    // The actions on the inner side of the bubble, shown while the pointer is over the row; made
    // the first time they show, so a row scrolled past carries no buttons.
    Loader {
        id: actions
        objectName: "hoverActions"
        anchors.verticalCenter: frame.verticalCenter
        x: bubble.outgoing ? frame.x - width - 6 : frame.x + frame.width + 6
        readonly property bool shown: bubble.state !== null && bubble.state.showsActions
        // Where « Réagir » is, for the quick reactions above it.
        readonly property Item reactButton: item ? (item as Row).children[1] : null
        opacity: shown ? 1 : 0
        enabled: shown
        Accessible.ignored: !shown
        active: false
        onShownChanged: if (shown) active = true
        sourceComponent: Row {
            spacing: 3
            opacity: actions.opacity // qmllint disable unqualified
            ToolButton {
                objectName: "replyAction"
                width: 24
                height: 24
                padding: Theme.spacingTiny
                text: "↩"
                font.pixelSize: Theme.fontLarge
                opacity: 0.7
                Accessible.name: "Répondre"
                ToolTip.visible: hovered
                ToolTip.text: "Répondre"
                onClicked: bubble.replyRequested() // qmllint disable unqualified
            }
            ReactionButton {
                reactions: bubble.reactions // qmllint disable unqualified
            }
        }
    }

    // The stickers hung on the bubble, made only for a message that has some.
    Loader {
        id: reactionStickers
        active: bubble.reactions !== null && bubble.reactions.hasStickers
        sourceComponent: ReactionStickers {
            reactions: bubble.reactions // qmllint disable unqualified
            reduceMotion: bubble.reduceMotion // qmllint disable unqualified
            outgoing: bubble.outgoing // qmllint disable unqualified
            bubbleRect: Qt.rect(frame.x, frame.y, frame.width, frame.height) // qmllint disable unqualified
            availableLeft: bubble.outgoing ? bubble.width - bubble.sideMargin - bubble.maxWidth : bubble.sideMargin // qmllint disable unqualified
            availableWidth: bubble.maxWidth // qmllint disable unqualified
        }
    }

    // The quick reactions, the picker and the failure are made only while they show: a row
    // scrolled into view carries none of them.
    Loader {
        readonly property bool wanted: bubble.reactions !== null && bubble.reactions.showingShortcuts
        onWantedChanged: {
            if (wanted)
                setSource("ReactionShortcutsPopup.qml", {
                    "reactions": bubble.reactions, "visible": true,
                    "centreX": actions.x + actions.reactButton.x + actions.reactButton.width / 2,
                    "bottomY": actions.y + actions.reactButton.y
                })
            else
                source = ""
        }
    }
    Loader {
        readonly property bool wanted: bubble.reactions !== null && bubble.reactions.picker.open
        onWantedChanged: {
            if (wanted)
                setSource("ReactionPickerPopup.qml", {
                    "reactions": bubble.reactions, "visible": true,
                    "x": bubble.outgoing ? frame.x + frame.width - 300 : frame.x, "y": frame.y + frame.height + 4
                })
            else
                source = ""
        }
    }
    Loader {
        readonly property bool wanted: bubble.reactions !== null && bubble.reactions.showsError
        onWantedChanged: {
            if (wanted)
                setSource("ReactionErrorDialog.qml", {"reactions": bubble.reactions, "visible": true})
            else
                source = ""
        }
    }

    Connections {
        target: bubble.state
        enabled: bubble.state !== null
        function onBounced() {
            if (!bubble.state.bounces) return
            if (!bubble.bounce) bubble.bounce = bounceAnimation.createObject(bubble) as NumberAnimation
            bubble.bounce.restart()
        }
    }
    // The bounce's clock, from 0 to 1; the store says where the bubble is at each instant. Made at
    // the first reply press: most bubbles never bounce.
    property real bounceProgress: 0
    property NumberAnimation bounce: null
    Component {
        id: bounceAnimation
        NumberAnimation {
            target: bubble // qmllint disable unqualified
            property: "bounceProgress"
            from: 0
            to: 1
            duration: bubble.state !== null ? bubble.state.bounceMilliseconds : 0 // qmllint disable unqualified
        }
    }
}
