import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels

// The canvas's top-trailing toolbar: the display switch, the filter menu, the zoom and the view
// commands.
Item {
    id: toolbar
    objectName: "topologyToolbar"
    property TopologyGraphViewModel graph

    /// The controls' distance from the canvas's top and trailing edges.
    readonly property real edgeMargin: 12
    /// How far the backdrop reaches past the controls towards the canvas.
    readonly property real backdropPadding: 8

    implicitWidth: controls.implicitWidth + edgeMargin + backdropPadding
    implicitHeight: controls.implicitHeight + edgeMargin + backdropPadding

    // The zoom is plain text and "Mehr" a borderless button: without a fill of their own, a
    // card panned under them would mix its text with theirs. An opaque backdrop in the window's
    // colour hides the canvas behind the controls. It reaches a little past the controls and
    // draws its edge there, since a card is just as opaque in the same colour and its text cut
    // off at an invisible edge would still seem to run into theirs. Towards the canvas's top and
    // trailing edges it closes up to them: a card passing through a gap there would show the
    // bottoms of its glyphs as a dotted line. Its rounded corners and edge on those two sides
    // lie past the toolbar and are cut off.
    Item {
        anchors.fill: parent
        clip: true

        Rectangle {
            objectName: "topologyToolbarBackdrop"
            anchors.fill: parent
            anchors.topMargin: -radius
            anchors.rightMargin: -radius
            radius: 8
            color: Theme.palette.window
            border.width: 1
            border.color: Theme.separator
        }
    }

    // The backdrop hides the canvas but is no control: everywhere outside the controls, the zoom
    // text included, it is the canvas's background. A drag pans, a click changes nothing, and a
    // card hidden beneath gets no press. The wheel is left to the canvas, which zooms.
    TopologyPanSurface {
        objectName: "topologyToolbarPanSurface"
        anchors.fill: parent
        graph: toolbar.graph
    }

    Column {
        id: controls
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: toolbar.edgeMargin
        anchors.rightMargin: toolbar.edgeMargin
        spacing: 8

        Row {
            anchors.right: parent.right
            spacing: 8

            // The display switch as a two-segment control; its title "Anzeige" is not shown.
            SegmentedPicker {
                objectName: "topologyDisplaySwitch"
                anchors.verticalCenter: parent.verticalCenter
                width: 240
                Accessible.name: "Anzeige"
                equalSegments: true
                segments: [{ value: "connected", title: "Verbunden",
                             name: "topologyDisplayConnected" },
                           { value: "all", title: toolbar.graph ? toolbar.graph.allNodesLabel : "",
                             name: "topologyDisplayAll" }]
                value: toolbar.graph !== null && toolbar.graph.showsAll ? "all" : "connected"
                onActivated: (value) => toolbar.graph.showsAll = value === "all"
            }
            TopologySymbolButton {
                id: filterButton
                objectName: "topologyFilterButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "Filter"
                symbol: "line.3.horizontal.decrease.circle"
                onClicked: filterMenu.popup(filterButton, 0, filterButton.height)

                FittedMenu {
                    id: filterMenu
                    objectName: "topologyFilterMenu"
                    TopologyChoiceMenu {
                        objectName: "topologyManufacturerMenu"
                        title: "Hersteller"
                        entries: toolbar.graph ? toolbar.graph.manufacturerEntries : []
                        chosenIndex: toolbar.graph ? toolbar.graph.manufacturerIndex : -1
                        onChosen: (index) => toolbar.graph.chooseManufacturer(index)
                    }
                    TopologyChoiceMenu {
                        objectName: "topologyStatusMenu"
                        title: "Status"
                        entries: toolbar.graph ? toolbar.graph.stationStatusEntries : []
                        chosenIndex: toolbar.graph ? toolbar.graph.stationStatusIndex : -1
                        onChosen: (index) => toolbar.graph.chooseStationStatus(index)
                    }
                    TopologyChoiceMenu {
                        objectName: "topologyEvidenceMenu"
                        title: "Nachweis"
                        entries: toolbar.graph ? toolbar.graph.evidenceEntries : []
                        chosenIndex: toolbar.graph ? toolbar.graph.evidenceIndex : -1
                        onChosen: (index) => toolbar.graph.chooseEvidence(index)
                    }
                    TopologyChoiceMenu {
                        objectName: "topologyVLANMenu"
                        title: "VLAN"
                        entries: toolbar.graph ? toolbar.graph.vlanEntries : []
                        chosenIndex: toolbar.graph ? toolbar.graph.vlanIndex : -1
                        onChosen: (index) => toolbar.graph.chooseVLAN(index)
                    }
                    MenuSeparator {}
                    MenuItem {
                        objectName: "topologyResetFilters"
                        text: "Filter zurücksetzen"
                        onTriggered: toolbar.graph.resetFilters()
                    }
                }
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 8

            Label {
                objectName: "topologyZoom"
                anchors.verticalCenter: parent.verticalCenter
                text: toolbar.graph ? toolbar.graph.zoomText : ""
                textFormat: Text.PlainText
                // Monospaced digits keep the toolbar from jittering while the zoom changes.
                font.family: Theme.monospaced.family
                font.pixelSize: Theme.caption.pixelSize
                color: Theme.secondary
            }
            TopologySymbolButton {
                objectName: "topologyArrangeAutomatically"
                anchors.verticalCenter: parent.verticalCenter
                text: "Automatisch anordnen"
                symbol: "rectangle.3.group"
                onClicked: toolbar.graph.arrangeAutomatically()
            }
            TopologySymbolButton {
                objectName: "topologyResetView"
                anchors.verticalCenter: parent.verticalCenter
                text: "Ansicht zurücksetzen"
                symbol: "scope"
                onClicked: toolbar.graph.resetView()
            }
            TopologySymbolButton {
                id: moreButton
                objectName: "topologyMoreButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "Mehr"
                symbol: "ellipsis.circle"
                flat: true
                onClicked: moreMenu.open()

                FittedMenu {
                    id: moreMenu
                    objectName: "topologyMoreMenu"
                    // The toolbar sits at the trailing edge: the menu opens leftwards, ending with
                    // the button, also while it takes the width of its entries.
                    x: moreButton.width - width
                    y: moreButton.height
                    TopologyMenuItem {
                        objectName: "topologyDeleteSavedView"
                        text: "Gespeicherte Ansicht löschen"
                        symbol: "trash"
                        onTriggered: toolbar.graph.deleteSavedView()
                    }
                }
            }
        }
    }
}
