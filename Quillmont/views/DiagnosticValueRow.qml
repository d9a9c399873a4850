import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A label on the left and its value on the right (at most two lines), 4 px above and below.
Item {
    id: row
    property string label
    property string value
    /// The value's colour; the primary text colour unless set.
    property color valueColor: Theme.primary
    property bool monospaced: false

    Layout.fillWidth: true
    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight + 8

    RowLayout {
        id: layout
        y: 4
        width: row.width
        spacing: 12

        Label {
            Layout.alignment: Qt.AlignTop
            text: row.label
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.secondary
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 12
        }
        Label {
            objectName: "valueRowValue"
            Layout.alignment: Qt.AlignTop
            Layout.maximumWidth: row.width * 0.7
            text: row.value
            textFormat: Text.PlainText
            font.family: row.monospaced ? Theme.monospaced.family : Theme.callout.family
            font.pixelSize: Theme.callout.pixelSize
            font.weight: Font.Medium
            color: row.valueColor
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
