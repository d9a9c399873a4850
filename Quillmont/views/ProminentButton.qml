import QtQuick
import QtQuick.Controls

// The prominent style, drawn once: filled with the accent, its label in the colour that reads
// on the accent. Disabled, the accent gives way to a neutral fill and a dimmed label, so a
// button that cannot be pressed never looks like the primary action.
Button {
    id: control
    /// A system symbol shown before the title; none when empty.
    property string symbol: ""
    /// Shows the progress indicator in the title's place.
    property bool busy: false
    /// The progress indicator's objectName.
    property string progressName: ""
    /// The title's objectName.
    property string titleName: ""

    readonly property color fillColor: !enabled ? Theme.disabledFill
                                     : down ? Qt.darker(Theme.accentFill, 1.2)
                                     : hovered ? Qt.darker(Theme.accentFill, 1.08)
                                     : Theme.accentFill
    readonly property color labelColor: enabled ? Theme.textOnAccent : Theme.disabledText

    Accessible.name: text
    topPadding: 6
    bottomPadding: 6
    leftPadding: 14
    rightPadding: 14

    contentItem: ButtonLabel {
        text: control.text
        symbol: control.symbol
        busy: control.busy
        color: control.labelColor
        font: control.font
        progressName: control.progressName
        titleName: control.titleName
        indicatorColor: control.enabled ? control.labelColor : Theme.secondary
    }
    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 28
        radius: 6
        color: control.fillColor
        border.width: control.enabled ? (control.visualFocus ? 2 : 0) : 1
        border.color: control.enabled ? Qt.lighter(Theme.accent, 1.3) : Theme.quaternary
    }
}
