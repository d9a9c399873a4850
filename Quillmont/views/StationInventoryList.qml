import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.ViewModels

// The station table of the devices workspace: a fixed header, a divider, then one row per
// station in the order the main window's state gives them, or the empty state. A click on a
// row selects its station (also when it is already selected).
ColumnLayout {
    id: list
    property ContentViewModel content

    spacing: 0

    // The column widths shared by the header and every row.
    readonly property real ipColumnWidth: 125
    readonly property real macColumnWidth: 145
    readonly property real columnSpacing: 12

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: header.implicitHeight + 14
        color: Theme.barMaterial

        RowLayout {
            id: header
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 7
            anchors.bottomMargin: 7
            spacing: list.columnSpacing

            component HeaderText: Label {
                textFormat: Text.PlainText
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.DemiBold
                color: Theme.secondary
                elide: Text.ElideRight
            }
            HeaderText {
                Layout.fillWidth: true
                Layout.minimumWidth: 180
                text: "Name · Hersteller"
            }
            HeaderText {
                Layout.preferredWidth: list.ipColumnWidth
                text: "IP-Adresse"
            }
            HeaderText {
                Layout.preferredWidth: list.macColumnWidth
                text: "MAC-Adresse"
            }
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }
    EmptyStatePlaceholder {
        objectName: "stationListEmptyState"
        visible: list.content !== null && list.content.visibleStationCount === 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        title: "Keine passenden Geräte"
        symbol: "server.rack"
        description: "Passe Filter oder Suche an oder starte einen Netzwerkscan."
    }
    ListView {
        id: rows
        objectName: "stationList"
        visible: !(list.content !== null && list.content.visibleStationCount === 0)
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: list.content ? list.content.stationModel : null
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        delegate: ItemDelegate {
            id: row
            required property int index
            required property string stationID
            required property string stationName
            required property string vendorName
            required property string deviceType
            required property string vendorSymbol
            required property string ipAddress
            required property string macAddress

            objectName: "stationRow." + stationID
            Accessible.name: objectName
            width: ListView.view.width
            highlighted: list.content !== null && list.content.selectedStationID === stationID
            topPadding: 3
            bottomPadding: 3
            leftPadding: 12
            rightPadding: 12
            onClicked: list.content.selectStation(stationID)

            background: Rectangle {
                color: row.highlighted ? Theme.accentFill
                     : row.index % 2 === 1 ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.04)
                     : "transparent"
            }
            contentItem: RowLayout {
                spacing: list.columnSpacing

                RowLayout {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 180
                    spacing: 9

                    SymbolImage {
                        ligature: row.vendorSymbol
                        color: row.highlighted ? Theme.textOnAccent
                             : row.vendorName !== "" ? Theme.accent : Theme.secondary
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2

                        Label {
                            objectName: "stationName"
                            Layout.fillWidth: true
                            text: row.stationName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: row.highlighted ? Theme.textOnAccent : Theme.primary
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: row.vendorName !== ""
                            text: row.vendorName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: Theme.caption
                            color: row.highlighted ? Theme.textOnAccent : Theme.secondary
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: row.deviceType !== ""
                            text: row.deviceType
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: Theme.caption
                            color: row.highlighted ? Theme.textOnAccent : Theme.secondary
                        }
                    }
                }
                Label {
                    objectName: "ipAddress"
                    Layout.preferredWidth: list.ipColumnWidth
                    text: row.ipAddress !== "" ? row.ipAddress : "—"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.monospaced.family
                    font.pixelSize: Theme.caption.pixelSize
                    color: row.highlighted ? Theme.textOnAccent : Theme.primary
                }
                Label {
                    objectName: "macAddress"
                    Layout.preferredWidth: list.macColumnWidth
                    text: row.macAddress !== "" ? row.macAddress : "—"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.monospaced.family
                    font.pixelSize: Theme.caption.pixelSize
                    color: row.highlighted ? Theme.textOnAccent : Theme.primary
                }
            }
        }
    }
}
