import QtQuick
import ZelvoChat

// The striped and dotted surface behind the navigation rail. Painted once per size and
// appearance, never per frame; it takes no clicks.
Canvas {
    id: poster

    property bool dark: false
    // The poster's colours, from the top; the appearance that sets `dark` sets them too.
    readonly property var bands: Theme.posterBands

    Accessible.ignored: true
    onDarkChanged: requestPaint()
    onBandsChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        const w = width
        const h = height
        ctx.clearRect(0, 0, w, h)
        const bands = poster.bands
        const stops = [0, 0.31, 0.46, 0.66, 0.78, 0.89, 1.0]
        const axis = (degrees, extent) => {
            const a = degrees * Math.PI / 180
            const dx = Math.sin(a) * extent
            const dy = Math.cos(a) * extent
            return [w / 2 - dx, h / 2 - dy, w / 2 + dx, h / 2 + dy]
        }
        const a29 = 29 * Math.PI / 180
        const band = axis(29, (h * Math.cos(a29) + w * Math.sin(a29)) / 2)
        const fill = ctx.createLinearGradient(band[0], band[1], band[2], band[3])
        for (let i = 0; i < bands.length; ++i) {
            fill.addColorStop(stops[i], bands[i].toString())
            fill.addColorStop(stops[i + 1], bands[i].toString())
        }
        ctx.fillStyle = fill
        ctx.fillRect(0, 0, w, h)

        const dot = dark ? [0xF1 / 255, 0xD0 / 255, 0xAA / 255, 0.45] : [1, 0xD3 / 255, 0xA4 / 255, 0.54]
        const tint = factor => Qt.rgba(dot[0], dot[1], dot[2], dot[3] * factor)
        const a30 = 30 * Math.PI / 180
        const glow = axis(30, (h * Math.cos(a30) + w * Math.sin(a30)) / 2)
        const dots = ctx.createLinearGradient(glow[0], glow[1], glow[2], glow[3])
        dots.addColorStop(0.29, tint(0))
        dots.addColorStop(0.33, tint(0.33))
        dots.addColorStop(0.48, tint(1))
        dots.addColorStop(0.76, tint(1))
        dots.addColorStop(0.84, tint(0))
        dots.addColorStop(0.88, tint(0))
        dots.addColorStop(1.0, tint(0.44))
        ctx.beginPath()
        for (let y = 0; y <= h + 1; y += 3) {
            for (let x = (y / 3) % 2 === 0 ? 0 : 3; x <= w + 1; x += 6) {
                ctx.moveTo(x + 0.8, y)
                ctx.arc(x, y, 0.8, 0, 2 * Math.PI)
            }
        }
        ctx.fillStyle = dots
        ctx.fill()
    }
}
