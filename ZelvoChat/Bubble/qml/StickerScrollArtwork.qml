import QtQuick
import ZelvoChat

// A sticker hanging beside its bubble, over its shadow. As the transcript scrolls it leans: near
// the top of the viewport turned anticlockwise and moved left and down, near the bottom the other
// way, at rest in the middle; never when motion is reduced or outside a viewport.
Image {
    id: artwork

    property string name
    // The transcript's scroll view ("message-viewport").
    property Flickable viewport: null
    property bool reduceMotion: false

    // The middle of the sticker's place in the viewport, measured from its parent: through the
    // sticker itself it would include its own lean, which moves it, and near a step's edge the
    // lean would feed back into itself. `contentY` only tells the binding to follow the scrolling.
    function middleIn(view: Flickable, contentY: real): real {
        const holder = artwork.parent
        return holder === null ? view.height / 2 : holder.mapToItem(view, artwork.x, artwork.y + artwork.height / 2).y + 0 * contentY
    }

    readonly property real displacement: reduceMotion || viewport === null || !visible ? 0
        : StickerMotionEffect.displacement(middleIn(viewport, viewport.contentY), viewport.height)

    width: InlineStickerEdges.side
    height: InlineStickerEdges.side
    sourceSize.width: 2 * InlineStickerEdges.side
    sourceSize.height: 2 * InlineStickerEdges.side
    fillMode: Image.PreserveAspectFit
    asynchronous: true
    rotation: displacement * StickerMotionEffect.degrees
    transform: Translate {
        x: artwork.displacement * StickerMotionEffect.across
        y: artwork.displacement * StickerMotionEffect.up
    }
    Accessible.role: Accessible.Graphic
    Accessible.name: name

    // The shadow under the drawing, one point down; it leans with it.
    Image {
        objectName: "stickerShadow"
        z: -1
        y: 1
        width: artwork.width
        height: artwork.height
        sourceSize: artwork.sourceSize
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        source: String(artwork.source).length > 0 ? String(artwork.source) + "&shadow" : ""
        visible: artwork.status === Image.Ready
    }
}
