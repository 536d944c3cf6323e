import QtQuick
import QtQuick.Controls
import ZelvoChat

// One attachment of a message: a picture (its preview, a GIF animating over its still, a sticker
// at its placement, or a tile of a mosaic), else the file's name and size. What shows is decided
// by the attachment's model; the pictures come decoded from the image provider.
Item {
    id: bubble

    required property AttachmentBubbleModel attachment
    // The width the row offers the picture.
    property real availableWidth: 300
    property bool reduceMotion: false
    // The view the bubble scrolls in, if any.
    property Flickable scrollView: null
    property color textColor: palette.windowText
    // In a mosaic: the side of the square tile.
    property real tileSide: 120
    // Set by a message bubble around the attachment: a voice message draws its content in the
    // bubble's style (its fill, reactions and timestamp stay the bubble's own).
    property bool inMessageBubble: false
    property voiceMessageStyle voiceStyle

    readonly property bool isImage: attachment !== null && attachment.isImage
    readonly property bool isVoice: attachment !== null && attachment.voice !== null
    readonly property bool isDocument: attachment !== null && attachment.isDocument
    readonly property bool isVideo: attachment !== null && attachment.isVideo
    readonly property bool isMeetingNotes: attachment !== null && attachment.meetingNotes !== null
    readonly property bool shown: attachment !== null && attachment.showsPreview
    readonly property size mediaSize: attachment !== null && attachment.framed
                                      ? attachment.mediaSize(availableWidth) : Qt.size(0, 0)

    implicitWidth: isVoice ? voice.implicitWidth
                   : isMeetingNotes ? meetingNotes.implicitWidth
                   : isDocument ? documentRow.implicitWidth
                   : isVideo ? video.implicitWidth
                   : !isImage ? fileRow.implicitWidth
                   : attachment.mosaicTile ? tileSide
                   : !shown ? placeholder.implicitWidth
                   : attachment.stickerLook.isSticker ? attachment.stickerLook.size.width : mediaSize.width
    implicitHeight: isVoice ? voice.implicitHeight
                    : isMeetingNotes ? meetingNotes.implicitHeight
                    : isDocument ? documentRow.implicitHeight
                    : isVideo ? video.implicitHeight
                    : !isImage ? fileRow.implicitHeight
                    : attachment.mosaicTile ? tileSide
                    : !shown ? placeholder.implicitHeight
                    : attachment.stickerLook.isSticker ? attachment.stickerLook.size.height : mediaSize.height

    // The model knows whether the bubble is on screen: it loads only then.
    Binding {
        target: bubble.attachment
        property: "visible"
        value: bubble.visible
        when: bubble.attachment !== null
    }

    // The save dialog of « Enregistrer sous… » for a picture or another file, whose views carry
    // none of their own (the document row and the video have theirs).
    Loader {
        active: bubble.attachment !== null && !bubble.isDocument && !bubble.isVideo && !bubble.isVoice
        sourceComponent: AttachmentFileDialogs {
            files: bubble.attachment.files // qmllint disable unqualified
        }
    }

    Loader {
        id: documentRow
        active: bubble.isDocument
        visible: active
        width: implicitWidth
        height: implicitHeight
        sourceComponent: AttachmentDocumentRow {
            files: bubble.attachment.files // qmllint disable unqualified
            availableWidth: bubble.availableWidth // qmllint disable unqualified
            textColor: bubble.textColor // qmllint disable unqualified
        }
    }

    Loader {
        id: meetingNotes
        active: bubble.isMeetingNotes
        visible: active
        width: implicitWidth
        height: implicitHeight
        sourceComponent: SharedMeetingNotesRow {
            notes: bubble.attachment.meetingNotes // qmllint disable unqualified
            availableWidth: bubble.availableWidth // qmllint disable unqualified
            textColor: bubble.textColor // qmllint disable unqualified
        }
    }

    Loader {
        id: video
        active: bubble.isVideo
        visible: active
        width: implicitWidth
        height: implicitHeight
        sourceComponent: AttachmentVideo {
            video: bubble.attachment.video // qmllint disable unqualified
            files: bubble.attachment.files // qmllint disable unqualified
            availableWidth: bubble.availableWidth // qmllint disable unqualified
            reduceMotion: bubble.reduceMotion // qmllint disable unqualified
            scrollView: bubble.scrollView // qmllint disable unqualified
        }
    }

    // The file's name and size, for an attachment that has no view of its own; made only then, as
    // a transcript's pictures and videos never show it.
    Loader {
        id: fileRow
        active: !bubble.isImage && !bubble.isVoice && !bubble.isDocument && !bubble.isVideo && !bubble.isMeetingNotes
        visible: active
        // qmllint disable unqualified
        sourceComponent: Label {
            objectName: "attachmentFile"
            width: Math.min(implicitWidth, bubble.availableWidth)
            text: bubble.attachment ? bubble.attachment.labels.detailText : ""
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            color: bubble.textColor
        }
        // qmllint enable unqualified
    }

    // A voice message: its player and transcript.
    Loader {
        id: voice
        active: bubble.isVoice
        visible: active
        sourceComponent: VoiceTranscriptView {
            id: voiceView
            model: bubble.attachment.voice // qmllint disable unqualified
            textColor: bubble.textColor // qmllint disable unqualified
            availableWidth: bubble.availableWidth // qmllint disable unqualified

            Binding {
                target: voiceView.model ? voiceView.model.layout : null
                property: "bubbleStyle"
                value: bubble.voiceStyle // qmllint disable unqualified
                when: voiceView.model !== null && bubble.inMessageBubble // qmllint disable unqualified
            }
        }
    }

    // A mosaic tile's square backdrop.
    Rectangle {
        visible: bubble.isImage && bubble.attachment.mosaicTile
        anchors.fill: parent
        radius: Theme.radiusSmall
        color: Theme.alpha(Theme.neutral, 0.13)
    }

    // A photo or a tile comes cut to its rounded corners at the size it shows, scaled on the
    // loader's thread; a sticker keeps its own outline and is drawn as it is.
    Image {
        id: picture
        objectName: "attachmentPreview"
        readonly property bool rounded: bubble.isImage && bubble.attachment.cornerRadius > 0
        readonly property real pixelRatio: Screen.devicePixelRatio
        visible: bubble.isImage && bubble.shown && !gif.playing
        anchors.fill: parent
        source: !bubble.isImage ? ""
                : !rounded ? bubble.attachment.preview
                // Asked for once the bubble has its size, not at the picture's own first.
                : width > 0 && height > 0 ? RoundedPictures.address(bubble.attachment.preview,
                                                                    bubble.attachment.cornerRadius * pixelRatio,
                                                                    bubble.attachment.mosaicTile)
                : ""
        // -1: the picture's own size, as a sticker is shown.
        sourceSize.width: rounded ? Math.ceil(width * pixelRatio) : -1
        sourceSize.height: rounded ? Math.ceil(height * pixelRatio) : -1
        asynchronous: rounded
        cache: false
        smooth: true
        mipmap: !rounded
        fillMode: bubble.attachment && bubble.attachment.mosaicTile ? Image.PreserveAspectCrop : Image.PreserveAspectFit
        rotation: bubble.attachment && bubble.attachment.stickerLook.isSticker ? bubble.attachment.stickerLook.rotation : 0
    }

    AnimatedGIFView {
        id: gif
        objectName: "attachmentAnimation"
        anchors.fill: parent
        visible: bubble.isImage && bubble.shown && bubble.attachment.animates
        data: visible ? bubble.attachment.gifData : ""
        reduceMotion: bubble.reduceMotion
        cornerRadius: bubble.attachment ? bubble.attachment.cornerRadius : 0
    }

    // The whole picture is the click target.
    MouseArea {
        objectName: "attachmentOpen"
        anchors.fill: parent
        visible: bubble.isImage
        enabled: bubble.isImage && bubble.shown
        cursorShape: Qt.PointingHandCursor
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: bubble.attachment ? bubble.attachment.labels.openLabel : ""
        ToolTip.visible: containsMouse
        ToolTip.text: bubble.attachment ? bubble.attachment.labels.openHelp : ""
        ToolTip.delay: 600
        onClicked: bubble.attachment.open()
    }

    // While a picture loads or failed: its spinner, retry button or sticker label, made only then,
    // so a bubble whose picture shows (or a video) carries none of them.
    Loader {
        id: placeholder
        active: bubble.isImage && !bubble.shown
        visible: active
        anchors.centerIn: parent
        // qmllint disable unqualified
        sourceComponent: Item {
            implicitWidth: retry.visible ? retry.implicitWidth : stickerLabel.visible ? stickerLabel.implicitWidth : 40
            implicitHeight: retry.visible ? retry.implicitHeight : stickerLabel.visible ? stickerLabel.implicitHeight : 40
            width: implicitWidth
            height: implicitHeight

            BusyIndicator {
                objectName: "attachmentLoading"
                anchors.centerIn: parent
                width: 28
                height: 28
                visible: bubble.attachment !== null && bubble.attachment.showsLoading
                running: visible
                Accessible.name: bubble.attachment ? bubble.attachment.labels.loadingText : ""
            }
            Button {
                id: retry
                objectName: "attachmentRetry"
                anchors.centerIn: parent
                flat: true
                visible: bubble.attachment !== null && bubble.attachment.showsRetry
                icon.source: "qrc:/zelvochat/icons/arrow-clockwise.svg"
                icon.color: bubble.textColor
                palette.buttonText: bubble.textColor
                palette.windowText: bubble.textColor
                text: bubble.attachment && bubble.attachment.labels.retryShowsText ? bubble.attachment.labels.retryText : ""
                display: text.length > 0 ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
                Accessible.name: bubble.attachment ? bubble.attachment.labels.retryText : ""
                onClicked: bubble.attachment.retry()
            }
            Label {
                id: stickerLabel
                anchors.centerIn: parent
                visible: bubble.attachment !== null && bubble.attachment.stickerLook.showsLabel
                text: bubble.attachment ? bubble.attachment.stickerLook.labelText : ""
                font.pixelSize: Theme.fontCaption
                opacity: 0.7
                color: bubble.textColor
            }
        }
        // qmllint enable unqualified
    }
}
