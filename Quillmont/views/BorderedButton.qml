import QtQuick
import QtQuick.Controls

// The bordered style, drawn once: the platform's outlined button with a symbol before the title
// and a progress indicator in the title's place while busy.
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
    /// The label's colour while enabled (a tinted button); the platform's button text by default.
    property color tint: palette.buttonText

    Accessible.name: text
    topPadding: 5
    bottomPadding: 5
    leftPadding: 10
    rightPadding: 10

    contentItem: ButtonLabel {
        text: control.text
        symbol: control.symbol
        busy: control.busy
        color: control.enabled ? control.tint : Theme.disabledText
        font: control.font
        progressName: control.progressName
        titleName: control.titleName
        indicatorColor: control.enabled ? control.tint : Theme.secondary
    }
}
