import QtQuick
import QtQuick.Controls.impl
import ZelvoChat

// The yellow triangle in the top right corner of a device switch whose device does not work. The
// switch's tooltip and the words read to assistive tools say the problem; the triangle is only seen.
IconImage {
    id: warning

    // The problem; none: no triangle.
    required property string issue

    objectName: "callDeviceWarning"
    visible: warning.issue.length > 0
    anchors.top: parent ? parent.top : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.margins: Theme.spacingTiny
    width: 10
    height: 10
    sourceSize.width: 10
    sourceSize.height: 10
    source: "qrc:/zelvochat/icons/exclamationmark-triangle-fill.svg"
    color: Theme.warning
    Accessible.ignored: true
}
