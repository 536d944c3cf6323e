import QtQuick
import ZelvoChat

// The coloured bar along the bottom edge of a conversation's header, with a glow rising above it
// the lower the level. Over the window's colour; never takes a click, hidden from accessibility.
// Qt 6.4 gives no colour-scheme hint: the lightness of the palette's window colour decides dark.
Rectangle {
    id: bevel

    required property ConversationSecurityControl security
    readonly property bool dark: bevel.palette.window.hslLightness < 0.5

    objectName: "securityBevel"
    color: bevel.palette.window
    enabled: false
    Accessible.ignored: true

    Binding {
        target: bevel.security
        property: "dark"
        value: bevel.dark
    }
    Binding {
        target: bevel.security
        property: "shown"
        value: bevel.visible
    }
    Rectangle {
        objectName: "securityGlow"
        visible: bevel.security.glowFraction > 0
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.height * bevel.security.glowFraction
        gradient: Gradient {
            GradientStop {
                position: 0
                color: "transparent"
            }
            GradientStop {
                position: 0.6
                color: Qt.rgba(bevel.security.bevelColour.r, bevel.security.bevelColour.g, bevel.security.bevelColour.b, 0.22)
            }
            GradientStop {
                position: 1
                color: Qt.rgba(bevel.security.bevelColour.r, bevel.security.bevelColour.g, bevel.security.bevelColour.b, bevel.security.glowOpacity)
            }
        }
    }
    Rectangle {
        objectName: "securityBar"
        anchors.bottom: parent.bottom
        width: parent.width
        height: bevel.security.barHeight
        gradient: Gradient {
            GradientStop {
                position: 0
                color: bevel.security.bevelColour
            }
            GradientStop {
                position: 1
                color: Qt.rgba(bevel.security.bevelColour.r, bevel.security.bevelColour.g, bevel.security.bevelColour.b, 0.78)
            }
        }
    }
}
