import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels

// The canvas's top-leading panel: how to use it, the trust legend, and how many network finds
// the connected display leaves out.
Rectangle {
    id: panel
    objectName: "topologyHintPanel"
    property TopologyGraphViewModel graph

    implicitWidth: content.implicitWidth + 18
    implicitHeight: content.implicitHeight + 18
    radius: 8
    color: Theme.barMaterial

    // The panel hides the canvas but holds no control: all of it, legend and texts included, is
    // the canvas's background. A drag pans, a click changes nothing, and a card hidden beneath
    // gets no press. The wheel is left to the canvas, which zooms.
    TopologyPanSurface {
        objectName: "topologyHintPanelPanSurface"
        anchors.fill: parent
        graph: panel.graph
    }

    Column {
        id: content
        x: 9
        y: 9
        spacing: 6

        Row {
            spacing: 5
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                name: "hand.draw"
                size: Theme.caption.pixelSize + 2
                color: Theme.secondary
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "Hintergrund ziehen · Mausrad zoomt · Gerät ziehen oder rechtsklicken"
                textFormat: Text.PlainText
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.Medium
                color: Theme.secondary
            }
        }
        Row {
            spacing: 10
            Repeater {
                model: panel.graph ? panel.graph.legend : []
                delegate: TopologyLegendItem {
                    required property var modelData
                    objectName: "topologyLegendItem"
                    label: modelData.label
                    colorName: modelData.color
                }
            }
        }
        Label {
            objectName: "topologyHiddenFinds"
            visible: panel.graph !== null && panel.graph.hiddenFindsText !== ""
            text: panel.graph ? panel.graph.hiddenFindsText : ""
            textFormat: Text.PlainText
            font: Theme.caption2
            color: Theme.secondary
        }
    }
}
