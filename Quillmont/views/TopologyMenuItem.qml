import QtQuick
import QtQuick.Controls

// A menu entry with a system symbol before its text. A hidden entry takes no room, so entries
// can be shown by condition inside one menu.
MenuItem {
    id: item
    property string symbol: ""

    height: visible ? implicitHeight : 0
    contentItem: Row {
        spacing: 7
        leftPadding: item.checkable ? item.indicator.width + item.spacing : 0
        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            visible: item.symbol !== ""
            name: item.symbol
            color: item.enabled ? Theme.primary : Theme.disabledText
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            textFormat: Text.PlainText
            color: item.enabled ? Theme.primary : Theme.disabledText
        }
    }
}
