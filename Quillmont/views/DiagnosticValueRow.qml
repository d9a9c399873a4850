import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A label on the left and its value on the right (at most two lines), 4 px above and below.
// Placed by anchors rather than a RowLayout: a value that wraps changes its height with the
// row's width, and a layout around it could polish in a loop.
Item {
    id: row
    property string label
    property string value
    /// The value's colour; the primary text colour unless set.
    property color valueColor: Theme.primary
    property bool monospaced: false

    Layout.fillWidth: true
    implicitWidth: labelText.implicitWidth + 12 + valueText.implicitWidth
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight) + 8

    Label {
        id: labelText
        y: 4
        text: row.label
        textFormat: Text.PlainText
        font: Theme.body
        color: Theme.secondary
    }
    Label {
        id: valueText
        objectName: "valueRowValue"
        y: 4
        anchors.right: parent.right
        width: Math.min(implicitWidth, row.width * 0.7)
        text: row.value
        textFormat: Text.PlainText
        font.family: row.monospaced ? Theme.monospaced.family : Theme.callout.family
        font.pixelSize: Theme.callout.pixelSize
        font.weight: Font.Medium
        color: row.valueColor
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        maximumLineCount: 2
        elide: Text.ElideRight
    }
}
