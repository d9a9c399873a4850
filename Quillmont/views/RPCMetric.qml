import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A number over its caption. `value` arrives formatted with the locale's digit grouping.
ColumnLayout {
    property string title
    property string value

    spacing: 1

    Label {
        objectName: "metricValue"
        text: parent.value
        textFormat: Text.PlainText
        font.family: Theme.headline.family
        font.pixelSize: Theme.headline.pixelSize
        font.weight: Theme.headline.weight
    }
    Label {
        text: parent.title
        textFormat: Text.PlainText
        font: Theme.caption2
        color: Theme.secondary
    }
}
