import QtQuick
import ZelvoChat

// The coloured bar along the bottom edge of a conversation's header bar, with a glow rising above
// it the lower the level. Over the window's colour; never takes a click, hidden from
// accessibility. Qt 6.4 gives no colour-scheme hint: the lightness of the palette's window colour
// decides dark.
Rectangle {
    id: bevel

    // 1 (critical) to 5 (optimal).
    required property int level
    readonly property bool dark: bevel.palette.window.hslLightness < 0.5
    // The colour of the bar and the glow.
    readonly property color colour: style.bevelColour

    objectName: "securityBevel"
    color: bevel.palette.window
    enabled: false
    Accessible.ignored: true

    ConversationSecurityControl {
        id: style
        level: bevel.level
        dark: bevel.dark
    }
    Rectangle {
        objectName: "securityGlow"
        visible: style.glowFraction > 0
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.height * style.glowFraction
        gradient: Gradient {
            GradientStop {
                position: 0
                color: "transparent"
            }
            GradientStop {
                position: 0.6
                color: Theme.alpha(style.bevelColour, 0.22)
            }
            GradientStop {
                position: 1
                color: Theme.alpha(style.bevelColour, style.glowOpacity)
            }
        }
    }
    Rectangle {
        objectName: "securityBar"
        anchors.bottom: parent.bottom
        width: parent.width
        height: style.barHeight
        gradient: Gradient {
            GradientStop {
                position: 0
                color: style.bevelColour
            }
            GradientStop {
                position: 1
                color: Theme.alpha(style.bevelColour, 0.78)
            }
        }
    }
}
