// Fibres that sway and stretch with the voice. The program sets `level` (0…1) thirty times a second;
// the page eases towards it so the motion stays smooth between pushes.
import QtQuick

Item {
    id: page
    property real level: 0
    property real shown: level
    property real phase: 0

    Behavior on shown { NumberAnimation { duration: 140; easing.type: Easing.OutCubic } }
    NumberAnimation on phase { from: 0; to: 2 * Math.PI; duration: 2400; loops: Animation.Infinite }

    Repeater {
        model: 24
        Rectangle {
            required property int index
            readonly property real along: index / 23
            // Fibres near the middle reach furthest, each a little out of step with its neighbours.
            readonly property real reach: 0.12 + 0.88 * page.shown * Math.pow(Math.sin(Math.PI * along), 1.5)
            readonly property real sway: 0.5 + 0.5 * Math.sin(page.phase + index * 0.7)
            width: Math.max(2, page.width / 24 * 0.42)
            height: Math.max(width, page.height * reach * (0.55 + 0.45 * sway))
            radius: width / 2
            x: (index + 0.5) * page.width / 24 - width / 2
            y: (page.height - height) / 2
            color: Qt.rgba(0.93, 0.93, 0.93, 0.35 + 0.6 * page.shown)
            antialiasing: true
        }
    }
}
