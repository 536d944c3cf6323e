import QtQuick
import QtQuick.Controls.impl

// One of the call-back feature's hand drawings ("CallbackWaveBold", "CallbackWave"), in the colour
// of where it stands, fitted to the frame its host gives it.
IconImage {
    id: hand

    property string asset: "CallbackWaveBold"

    source: hand.visible ? "qrc:/zelvochat/icons/" + hand.asset + ".svg" : ""
    sourceSize.width: Math.max(1, Math.ceil(hand.width))
    sourceSize.height: Math.max(1, Math.ceil(hand.height))
    fillMode: Image.PreserveAspectFit
}
