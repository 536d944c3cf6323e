import QtQuick

// The product name in its three colours; it shrinks down to 40 % rather than wrap.
Text {
    property bool dark: false

    readonly property color first: dark ? Qt.rgba(0.45, 0.73, 0.35, 1) : Qt.rgba(0.23, 0.43, 0.17, 1)
    readonly property color second: dark ? Qt.rgba(1, 0.76, 0.29, 1) : Qt.rgba(0.59, 0.37, 0.05, 1)
    readonly property color third: dark ? Qt.rgba(0.95, 0.36, 0.31, 1) : Qt.rgba(0.69, 0.17, 0.14, 1)

    textFormat: Text.StyledText
    text: "<font color=\"" + first + "\">Zel</font><font color=\"" + second + "\">vo</font><font color=\""
          + third + "\">Chat</font>"
    font.pixelSize: 78
    font.weight: Font.Black
    fontSizeMode: Text.HorizontalFit
    minimumPixelSize: 31
    Accessible.name: "ZelvoChat"
}
