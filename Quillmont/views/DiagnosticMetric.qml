import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A large value over a small label; the value stays on one line and shrinks to 75 % of its
// size before it is cut.
Item {
    id: metric
    property string value
    property string label
    /// Qt.AlignLeft, Qt.AlignHCenter or Qt.AlignRight.
    property int alignment: Qt.AlignLeft

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.verticalCenter: parent.verticalCenter
        width: metric.width
        spacing: 3

        Label {
            objectName: "metricValue"
            Layout.fillWidth: true
            text: metric.value
            textFormat: Text.PlainText
            font.family: Theme.title3.family
            font.pixelSize: Theme.title3.pixelSize
            font.weight: Font.DemiBold
            horizontalAlignment: metric.alignment
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.ceil(Theme.title3.pixelSize * 0.75)
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Label {
            Layout.fillWidth: true
            text: metric.label
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondary
            horizontalAlignment: metric.alignment
        }
    }
}
