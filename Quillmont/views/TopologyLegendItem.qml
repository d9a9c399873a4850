import QtQuick
import QtQuick.Controls

// One trust of the legend: a filled circle and the trust's label, both in its colour.
Row {
    id: legendItem
    property string label: ""
    property string colorName: "secondary"

    spacing: 3
    SymbolImage {
        anchors.verticalCenter: parent.verticalCenter
        name: "circle.fill"
        size: Theme.caption2.pixelSize
        color: Theme.color(legendItem.colorName)
    }
    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: legendItem.label
        textFormat: Text.PlainText
        font: Theme.caption2
        color: Theme.color(legendItem.colorName)
    }
}
