import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.ViewModels

// The devices section: the searchable, filterable station list beside the selected station's
// detail pane. The view model decides the two widths.
Item {
    id: workspace
    property ContentViewModel content
    readonly property real listWidth: content ? content.devicesListWidth(width) : 0
    readonly property real detailWidth: content ? content.devicesDetailWidth(width) : 0

    clip: true

    // Ctrl+F puts the cursor into the search field.
    Shortcut {
        sequences: [StandardKey.Find]
        enabled: workspace.visible
        onActivated: searchField.forceActiveFocus()
    }

    ColumnLayout {
        id: listPane
        x: 0
        width: workspace.listWidth
        height: workspace.height
        spacing: 0

        TextField {
            placeholderTextColor: Theme.tertiary
            id: searchField
            objectName: "stationSearchField"
            Accessible.name: "stationSearchField"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 10
            placeholderText: "Name, IP, MAC, Typ, Artikel- oder Seriennummer"
            text: workspace.content.searchText
            onTextEdited: workspace.content.searchText = text
            leftPadding: 30
            SymbolImage {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                name: "magnifyingglass"
                color: Theme.secondary
            }
        }

        // The filter bar: one row where it fits, else the count above the segments.
        Item {
            id: filterBar
            Layout.fillWidth: true
            implicitHeight: (oneRow ? Math.max(filterTitle.implicitHeight, segments.implicitHeight)
                                    : filterTitle.implicitHeight + 8 + segments.implicitHeight) + 20
            readonly property bool oneRow: filterTitle.implicitWidth + segments.implicitWidth
                                           + countText.implicitWidth + 3 * 12 + 24 <= width

            Label {
                id: filterTitle
                x: 12
                y: filterBar.oneRow ? (filterBar.height - height) / 2 : 10
                text: "Filter"
                textFormat: Text.PlainText
                font: Theme.headline
            }
            SegmentedPicker {
                id: segments
                objectName: "stationFilter"
                Accessible.name: "Filter"
                x: filterBar.oneRow ? filterTitle.x + filterTitle.width + 12 : 12
                y: filterBar.oneRow ? (filterBar.height - height) / 2
                                    : filterTitle.y + filterTitle.height + 8
                segments: [{ value: "siemensAndProfinet", title: "Siemens & PROFINET",
                             name: "filter.siemensAndProfinet" },
                           { value: "all", title: "Alle", name: "filter.all" },
                           { value: "configured", title: "DCP bestätigt",
                             name: "filter.configured" },
                           { value: "unresolved", title: "Ungeklärt", name: "filter.unresolved" }]
                value: workspace.content.filter
                onActivated: (value) => workspace.content.filter = value
            }
            Label {
                id: countText
                objectName: "visibleStationCount"
                x: filterBar.width - width - 12
                y: filterBar.oneRow ? (filterBar.height - height) / 2 : filterTitle.y
                text: workspace.content.visibleStationCountText
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondary
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        StationInventoryList {
            Layout.fillWidth: true
            Layout.fillHeight: true
            content: workspace.content
        }
    }
    Rectangle {
        x: workspace.listWidth
        width: 1
        height: workspace.height
        color: Theme.separator
    }
    Item {
        id: detailPane
        objectName: "stationDetailPane"
        x: workspace.listWidth + 1
        width: workspace.detailWidth
        height: workspace.height

        EmptyStatePlaceholder {
            objectName: "noSelectionPlaceholder"
            anchors.fill: parent
            visible: !workspace.content.hasSelectedStation
            title: "Gerät auswählen"
            symbol: "server.rack"
            description: "Wähle links ein Gerät aus, um Details und Konfigurationsmöglichkeiten zu sehen."
        }
        ScrollView {
            id: detailScroll
            anchors.fill: parent
            visible: workspace.content.hasSelectedStation
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth
            // The pane sits 18 px inside the area on every side; the content counts both
            // insets, or the last card's bottom could never be scrolled into view.
            contentHeight: detailView.implicitHeight + 36

            StationDetailView {
                id: detailView
                x: 18
                y: 18
                width: detailScroll.availableWidth - 36
                content: workspace.content
            }
        }
    }
}
