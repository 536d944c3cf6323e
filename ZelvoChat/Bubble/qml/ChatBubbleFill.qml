import QtQuick
import ZelvoChat

// The rounded background of a bubble as its look says: a white backing under a blue, the fill,
// the bottom sheen of a permanent message, and the remaining-life stroke of an ephemeral one,
// whose dots march while `marching`. Both are painted once and kept as pictures, so a marching
// step only swaps the outline's phase. Decorative: it takes no clicks and says nothing.
Item {
    id: fill

    required property bubbleLook look
    property bool marching: false
    // Which of the twelve phases of the marching dots shows.
    property int frame: 0

    // The rounded shape, as the bubble's clicks see it.
    readonly property Item hitShape: picture

    Accessible.ignored: true

    BubbleFillPicture {
        id: picture
        objectName: "bubbleFill"
        anchors.fill: parent
        look: fill.look
    }
    // The remaining-life stroke in its gradient.
    RetentionOutline {
        anchors.fill: parent
        visible: fill.look.stroke
        look: fill.look
        marching: fill.marching
        frame: fill.frame
    }
}
