import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The two-line heading of a device card: the title in the headline style, the subtitle below in
// caption, secondary. Both texts are shown as given.
ColumnLayout {
    property string title
    property string subtitle

    Layout.fillWidth: true
    spacing: 2

    Label {
        Layout.fillWidth: true
        text: parent.title
        textFormat: Text.PlainText
        font: Theme.headline
        wrapMode: Text.Wrap
    }
    Label {
        Layout.fillWidth: true
        text: parent.subtitle
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
    }
}
