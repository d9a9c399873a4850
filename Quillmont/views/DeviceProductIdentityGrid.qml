import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A station's order number, serial number, hardware and firmware version as an adaptive grid of
// cells (as many columns of at least 160 px as fit). `facts` is the list the view model builds
// (each element with title, value and symbol).
ColumnLayout {
    id: grid
    property var facts: []
    readonly property int columnCount: Math.max(1, Math.floor((width + 10) / 170))

    Layout.fillWidth: true
    spacing: 9

    Label {
        text: "Geräteidentität"
        textFormat: Text.PlainText
        font.family: Theme.caption.family
        font.pixelSize: Theme.caption.pixelSize
        font.weight: Font.DemiBold
        color: Theme.secondary
    }
    // A positioner rather than a GridLayout: Qt 6.4's GridLayout can crash when a Repeater's
    // cells are destroyed together with it.
    Grid {
        id: cells
        objectName: "productIdentityCells"
        readonly property real cellWidth: (width - (columns - 1) * columnSpacing) / columns
        Layout.fillWidth: true
        columns: grid.columnCount
        columnSpacing: 10
        rowSpacing: 10

        Repeater {
            model: grid.facts
            delegate: Item {
                required property var modelData
                objectName: "productIdentityFact." + modelData.title
                width: cells.cellWidth
                implicitHeight: Math.max(46, cellRow.implicitHeight) + 20

                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: Theme.quaternary
                    opacity: 0.45
                }
                RowLayout {
                    id: cellRow
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 8

                    SymbolImage {
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        name: modelData.symbol
                        size: Theme.caption.pixelSize + 2
                        color: Theme.accent
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 2

                        Label {
                            text: modelData.title
                            textFormat: Text.PlainText
                            font.family: Theme.caption2.family
                            font.pixelSize: Theme.caption2.pixelSize
                            font.weight: Font.Medium
                            color: Theme.secondary
                        }
                        TextEdit {
                            objectName: "value"
                            Layout.fillWidth: true
                            text: modelData.value
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                            font: Theme.monospaced
                            color: Theme.primary
                        }
                    }
                }
            }
        }
    }
}
