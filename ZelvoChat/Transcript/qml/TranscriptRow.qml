import QtQuick
import QtQuick.Controls
import ZelvoChat

// One row of the transcript: the bubble of a message, on the side of its author, or the line of an
// event. Every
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
    required property bubbleLook bubble
    required property bubbleTimestamp timestamp
    // A received group message: its author's name in the author's colour, and the mention line.
    required property string authorName
    required property color authorColor
    required property bool mentionsYou
    required property var attachments
    required property int mosaicColumns
    required property string quotedPhoto
    required property string bigEmoji
    required property string forwardedLabel
    required property forwardedLabelLook forwardedLook
    required property date expiresAt
    required property bool edited
    // A call-back request's card; not present on the other rows.
    required property callbackCardRow callbackCard
    // The pane whose rows these are; none where a row shows alone.
    property TranscriptPaneModel pane: null
    readonly property bool showsLinkCards: !isEvent && (pane === null || pane.links.showsPreviews)
    // The bubbles' view states and placed stickers: the pane's, or those of the screen the row is on.
    property BubbleStateStore bubbleStore: pane ? pane.bubbles : null
    property PlacedStickerStore stickerStore: pane ? pane.stickers : null
    readonly property BubbleState bubbleState: bubbleStore && !isEvent ? bubbleStore.state(key) : null
    // The message's reactions: the pane's, or those of the screen the row is on.
    property BubbleReactionStore reactionStore: pane ? pane.reactions : null
    // Where the row's attachment bubbles are kept; the pane's unless the list gives another.
    property AttachmentBubbleStore attachmentStore: pane ? pane.attachments : null
    property AppearanceEnv appearance: pane ? pane.appearance : null
    readonly property BubbleReactions bubbleReactions: reactionStore && !isEvent ? reactionStore.reactions(key) : null
    // The stickers placed on the message, and the drop of a new one.
    readonly property PlacedStickers placedStickers: stickerStore !== null && !isEvent ? stickerStore.stickers(key) : null

    // The fade, as the bubble's state steps and blends it.
    readonly property real fadeShown: bubbleState ? bubbleState.fadeOpacity : 1
    readonly property real blurShown: bubbleState ? bubbleState.fadeBlur : 0
    readonly property real riseShown: bubbleState ? bubbleState.fadeRise : 0

    // The entrance, played once for a message first shown just after it appeared.
    property real entranceOpacity: 1
    property bool entranceOutgoing: false
    property int entranceDuration: 0
    function playEntrance() {
        if (row.entrance) row.entrance.stop()
        const pose = row.bubbleState ? row.bubbleState.enter() : null
        const animates = pose !== null && pose.animates
        entranceShift.x = animates ? pose.x : 0
        entranceShift.y = animates ? pose.y : 0
        entranceScale.xScale = animates ? pose.scale : 1
        entranceScale.yScale = animates ? pose.scale : 1
        row.entranceOpacity = animates ? pose.opacity : 1
        if (!animates) return
        row.entranceOutgoing = pose.outgoing
        row.entranceDuration = pose.duration
        if (!row.entrance) row.entrance = entranceAnimation.createObject(row) as ParallelAnimation
        row.entrance.start()
    }
    onBubbleStateChanged: playEntrance()
    Component.onCompleted: playEntrance()
    // The glide, made for the first message that plays one: most rows are only ever shown at rest.
    property ParallelAnimation entrance: null
    Component {
        id: entranceAnimation
        ParallelAnimation {
            NumberAnimation {
                target: entranceShift // qmllint disable unqualified
                properties: "x,y"
                to: 0
                duration: row.entranceDuration // qmllint disable unqualified
                easing.type: row.entranceOutgoing ? Easing.OutQuad : Easing.Bezier // qmllint disable unqualified
                easing.bezierCurve: [0.18, 0.72, 0.25, 1.0, 1, 1]
            }
            NumberAnimation {
                target: entranceScale // qmllint disable unqualified
                properties: "xScale,yScale"
                to: 1
                duration: row.entranceDuration // qmllint disable unqualified
                easing.type: row.entranceOutgoing ? Easing.OutQuad : Easing.Bezier // qmllint disable unqualified
                easing.bezierCurve: [0.18, 0.72, 0.25, 1.0, 1, 1]
            }
            NumberAnimation {
                target: row // qmllint disable unqualified
                property: "entranceOpacity"
                to: 1
                duration: row.entranceDuration // qmllint disable unqualified
                easing.type: row.entranceOutgoing ? Easing.OutQuad : Easing.Bezier // qmllint disable unqualified
                easing.bezierCurve: [0.18, 0.72, 0.25, 1.0, 1, 1]
            }
        }
    }

    signal quoteClicked(int row)
    // The bubble's reply action and its right click, for a list that shows rows without a pane.
    signal replyClicked(int row)
    signal menuClicked(int row)
    signal historyClicked(int row)

    readonly property real sideMargin: Theme.spacingSection
    readonly property real bubbleMaxWidth: Math.max(120, (width - 2 * sideMargin) * 0.72)

    width: ListView.view ? ListView.view.width : 0
    readonly property real authorHeight: author.item ? author.height + 2 : 0
    readonly property real editedHeight: editedMark.item ? editedMark.height + 3 : 0
    height: (spaced ? 10 : 0) + (isEvent ? (eventLine.item ? eventLine.height : callbackLine.item ? callbackLine.height : 0)
                                         : authorHeight + bubble.height + editedHeight + (mention.item ? mention.height + 3 : 0)
                                           + (linkCards.height > 0 ? linkCards.height + 4 : 0))

    // The parts most rows lack are made only for the rows that show them.
    Loader {
        id: eventLine
        active: row.isEvent && !row.callbackCard.present
        y: row.spaced ? 10 : 0
        width: row.width - 2 * row.sideMargin
        x: row.sideMargin
        sourceComponent: Label {
            objectName: "eventLine"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            opacity: 0.7
            font.pixelSize: Theme.fontSmall
            text: row.timeText.length > 0 ? row.eventText + " · " + row.timeText : row.eventText // qmllint disable unqualified
        }
    }

    Loader {
        id: callbackLine
        active: row.isEvent && row.callbackCard.present
        y: row.spaced ? 10 : 0
        width: row.width - 2 * row.sideMargin
        x: row.sideMargin
        sourceComponent: CallbackConversationRequest {
            request: row.callbackCard // qmllint disable unqualified
            timeText: row.timeText // qmllint disable unqualified
        }
    }

    Loader {
        id: author
        active: !row.isEvent && row.authorName.length > 0
        y: row.spaced ? 10 : 0
        x: row.sideMargin + 12
        sourceComponent: Label {
            objectName: "authorName"
            text: row.authorName // qmllint disable unqualified
            textFormat: Text.PlainText
            color: row.authorColor // qmllint disable unqualified
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
        }
    }

    MessageBubble {
        id: bubble
        visible: !row.isEvent
        y: (row.spaced ? 10 : 0) + row.authorHeight
        width: row.width
        sideMargin: row.sideMargin
        outgoing: row.outgoing
        text: row.text
        bigEmoji: row.bigEmoji
        forwardedLabel: row.forwardedLabel
        forwardedLook: row.forwardedLook
        look: row.bubble
        timestamp: row.timestamp
        hasQuote: row.hasQuote
        quoteText: row.quoteText
        quoteAuthor: row.quoteAuthor
        state: row.bubbleState
        reactions: row.bubbleReactions
        attachments: row.attachments
        mosaicColumns: row.mosaicColumns
        quotedPhoto: row.quotedPhoto
        attachmentStore: row.attachmentStore
        reduceMotion: row.appearance !== null && row.appearance.reduceMotion
        scrollView: row.ListView.view
        marchFrame: row.bubbleStore && row.bubbleState && row.bubbleState.marching ? row.bubbleStore.marchFrame : 0
        // A preview of a send shows lighter; an expiring message fades, blurs and rises in its
        // last tenth; a message that just appeared glides in.
        opacity: (row.sending ? 0.7 : 1) * row.fadeShown * row.entranceOpacity
        blur: row.blurShown
        transform: [
            Translate { y: -row.riseShown },
            Translate { id: entranceShift },
            Scale {
                id: entranceScale
                origin.x: row.outgoing ? bubble.width - row.sideMargin : row.sideMargin
                origin.y: bubble.height
            }
        ]
        onQuoteClicked: row.quoteClicked(row.index)
        onPressed: if (row.pane) row.pane.pressBubble(row.index)
        onReplyRequested: {
            if (row.pane) row.pane.reply(row.index)
            row.replyClicked(row.index)
        }
        onLinkActivated: link => { if (row.pane) row.pane.links.open(link) }
        onMenuRequested: selection => {
            if (!row.pane) {
                row.menuClicked(row.index)
                return
            }
            contextMenu.active = true
            const menu = contextMenu.item as MessageContextMenuView
            menu.parent = row
            menu.entries = row.pane.menu(row.index, selection)
            menu.reactions = row.bubbleReactions
            menu.popup()
        }
    }

    // The stickers placed on the message and the drop of a new one, over its fill: made for a
    // message that carries some or may take the composer's, or once a sticker is carried from the
    // drawer, and then kept, so an editor opened from it outlives the drag.
    Loader {
        id: placedStickersLayer
        readonly property bool wanted: row.placedStickers !== null
                                       && (row.placedStickers.overlaid || StickerDrag.carrying)
        active: false
        onWantedChanged: if (wanted) active = true
        Component.onCompleted: if (wanted) active = true
        x: bubble.x + bubble.fill.x
        y: bubble.y + bubble.fill.y
        width: bubble.fill.width
        height: bubble.fill.height
        sourceComponent: PlacedStickersOverlay {
            visible: row.placedStickers !== null // qmllint disable unqualified
            stickers: row.placedStickers // qmllint disable unqualified
            targetText: row.text // qmllint disable unqualified
            attachmentStore: row.attachmentStore // qmllint disable unqualified
            viewport: row.ListView.view // qmllint disable unqualified
            reduceMotion: row.appearance !== null && row.appearance.reduceMotion // qmllint disable unqualified
        }
    }

    // The bubble's text drawn once more over the stickers placed on it, so it stays readable
    // wherever they land; a picture only, the stickers under it keep their clicks and drops.
    Loader {
        active: placedStickersLayer.active && !row.isEvent && row.placedStickers !== null
                && row.placedStickers.overlaid
        x: bubble.x + bubble.fill.x + bubble.inner.x
        y: bubble.y + bubble.fill.y + bubble.inner.y
        width: bubble.inner.width
        height: bubble.inner.height
        enabled: false
        sourceComponent: ShaderEffectSource {
            objectName: "textOverStickers"
            sourceItem: bubble.inner // qmllint disable unqualified
            live: true
            hideSource: false
            opacity: bubble.opacity // qmllint disable unqualified
        }
    }

    // The cards of the message's links, under its bubble on the same side; made only for a text
    // with a link that gets one.
    Loader {
        id: linkCards
        // Nothing is read from the web while previews are off.
        active: row.showsLinkCards && MessageLinks.anyCard(row.text)
        y: bubble.y + bubble.height + row.editedHeight + 4
        x: row.outgoing ? row.width - row.sideMargin - width : row.sideMargin
        sourceComponent: MessageLinkCards {
            text: row.text // qmllint disable unqualified
            expiresAt: row.expiresAt // qmllint disable unqualified
            maxWidth: row.bubbleMaxWidth // qmllint disable unqualified
            onOpenLink: url => { if (row.pane) row.pane.links.open(url) } // qmllint disable unqualified
        }
    }

    // An edited message says so under its bubble, on its side; pressed, it opens the message's
    // versions (page 0 of its details).
    Loader {
        id: editedMark
        active: !row.isEvent && row.edited
        y: bubble.y + bubble.height + 3
        x: row.outgoing ? row.width - row.sideMargin - width : row.sideMargin
        sourceComponent: AbstractButton {
            id: editedButton
            objectName: "editedMark"
            text: "Modifié"
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight
            padding: 0
            contentItem: Label {
                text: editedButton.text
                textFormat: Text.PlainText
                opacity: editedButton.hovered ? 0.85 : 0.6
                font.pixelSize: Theme.fontTiny
            }
            hoverEnabled: true
            Accessible.name: text
            Accessible.description: "Afficher l’historique des modifications"
            onClicked: {
                if (row.pane) row.pane.openDetail(row.index, 0) // qmllint disable unqualified
                row.historyClicked(row.index)
            }
        }
    }

    // The menu of one right click, filled anew each time from the pane's decision; made the
    // first time the row is right-clicked.
    Loader {
        id: contextMenu
        active: false
        sourceComponent: MessageContextMenuView {}
    }

    Loader {
        id: mention
        active: !row.isEvent && row.mentionsYou
        y: bubble.y + bubble.height + row.editedHeight + 3 + (linkCards.height > 0 ? linkCards.height + 4 : 0)
        x: row.outgoing ? row.width - row.sideMargin - width : row.sideMargin
        sourceComponent: Label {
            text: "Tu es mentionné"
            textFormat: Text.PlainText
            opacity: 0.7
            font.pixelSize: Theme.fontCaption
        }
    }

    // On screen: the part of the list the user sees holds some of the row.
    Binding {
        target: row.bubbleState
        property: "visible"
        when: row.bubbleState !== null
        value: row.ListView.view !== null && row.y + row.height > row.ListView.view.contentY
               && row.y < row.ListView.view.contentY + row.ListView.view.height
    }
}
