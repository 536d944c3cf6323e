import QtQuick
import QtQuick.Controls
import ZelvoChat

// Who types in the open conversation, in a capsule under the transcript. Once typing stops the
// capsule fades out with its last sentence. The line takes no clicks, so the transcript under it
// stays usable.
Item {
    id: line

    required property ConversationTyping typing
    // The size unit of the typing figure.
    property real artworkSize: 13

    readonly property real minimumHeight: Math.max(artworkSize * 2.48 + 1, captionMetrics.height + 6)

    implicitHeight: line.typing.label !== "" ? minimumHeight + 3 : 0
    enabled: false

    FontMetrics {
        id: captionMetrics
        font.pixelSize: Theme.fontSmall
    }

    Rectangle {
        id: capsule
        objectName: "conversationTypingCapsule"
        visible: line.typing.label !== ""
        x: 19
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 3
        width: Math.min(line.width - 38, sentence.implicitWidth + sentence.leftPadding + sentence.rightPadding)
        height: sentence.implicitHeight
        radius: Math.min(height / 2, 14)
        color: Theme.alpha(Theme.neutral, 0.16)
        opacity: line.typing.typing ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 140; easing.type: Easing.OutCubic }
        }
        Accessible.role: Accessible.StaticText
        Accessible.name: line.typing.label
        Accessible.ignored: !line.typing.typing

        Label {
            id: sentence
            objectName: "conversationTypingText"
            width: capsule.width
            leftPadding: line.artworkSize * 165 / 100 + 12
            rightPadding: Theme.spacing
            topPadding: 3
            bottomPadding: 3
            text: line.typing.label
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: Theme.fontSmall
            opacity: 0.7
        }
        // The figure rises above the capsule, at its leading edge.
        TypingBounceIndicator {
            objectName: "conversationTypingFigure"
            x: 7
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 1
            width: implicitWidth
            height: implicitHeight
            size: line.artworkSize
            // It leaps with the sidebar's figures, which move while one of them is seen.
            animated: line.typing.typing
            Accessible.ignored: true
        }
    }
}
