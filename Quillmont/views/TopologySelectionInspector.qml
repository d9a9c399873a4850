import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels

// The canvas's bottom-leading panel while a visible node is selected: its symbol, name, vendor
// and address, the way to the station's full details, and the dismissal of the selection.
Rectangle {
    id: inspector
    objectName: "TopologySelectionInspector"
    property TopologyGraphViewModel graph
    readonly property var node: graph ? graph.inspector : ({})

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 20
    radius: 10
    color: Theme.barMaterial

    // The shadow: black at 10 %, two points down.
    Rectangle {
        z: -1
        x: 0
        y: 2
        width: parent.width
        height: parent.height
        radius: parent.radius
        color: Qt.rgba(0, 0, 0, 0.1)
    }

    // The panel hides the canvas: outside its two buttons, the name and the addresses included,
    // it is the canvas's background. A drag pans, a click changes nothing, and a card hidden
    // beneath gets no press. The buttons lie above and work as before; the wheel is left to the
    // canvas, which zooms.
    TopologyPanSurface {
        objectName: "topologyInspectorPanSurface"
        anchors.fill: parent
        graph: inspector.graph
    }

    Row {
        id: row
        x: 10
        y: 10
        spacing: 12

        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            name: inspector.node.symbolName || ""
            ligature: inspector.node.symbolLigature || ""
            size: Theme.title3.pixelSize + 4
            color: Theme.color(inspector.node.symbolColor || "secondary")
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Label {
                objectName: "topologyInspectorName"
                text: inspector.node.name || ""
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Theme.subheadline.family
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "topologyInspectorVendor"
                visible: !(inspector.node.isHost || false)
                text: inspector.node.vendorText || ""
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font: Theme.caption
                color: Theme.secondary
            }
            Label {
                objectName: "topologyInspectorAddress"
                text: inspector.node.addressText || ""
                textFormat: Text.PlainText
                font.family: Theme.monospaced.family
                font.pixelSize: Theme.caption.pixelSize
                color: Theme.secondary
            }
        }
        TopologySymbolButton {
            objectName: "topologyInspectorDetails"
            anchors.verticalCenter: parent.verticalCenter
            visible: inspector.node.hasStation || false
            text: "Vollständige Details"
            symbol: "sidebar.right"
            onClicked: inspector.graph.showSelectedDetails()
        }
        TopologySymbolButton {
            objectName: "topologyInspectorDismiss"
            anchors.verticalCenter: parent.verticalCenter
            text: "Auswahl aufheben"
            symbol: "xmark"
            symbolOnly: true
            flat: true
            onClicked: inspector.graph.dismissSelection()
        }
    }
}
