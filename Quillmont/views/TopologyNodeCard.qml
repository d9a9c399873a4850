import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels

// One node of the canvas as a card of 250 × 150: symbol and name, vendor, trust badge, IPv4
// and MAC addresses. A click selects the node, dragging moves it, a secondary click opens the
// DCP actions of its station. The card lies on the scaled canvas, centred on its position.
Item {
    id: card
    property TopologyGraphViewModel graph

    required property string nodeID
    required property string name
    required property double canvasX
    required property double canvasY
    required property bool isHost
    required property string symbolName
    required property string symbolLigature
    required property string symbolColor
    required property string vendorText
    required property string trustLabel
    required property string trustColor
    required property string ipAddress
    required property var macLines
    required property bool hasNoMAC
    required property string moreMACText
    required property bool isSelected
    required property bool hasStation
    required property string menuNote
    required property bool hasRepresentativeDevice
    required property bool hasConfigurationDevice

    readonly property bool busy: graph !== null && graph.isPerformingAction
    readonly property color trustColorValue: Theme.color(trustColor)

    objectName: "topologyNode." + nodeID
    width: graph ? graph.nodeWidth : 250
    height: graph ? graph.nodeHeight : 150
    x: canvasX - width / 2
    y: canvasY - height / 2

    // Shadow two points down: stronger in the accent colour when selected.
    Rectangle {
        x: 0
        y: 2
        width: parent.width
        height: parent.height
        radius: 12
        color: card.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)
                               : Qt.rgba(0, 0, 0, 0.08)
    }
    Rectangle {
        objectName: "topologyNodeFrame"
        anchors.fill: parent
        radius: 12
        color: Theme.palette.window
        border.width: card.isSelected ? 3 : 1.5
        border.color: card.isSelected ? Theme.accent
                                      : Qt.rgba(card.trustColorValue.r, card.trustColorValue.g,
                                                card.trustColorValue.b, 0.75)
    }

    Column {
        // Disabled while a device action runs: greyed, and the card takes no clicks.
        enabled: !card.busy
        opacity: enabled ? 1 : 0.5
        x: 11
        width: parent.width - 22
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        Row {
            width: parent.width
            spacing: 7
            SymbolImage {
                id: symbol
                anchors.verticalCenter: parent.verticalCenter
                name: card.symbolName
                ligature: card.symbolLigature
                color: Theme.color(card.symbolColor)
            }
            Label {
                objectName: "topologyNodeName"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - symbol.width - parent.spacing
                text: card.name
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Theme.subheadline.family
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.DemiBold
            }
        }
        Label {
            objectName: "topologyNodeVendor"
            visible: !card.isHost
            width: parent.width
            text: card.vendorText
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font: Theme.caption2
            color: Theme.secondary
        }
        Rectangle {
            objectName: "topologyNodeTrust"
            width: trustText.implicitWidth + 12
            height: trustText.implicitHeight + 4
            radius: height / 2
            color: Qt.rgba(card.trustColorValue.r, card.trustColorValue.g, card.trustColorValue.b,
                           0.12)
            Label {
                id: trustText
                anchors.centerIn: parent
                text: card.trustLabel
                textFormat: Text.PlainText
                font.family: Theme.caption2.family
                font.pixelSize: Theme.caption2.pixelSize
                font.weight: Font.DemiBold
                color: card.trustColorValue
            }
        }
        Row {
            visible: card.ipAddress !== ""
            spacing: 4
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                name: "network"
                size: Theme.caption.pixelSize + 1
                color: Theme.secondary
            }
            Label {
                objectName: "topologyNodeIP"
                anchors.verticalCenter: parent.verticalCenter
                text: card.ipAddress
                textFormat: Text.PlainText
                font.family: Theme.monospaced.family
                font.pixelSize: Theme.caption.pixelSize
                color: Theme.secondary
            }
        }
        Repeater {
            model: card.macLines
            delegate: Label {
                required property string modelData
                width: card.width - 22
                text: modelData
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Theme.monospaced.family
                font.pixelSize: card.hasNoMAC ? Theme.caption.pixelSize
                                              : Theme.caption2.pixelSize
                color: Theme.secondary
            }
        }
        Label {
            objectName: "topologyNodeMoreMACs"
            visible: card.moreMACText !== ""
            text: card.moreMACText
            textFormat: Text.PlainText
            font: Theme.caption2
            color: Theme.tertiary
        }
    }

    // The card's pointer handling: a click selects, a drag moves the node (the view model
    // applies the minimum distance), a secondary click opens the menu. Translations are taken in
    // the window's coordinates, which are the canvas view's points.
    MouseArea {
        id: pointer
        objectName: "topologyNodePointer"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property point pressPoint

        onPressed: (mouse) => {
            if (mouse.button === Qt.RightButton) {
                if (!card.busy)
                    menu.popup()
                return
            }
            pressPoint = mapToItem(null, mouse.x, mouse.y)
        }
        onPositionChanged: (mouse) => {
            if (!(mouse.buttons & Qt.LeftButton))
                return
            const point = mapToItem(null, mouse.x, mouse.y)
            card.graph.nodePointerMoved(card.nodeID, point.x - pressPoint.x,
                                        point.y - pressPoint.y)
        }
        onReleased: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                card.graph.nodePointerReleased(card.nodeID)
        }
        onCanceled: card.graph.nodePointerReleased(card.nodeID)
    }

    FittedMenu {
        id: menu
        objectName: "topologyNodeMenu"

        MenuItem {
            objectName: "topologyNodeMenu.note"
            visible: !card.hasStation
            height: visible ? implicitHeight : 0
            enabled: false
            text: card.menuNote
        }
        TopologyMenuItem {
            objectName: "topologyNodeMenu.showDetails"
            visible: card.hasStation
            text: "Details anzeigen"
            symbol: "sidebar.right"
            onTriggered: card.graph.triggerNodeAction(card.nodeID, "showDetails")
        }
        MenuSeparator {
            visible: card.hasStation
            height: visible ? implicitHeight : 0
        }
        TopologyMenuItem {
            objectName: "topologyNodeMenu.refresh"
            visible: card.hasStation && card.hasRepresentativeDevice
            text: "Details aktualisieren"
            symbol: "arrow.clockwise"
            onTriggered: card.graph.triggerNodeAction(card.nodeID, "refresh")
        }
        TopologyMenuItem {
            objectName: "topologyNodeMenu.signal"
            visible: card.hasStation && card.hasRepresentativeDevice
            text: "Gerät blinken lassen"
            symbol: "light.beacon.max"
            onTriggered: card.graph.triggerNodeAction(card.nodeID, "signal")
        }
        TopologyMenuItem {
            objectName: "topologyNodeMenu.loadRPCInventory"
            visible: card.hasStation && card.hasRepresentativeDevice
            text: "RPC-Inventar laden"
            symbol: "list.bullet.rectangle"
            onTriggered: card.graph.triggerNodeAction(card.nodeID, "loadRPCInventory")
        }
        MenuSeparator {
            visible: card.hasStation && card.hasRepresentativeDevice
            height: visible ? implicitHeight : 0
        }
        TopologyMenuItem {
            objectName: "topologyNodeMenu.resolveTarget"
            visible: card.hasStation && !card.hasConfigurationDevice
            text: "DCP-Schnittstelle suchen"
            symbol: "magnifyingglass"
            onTriggered: card.graph.triggerNodeAction(card.nodeID, "resolveTarget")
        }
        TopologyMenuItem {
            objectName: "topologyNodeMenu.setIP"
            visible: card.hasStation && card.hasConfigurationDevice
            text: "IP-Adresse setzen…"
            symbol: "network.badge.shield.half.filled"
            onTriggered: card.graph.triggerNodeAction(card.nodeID, "setIP")
        }
        TopologyMenuItem {
            objectName: "topologyNodeMenu.setName"
            visible: card.hasStation && card.hasConfigurationDevice
            text: "PROFINET-Name setzen…"
            symbol: "tag"
            onTriggered: card.graph.triggerNodeAction(card.nodeID, "setName")
        }
    }
}
