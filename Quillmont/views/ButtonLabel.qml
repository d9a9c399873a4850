import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A button's label: an optional symbol before the title, and a progress indicator in the same
// place. While busy the title is fully transparent and the indicator opaque, so the button keeps
// its size.
Item {
    id: label
    property string text
    property string symbol: ""
    property bool busy: false
    property color color: Theme.primary
    property font font: Theme.body
    property string progressName: ""

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, progress.height)

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6
        opacity: label.busy ? 0 : 1
        SymbolImage {
            visible: label.symbol !== ""
            name: label.symbol
            size: label.font.pixelSize + 2
            color: label.color
        }
        Label {
            text: label.text
            textFormat: Text.PlainText
            font: label.font
            color: label.color
        }
    }
    BusyIndicator {
        id: progress
        objectName: label.progressName
        anchors.centerIn: parent
        width: 18
        height: 18
        padding: 0
        palette.text: label.color
        running: label.busy
        opacity: label.busy ? 1 : 0
    }
}
