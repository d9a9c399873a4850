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
    /// The title's objectName.
    property string titleName: ""
    /// The progress indicator's colour. A busy button is disabled, and the dimmed grey of its
    /// label would leave the indicator faint: the style hands in one that stands out from the
    /// fill it draws at that time, as a symbol does.
    property color indicatorColor: color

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
            objectName: label.titleName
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
        palette.text: label.indicatorColor
        running: label.busy
        visible: label.busy
        opacity: label.busy ? 1 : 0
    }
}
