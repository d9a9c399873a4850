import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.ViewModels

// The topology section: the reference bar, the canvas (or a placeholder without topology) and,
// while there are any, the differences to the reference.
Item {
    id: workspaceView
    objectName: "topologyWorkspace"
    property ContentViewModel content

    TopologyWorkspaceViewModel {
        id: workspace
        content: workspaceView.content
    }
    property alias workspace: workspace

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "topologyReferenceBar"
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8

            TopologySymbolButton {
                objectName: "topologyUseAsReference"
                text: "Aktuelle Topologie als Referenz"
                symbol: "bookmark"
                enabled: workspace.hasTopology
                onClicked: workspace.useTopologyAsReference()
            }
            TopologySymbolButton {
                objectName: "topologySaveReference"
                text: "Referenz speichern…"
                symbol: "square.and.arrow.down"
                enabled: workspace.hasTopology
                onClicked: workspace.saveTopologyReference()
            }
            TopologySymbolButton {
                objectName: "topologyLoadReference"
                text: "Referenz laden…"
                symbol: "folder"
                onClicked: workspace.loadTopologyReference()
            }
            Label {
                objectName: "topologyReferenceLoaded"
                visible: workspace.hasReference
                text: "Referenz geladen"
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondary
            }
            Item {
                Layout.fillWidth: true
            }
            Row {
                objectName: "topologyDifferenceCount"
                visible: workspace.differenceCountText !== ""
                spacing: 4
                SymbolImage {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.triangle.fill"
                    color: Theme.orange
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: workspace.differenceCountText
                    textFormat: Text.PlainText
                    color: Theme.orange
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.separator
        }
        // The canvas exists only while it is on screen and a topology is present, so that it
        // restores its saved view when it comes and saves it when it goes.
        Loader {
            objectName: "topologyCanvasLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: workspaceView.visible
            sourceComponent: workspace.hasTopology ? canvasComponent : placeholderComponent
        }
        Rectangle {
            visible: workspace.differences.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.separator
        }
        ListView {
            objectName: "topologyDifferences"
            visible: workspace.differences.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 150
            clip: true
            model: workspace.differences
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                required property var modelData
                width: ListView.view.width
                contentItem: Row {
                    spacing: 7
                    SymbolImage {
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.symbol
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.message
                        textFormat: Text.PlainText
                    }
                }
            }
        }
    }

    Component {
        id: canvasComponent
        TopologyCanvas {
            graph: workspace.graph
        }
    }
    Component {
        id: placeholderComponent
        EmptyStatePlaceholder {
            objectName: "topologyPlaceholder"
            title: "Keine Topologie"
            symbol: "point.3.connected.trianglepath.dotted"
            description: "Starte die Erkennung, um die direkt beobachtete LLDP-Topologie aufzubauen."
        }
    }
}
