import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.ViewModels

// The diagnostics section: five cards, 14 px apart, 28 px inside the detail column. The main
// window scrolls it and gives it its width.
Item {
    id: section
    property ContentViewModel content

    implicitWidth: cards.implicitWidth + 56
    implicitHeight: cards.implicitHeight + 56

    DiagnosticsViewModel {
        id: diagnostics
        content: section.content
    }

    // One entry of the audit log: its severity badge, label and time, and the message.
    component AuditLogRow: Item {
        id: logRow
        required property string severityLabel
        required property string symbol
        required property string tint
        required property string timestampText
        required property string message
        readonly property color tintColor: Theme.color(tint)

        implicitHeight: rowLayout.implicitHeight + 20

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Qt.rgba(logRow.tintColor.r, logRow.tintColor.g, logRow.tintColor.b, 0.045)
            border.width: 1
            border.color: Qt.rgba(logRow.tintColor.r, logRow.tintColor.g, logRow.tintColor.b, 0.11)
        }
        RowLayout {
            id: rowLayout
            x: 12
            y: 10
            width: logRow.width - 24
            spacing: 11

            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 30
                implicitHeight: 30
                radius: 8
                color: Qt.rgba(logRow.tintColor.r, logRow.tintColor.g, logRow.tintColor.b, 0.11)
                SymbolImage {
                    anchors.centerIn: parent
                    name: logRow.symbol
                    size: Theme.subheadline.pixelSize + 2
                    font.weight: Font.DemiBold
                    color: logRow.tintColor
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Label {
                        text: logRow.severityLabel
                        textFormat: Text.PlainText
                        font.family: Theme.caption.family
                        font.pixelSize: Theme.caption.pixelSize
                        font.weight: Font.DemiBold
                        color: logRow.tintColor
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Label {
                        text: logRow.timestampText
                        textFormat: Text.PlainText
                        font.family: Theme.caption.family
                        font.pixelSize: Theme.caption.pixelSize
                        color: Theme.secondary
                    }
                }
                TextEdit {
                    objectName: "auditLogMessage"
                    Layout.fillWidth: true
                    text: logRow.message
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font: Theme.callout
                    color: Theme.primary
                    selectionColor: Theme.accent
                }
            }
        }
    }

    ColumnLayout {
        id: cards
        x: 28
        y: 28
        width: section.width - 56
        spacing: 14

        DiagnosticCard {
            objectName: "diagnosticDiscoveryCard"
            title: "Erkennung"
            symbol: "antenna.radiowaves.left.and.right"
            tint: Theme.blue

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                DiagnosticMetric {
                    objectName: "stationCountMetric"
                    Layout.preferredWidth: 1
                    value: diagnostics.stationCountText
                    label: "Stationen"
                    alignment: Qt.AlignHCenter
                }
                Rectangle {
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: 1
                    implicitHeight: 34
                    color: Theme.separator
                }
                DiagnosticMetric {
                    objectName: "phaseMetric"
                    Layout.preferredWidth: 1
                    value: diagnostics.phaseLabel
                    label: "Phase"
                    alignment: Qt.AlignLeft
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
            }
            DiagnosticStatusRow {
                objectName: "networkServiceRow"
                title: "Netzwerkdienst"
                value: AppState.networkServiceStatusText
                symbol: "gearshape.2"
                tint: Theme.blue

                Button {
                    objectName: "activateNetworkServiceButton"
                    visible: AppState.canActivateNetworkService
                    text: "Aktivieren…"
                    onClicked: diagnostics.activateNetworkService()
                }
            }
        }

        DiagnosticCard {
            objectName: "diagnosticConfigurationCard"
            title: "Letzte Konfiguration"
            symbol: "arrow.triangle.2.circlepath"
            tint: Theme.orange

            DiagnosticEmptyState {
                objectName: "configurationEmptyState"
                visible: !diagnostics.hasConfigurationResult
                title: "Noch keine Konfiguration"
                message: "Konfigurationstransaktionen erscheinen hier nach dem ersten Vorgang."
                symbol: "checkmark.circle"
            }
            ColumnLayout {
                objectName: "configurationResult"
                visible: diagnostics.hasConfigurationResult
                Layout.fillWidth: true
                spacing: 0
                DiagnosticValueRow {
                    label: "Ziel"
                    value: diagnostics.configurationTarget
                    monospaced: true
                }
                DiagnosticValueRow {
                    label: "Status"
                    value: diagnostics.configurationStatusLabel
                    valueColor: diagnostics.configurationSucceeded ? Theme.green : Theme.red
                }
                DiagnosticValueRow {
                    label: "XID"
                    value: diagnostics.configurationXID
                    monospaced: true
                }
                DiagnosticValueRow {
                    label: "Dauer"
                    value: diagnostics.configurationDuration
                }
                Label {
                    objectName: "configurationMessage"
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                    text: diagnostics.configurationMessage
                    textFormat: Text.PlainText
                    font: Theme.callout
                    color: diagnostics.configurationSucceeded ? Theme.green : Theme.red
                    wrapMode: Text.Wrap
                }
            }
        }

        DiagnosticCard {
            objectName: "diagnosticFrameCard"
            title: "Frame- und Scan-Diagnose"
            symbol: "waveform.path"
            tint: Theme.purple

            DiagnosticEmptyState {
                objectName: "diagnosticsEmptyState"
                visible: AppState.diagnostics.length === 0
                title: "Noch keine Diagnosedaten"
                message: "Starte eine Erkennung, um Frame- und Scan-Informationen zu sammeln."
                symbol: "waveform.path"
            }
            ColumnLayout {
                id: diagnosticLines
                objectName: "diagnosticLines"
                visible: AppState.diagnostics.length > 0
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: AppState.diagnostics
                    delegate: Item {
                        id: line
                        required property string modelData
                        // As wide as the text, never wider than the card.
                        readonly property real naturalWidth: Math.ceil(lineWidth.advanceWidth)
                                                             + 24 + 10 + chevron.implicitWidth
                        Layout.fillWidth: true
                        Layout.preferredWidth: naturalWidth
                        Layout.maximumWidth: naturalWidth
                        TextMetrics {
                            id: lineWidth
                            font: Theme.monospaced
                            text: line.modelData
                        }
                        implicitHeight: Math.max(lineText.implicitHeight,
                                                 chevron.implicitHeight + 2) + 18
                        Rectangle {
                            anchors.fill: parent
                            radius: 9
                            color: Qt.rgba(Theme.quaternary.r, Theme.quaternary.g,
                                           Theme.quaternary.b, Theme.quaternary.a * 0.35)
                        }
                        SymbolImage {
                            id: chevron
                            x: 12
                            y: 11
                            name: "chevron.right"
                            size: Theme.caption2.pixelSize + 2
                            font.weight: Font.Bold
                            color: Theme.purple
                        }
                        TextEdit {
                            id: lineText
                            objectName: "diagnosticLine"
                            x: chevron.x + chevron.implicitWidth + 10
                            y: 9
                            width: line.width - x - 12
                            text: line.modelData
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                            font: Theme.monospaced
                            color: Theme.primary
                            selectionColor: Theme.accent
                        }
                    }
                }
            }
        }

        DiagnosticCard {
            objectName: "diagnosticExportCard"
            title: "Export"
            symbol: "square.and.arrow.up"
            tint: Theme.green

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Repeater {
                    model: [
                        { name: "exportCSVButton", label: "CSV", symbol: "tablecells" },
                        { name: "exportJSONButton", label: "JSON", symbol: "curlybraces" },
                        { name: "exportPCAPButton", label: "PCAP", symbol: "waveform" }
                    ]
                    delegate: Button {
                        id: exportButton
                        required property var modelData
                        required property int index
                        objectName: modelData.name
                        Layout.fillWidth: true
                        Layout.minimumWidth: 130
                        Layout.preferredWidth: 1
                        enabled: index !== 2 || diagnostics.canExportCapturedFrames
                        text: modelData.label
                        contentItem: Row {
                            spacing: 6
                            Item {
                                width: Math.max(0, (exportButton.availableWidth
                                                    - exportSymbol.implicitWidth - 6
                                                    - exportLabel.implicitWidth) / 2 - 6)
                                height: 1
                            }
                            SymbolImage {
                                id: exportSymbol
                                anchors.verticalCenter: parent.verticalCenter
                                name: exportButton.modelData.symbol
                                color: exportButton.enabled ? Theme.primary : Theme.disabledText
                            }
                            Label {
                                id: exportLabel
                                anchors.verticalCenter: parent.verticalCenter
                                text: exportButton.text
                                textFormat: Text.PlainText
                                color: exportButton.enabled ? Theme.primary : Theme.disabledText
                            }
                        }
                        onClicked: {
                            if (index === 0) {
                                diagnostics.exportInventoryCSV()
                            } else if (index === 1) {
                                diagnostics.exportInventoryJSON()
                            } else {
                                diagnostics.exportCapturedFrames()
                            }
                        }
                    }
                }
            }
        }

        DiagnosticCard {
            objectName: "diagnosticAuditLog"
            Accessible.name: "diagnosticAuditLog"
            title: "Audit-Log"
            symbol: "list.bullet.rectangle.portrait"
            tint: Theme.blue

            RowLayout {
                Layout.fillWidth: true
                SymbolImage {
                    name: "tray.full"
                    size: Theme.caption.pixelSize + 2
                    color: Theme.secondary
                }
                Label {
                    objectName: "auditLogCount"
                    text: diagnostics.auditLogCountText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondary
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    id: clearButton
                    objectName: "clearAuditLogButton"
                    text: "Log leeren"
                    enabled: diagnostics.hasAuditLogEntries
                    contentItem: Row {
                        spacing: 6
                        SymbolImage {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "trash"
                            size: Theme.bodySize
                            color: clearButton.enabled ? Theme.primary : Theme.disabledText
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: clearButton.text
                            textFormat: Text.PlainText
                            color: clearButton.enabled ? Theme.primary : Theme.disabledText
                        }
                    }
                    onClicked: diagnostics.clearAuditLog()
                }
            }
            DiagnosticEmptyState {
                objectName: "auditLogEmptyState"
                visible: !diagnostics.hasAuditLogEntries
                title: "Noch keine Meldungen"
                message: "Informationen, Warnungen und Fehler werden hier chronologisch protokolliert."
                symbol: "list.bullet.rectangle.portrait"
            }
            // Built lazily: a full log of 500 entries only makes the rows in view; beyond its
            // height the list scrolls on its own.
            ListView {
                id: auditLogList
                objectName: "auditLogList"
                visible: diagnostics.hasAuditLogEntries
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(contentHeight, 480)
                clip: true
                spacing: 8
                model: diagnostics.auditLog
                boundsBehavior: Flickable.StopAtBounds
                // The bar floats over the rows' trailing inset. Making room for it only while
                // the list overflows would narrow the rows, which wraps their messages onto
                // more lines, which changes whether the list overflows: a binding loop.
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                }
                delegate: AuditLogRow {
                    width: auditLogList.width
                }
            }
        }
    }
}
