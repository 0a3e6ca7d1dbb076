// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick

// A circular arrow running counter-clockwise, its head at the top pointing left.
Canvas {
    id: icon

    property color color: "black"
    property real lineWidth: 2

    implicitWidth: 22
    implicitHeight: 22

    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const r = Math.min(width, height) / 2 - lineWidth - 1
        const cx = width / 2
        const cy = height / 2 + 1
        ctx.strokeStyle = color
        ctx.fillStyle = color
        ctx.lineWidth = lineWidth
        ctx.lineCap = "round"
        // The ring, from the top clockwise round to the upper left, open between them.
        ctx.beginPath()
        ctx.arc(cx, cy, r, -Math.PI / 2, -Math.PI * 5 / 6, false)
        ctx.stroke()
        // The head at the ring's top end, pointing left.
        const head = r * 0.5
        ctx.beginPath()
        ctx.moveTo(cx - head, cy - r)
        ctx.lineTo(cx + head * 0.3, cy - r - head * 0.9)
        ctx.lineTo(cx + head * 0.3, cy - r + head * 0.9)
        ctx.closePath()
        ctx.fill()
    }
}
