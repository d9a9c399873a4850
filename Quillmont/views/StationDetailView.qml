import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.ViewModels

// The selected station with every device action: who it is, which DCP interface the actions go
// to, the read-only DCP actions, the interface search and its candidates, the LLDP ports, the
// identity evidence, the configuration editor and the RPC inventory. The view model decides
// which of these the chosen device allows; this file only lays them out. The main window puts
// the pane into its scrolling area with the inset around it.
ColumnLayout {
    id: pane
    property ContentViewModel content

    spacing: 18

    StationDetailViewModel {
        id: detail
        content: pane.content
    }

    component CardLabel: RowLayout {
        property string text
        property string symbol
        property color color: Theme.primary
        property font font: Theme.caption
        property bool selectable: false
        Layout.fillWidth: true
        spacing: 6
        SymbolImage {
            Layout.alignment: Qt.AlignTop
            name: parent.symbol
            size: parent.font.pixelSize + 1
            color: parent.color
        }
        TextEdit {
            Layout.fillWidth: true
            text: parent.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: parent.selectable
            activeFocusOnPress: parent.selectable
            wrapMode: TextEdit.Wrap
            font: parent.font
            color: parent.color
        }
    }

    // The search label: the spinner takes the label's place while this station is searched.
    component SearchButton: BorderedButton {
        symbol: "magnifyingglass"
        busy: detail.isResolving
        progressName: "searchProgress"
        enabled: detail.searchEnabled
        onClicked: detail.searchTarget()
    }
    component ProminentSearchButton: ProminentButton {
        symbol: "magnifyingglass"
        busy: detail.isResolving
        progressName: "searchProgress"
        enabled: detail.searchEnabled
        onClicked: detail.searchTarget()
    }

    ColumnLayout {
        id: stack
        Layout.fillWidth: true
        spacing: 18
        visible: detail.hasStation

        // Header card.
        DeviceCard {
            objectName: "stationHeaderCard"
            RowLayout {
                Layout.fillWidth: true
                spacing: 14
                Rectangle {
                    readonly property color tint: detail.station.vendorName !== "" ? Theme.accent
                                                                                   : Theme.secondary
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 50
                    implicitHeight: 50
                    radius: 14
                    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
                    // The vendor directory names the icon font's ligature directly.
                    Text {
                        objectName: "vendorSymbol"
                        anchors.centerIn: parent
                        text: detail.station.vendorSymbol
                        textFormat: Text.PlainText
                        font.family: Symbols.fontFamily
                        font.pixelSize: Theme.title3.pixelSize + 8
                        color: parent.tint
                        Accessible.ignored: true
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    TextEdit {
                        objectName: "stationHeaderName"
                        Layout.fillWidth: true
                        // At most two lines of a long name.
                        Layout.maximumHeight: Math.ceil(2 * font.pixelSize * 1.35)
                        clip: true
                        text: detail.title
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.family: Theme.title3.family
                        font.pixelSize: Theme.title3.pixelSize
                        font.weight: Font.DemiBold
                        color: Theme.primary
                    }
                    CardLabel {
                        objectName: "stationVendor"
                        visible: detail.station.vendorName !== ""
                        text: detail.station.vendorName
                        symbol: "building.2"
                        font: Theme.subheadline
                        color: Theme.secondary
                        selectable: true
                    }
                    CardLabel {
                        objectName: "stationDeviceType"
                        visible: detail.station.deviceType !== ""
                        text: detail.station.deviceType
                        symbol: "cpu"
                        font: Theme.subheadline
                        color: Theme.secondary
                        selectable: true
                    }
                    CardLabel {
                        objectName: "confirmedTargetMAC"
                        visible: detail.confirmedTargetMAC !== ""
                        text: detail.confirmedTargetMAC
                        symbol: "checkmark.shield.fill"
                        font: Qt.font({ family: Theme.monospaced.family,
                                        pixelSize: Theme.caption.pixelSize,
                                        weight: Font.Medium })
                        color: Theme.green
                        selectable: true
                    }
                }
            }
            MenuSeparator {
                visible: detail.hasProductIdentity
                Layout.fillWidth: true
                padding: 0
            }
            DeviceProductIdentityGrid {
                visible: detail.hasProductIdentity
                facts: detail.productIdentityFacts
            }
        }

        // The RPC inventory of the confirmed device.
        RPCInventoryCard {
            visible: detail.showsRPCInventory
            viewModel: detail.rpcInventory
        }

        // Action card.
        DeviceCard {
            objectName: "deviceActionCard"
            DeviceSectionHeader {
                title: "Geräteaktionen"
                subtitle: detail.actionSubtitle
            }
            ColumnLayout {
                visible: detail.targetMode === "confirmed"
                Layout.fillWidth: true
                spacing: 13
                RowLayout {
                    spacing: 10
                    BorderedButton {
                        objectName: "refreshDeviceButton"
                        text: "Aktualisieren"
                        symbol: "arrow.clockwise"
                        enabled: detail.deviceActionsEnabled
                        onClicked: detail.refresh()
                    }
                    BorderedButton {
                        objectName: "signalDeviceButton"
                        text: "Blinken"
                        symbol: "light.beacon.max"
                        enabled: detail.deviceActionsEnabled
                        onClicked: detail.signalDevice()
                    }
                }
                DeviceHint {
                    text: detail.confirmedActionHint
                    symbol: "checkmark.shield.fill"
                    color: Theme.green
                }
            }
            ColumnLayout {
                visible: detail.targetMode === "direct"
                Layout.fillWidth: true
                spacing: 13
                DeviceHint {
                    objectName: "directActionHint"
                    text: detail.directActionHint
                    symbol: "network.badge.shield.half.filled"
                    color: Theme.orange
                }
                SearchButton {
                    objectName: "searchOptionalButton"
                    text: "DCP-Info optional suchen"
                }
            }
            DeviceHint {
                objectName: "routedScanHint"
                visible: detail.targetMode === "undetermined" && detail.station.isRoutedOnly
                text: "Dieses Gerät wurde über einen gerouteten IP-Scan gefunden. "
                      + "DCP-Konfiguration ist nur im lokalen Layer-2-Netz möglich."
                symbol: "point.3.connected.trianglepath.dotted"
                color: Theme.blue
            }
            ColumnLayout {
                visible: detail.targetMode === "undetermined" && !detail.station.isRoutedOnly
                Layout.fillWidth: true
                spacing: 13
                ProminentSearchButton {
                    objectName: "searchInterfaceButton"
                    text: "DCP-Schnittstelle suchen"
                }
                DeviceHint {
                    text: "Die Suche sendet ausschließlich lesende DCP-Get-Anfragen und ändert "
                          + "das Gerät nicht."
                    symbol: "info.circle"
                    color: Theme.secondary
                }
            }
        }

        // Port card.
        DeviceCard {
            objectName: "portCard"
            DeviceSectionHeader {
                title: "Physische Ports"
                subtitle: "Über LLDP beobachtete Verbindungen"
            }
            DeviceHint {
                visible: detail.ports.length === 0
                text: "Kein LLDP-Port erkannt."
                symbol: "cable.connector.horizontal"
                color: Theme.secondary
            }
            Repeater {
                model: detail.ports
                delegate: ColumnLayout {
                    required property var modelData
                    objectName: "portRow." + modelData.id
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    spacing: 3
                    CardLabel {
                        text: modelData.title
                        symbol: "cable.connector.horizontal"
                        font: Qt.font({ family: Theme.subheadline.family,
                                        pixelSize: Theme.subheadline.pixelSize,
                                        weight: Font.DemiBold })
                    }
                    TextEdit {
                        text: modelData.macAddress
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        font.family: Theme.monospaced.family
                        font.pixelSize: Theme.caption.pixelSize
                        color: Theme.secondary
                    }
                    TextEdit {
                        visible: modelData.hasChassisID
                        Layout.fillWidth: true
                        Layout.maximumHeight: 2 * (font.pixelSize * 1.4)
                        clip: true
                        text: modelData.chassisID
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font: Theme.caption
                        color: Theme.secondary
                    }
                }
            }
        }

        // The configuration editor of the chosen device.
        DeviceCard {
            objectName: "stationConfigurationEditorCard"
            visible: detail.showsEditor
            StationConfigurationEditor {
                objectName: "stationConfigurationEditor"
                viewModel: detail.editor
                spacing: 13
            }
        }

        // Candidate card.
        DeviceCard {
            objectName: "candidateCard"
            visible: detail.showsCandidates
            DeviceSectionHeader {
                title: "DCP-Kandidaten"
                subtitle: "Bitte nur einen plausiblen Treffer bestätigen"
            }
            DeviceHint {
                visible: detail.candidates.length === 0
                text: "Keine DCP-Schnittstelle hat im Bereich von ±12 MAC-Adressen geantwortet."
                symbol: "exclamationmark.triangle.fill"
                color: Theme.orange
            }
            Repeater {
                model: detail.candidates
                delegate: RowLayout {
                    required property var modelData
                    objectName: "candidateRow." + modelData.id
                    Layout.fillWidth: true
                    Layout.topMargin: 3
                    Layout.bottomMargin: 3
                    ColumnLayout {
                        Layout.fillWidth: true
                        TextEdit {
                            text: modelData.macAddress
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            font.family: Theme.monospaced.family
                            font.pixelSize: Theme.subheadline.pixelSize
                            font.weight: Font.DemiBold
                            color: Theme.primary
                        }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.detail
                            textFormat: Text.PlainText
                            font: Theme.caption
                            color: Theme.secondary
                            wrapMode: Text.Wrap
                        }
                    }
                    Button {
                        objectName: "confirmCandidateButton." + modelData.macAddress
                        Accessible.name: "Ziel bestätigen"
                        text: "Ziel bestätigen"
                        enabled: modelData.canConfirm
                        onClicked: detail.confirmCandidate(modelData.macAddress)
                    }
                }
            }
        }

        // Evidence card.
        DeviceCard {
            objectName: "evidenceCard"
            DeviceSectionHeader {
                title: "Identitätsnachweise"
                subtitle: "Grundlage für sichere Konfigurationsänderungen"
            }
            DeviceHint {
                visible: detail.evidence.length === 0
                text: "Noch kein bestätigter DCP-Identitätsnachweis."
                symbol: "questionmark.circle"
                color: Theme.secondary
            }
            Repeater {
                model: detail.evidence
                delegate: CardLabel {
                    required property var modelData
                    text: modelData.detail
                    symbol: modelData.trusted ? "checkmark.circle" : "questionmark.circle"
                    color: modelData.trusted ? Theme.primary : Theme.secondary
                }
            }
        }

    }
}
