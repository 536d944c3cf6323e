import QtQuick
import ZelvoChat

// The quoted photo beside a reply's excerpt: its thumbnail, else the photo symbol.
Item {
    id: quoted

    required property QuotedPhotoPreviewModel photo

    implicitWidth: 36
    implicitHeight: 32
    Accessible.role: Accessible.Graphic
    Accessible.name: photo ? photo.accessibleName : ""

    Binding {
        target: quoted.photo
        property: "visible"
        value: quoted.visible
        when: quoted.photo !== null
    }

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: Theme.alpha(Theme.neutral, 0.2)
        Image {
            objectName: "quotedPhoto"
            anchors.fill: parent
            visible: quoted.photo !== null && quoted.photo.hasPreview
            // Cut to the backdrop's rounded corners at the size shown.
            source: quoted.photo ? RoundedPictures.address(quoted.photo.preview, 5 * Screen.devicePixelRatio, true) : ""
            sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
            sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
            asynchronous: true
            cache: false
            fillMode: Image.PreserveAspectCrop
        }
        Image {
            anchors.centerIn: parent
            width: 18
            height: 18
            visible: quoted.photo === null || !quoted.photo.hasPreview
            source: "qrc:/zelvochat/icons/photo.svg"
            sourceSize.width: 18
            sourceSize.height: 18
            opacity: 0.6
        }
    }
}
