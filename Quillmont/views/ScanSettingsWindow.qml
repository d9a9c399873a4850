import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.ViewModels

// The window "scan-settings": a working copy of the scan settings in four groups; nothing
// reaches the application before "Übernehmen" succeeds. The main window creates it once and
// shows it again on every "Scan-Einstellungen…"; each showing starts from the settings in effect.
ApplicationWindow {
    id: window
    objectName: "scan-settings"
    title: "Scan-Einstellungen"
    width: 680
    height: 820
    minimumWidth: 620
    minimumHeight: 720

    ScanSettingsViewModel {
        id: settings
        objectName: "scanSettingsModel"
        appState: AppState
    }

    onVisibleChanged: {
        if (visible) {
            settings.reload()
        }
    }

    function applyAndClose() {
        if (settings.apply()) {
            window.close()
        } else {
            revealErrorLine()
        }
    }

    // The error line keeps its place at the end of the groups, which at the window's usual size
    // is below the fold: scroll just far enough to show it whole, with the padding below it.
    function revealErrorLine() {
        // The line has only just become visible; lay the column out now to know where it is.
        groups.ensurePolished()
        const flickable = scroll.contentItem
        const lineBottom = groups.y + errorLine.y + errorLine.height + 24
        const end = Math.max(0, flickable.contentHeight - flickable.height)
        flickable.contentY = Math.max(flickable.contentY,
                                      Math.min(end, lineBottom - flickable.height))
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: window.applyAndClose()
    }
    Shortcut {
        sequence: "Escape"
        onActivated: window.close()
    }

    // A group box whose title is a symbol and a headline.
    component SettingsGroup: GroupBox {
        id: group
        property string symbol
        Layout.fillWidth: true
        topPadding: implicitLabelHeight + 4 + 8
        label: Row {
            x: group.leftPadding
            spacing: 6
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                name: group.symbol
                size: Theme.headline.pixelSize + 2
                color: group.enabled ? Theme.primary : Theme.disabledText
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: group.title
                textFormat: Text.PlainText
                font: Theme.headline
            }
        }
    }

    // A title, arrows that step the value, and the value text in a column of fixed width.
    component StepperRow: RowLayout {
        id: stepper
        property string title
        property string valueText
        property string stepperName
        property string hiddenLabel
        property real valueWidth: 66
        property bool exactWidth: false
        signal step(int direction)
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: stepper.title
            textFormat: Text.PlainText
        }
        Column {
            objectName: stepper.stepperName
            Accessible.name: stepper.hiddenLabel
            spacing: 0
            ToolButton {
                objectName: stepper.stepperName + "Up"
                implicitWidth: 22
                implicitHeight: 14
                padding: 0
                contentItem: SymbolImage {
                    name: "chevron.up"
                    size: 14
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: parent.enabled ? Theme.primary : Theme.disabledText
                }
                autoRepeat: true
                onClicked: stepper.step(1)
            }
            ToolButton {
                objectName: stepper.stepperName + "Down"
                implicitWidth: 22
                implicitHeight: 14
                padding: 0
                contentItem: SymbolImage {
                    name: "chevron.down"
                    size: 14
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: parent.enabled ? Theme.primary : Theme.disabledText
                }
                autoRepeat: true
                onClicked: stepper.step(-1)
            }
        }
        Label {
            objectName: stepper.stepperName + "Value"
            Layout.preferredWidth: stepper.exactWidth ? stepper.valueWidth
                                                      : Math.max(stepper.valueWidth, implicitWidth)
            Layout.maximumWidth: stepper.exactWidth ? stepper.valueWidth : -1
            text: stepper.valueText
            textFormat: Text.PlainText
            font.family: Theme.body.family
            font.pixelSize: Theme.bodySize
            horizontalAlignment: Text.AlignRight
        }
    }

    // A caption note that wraps, never cut.
    component Note: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: scroll
            objectName: "scanSettingsScrollArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            // The groups sit 24 px inside the area on every side; the content counts both.
            contentHeight: groups.implicitHeight + 48
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            ColumnLayout {
                id: groups
                x: 24
                y: 24
                width: scroll.availableWidth - 48
                spacing: 20

                SettingsGroup {
                    objectName: "localDiscoveryGroup"
                    title: "Lokale PROFINET-Erkennung"
                    symbol: "network"
                    ColumnLayout {
                        width: parent.width
                        spacing: 11
                        CheckBox {
                            objectName: "includeDCPSwitch"
                            text: "DCP Identify senden"
                            checked: settings.includeDCP
                            onToggled: settings.includeDCP = checked
                        }
                        RowLayout {
                            enabled: settings.dcpOptionsEnabled
                            Layout.fillWidth: true
                            Label {
                                text: "DCP-Zieladresse"
                                textFormat: Text.PlainText
                            }
                            ComboBox {
                                objectName: "dcpDestinationChoice"
                                Layout.fillWidth: true
                                model: settings.destinationChoices
                                textRole: "text"
                                currentIndex: settings.dcpDestinationIndex
                                onActivated: (index) => settings.dcpDestinationIndex = index
                            }
                        }
                        CheckBox {
                            objectName: "includeLLDPSwitch"
                            text: "LLDP-Telegramme auswerten"
                            checked: settings.includeLLDP
                            onToggled: settings.includeLLDP = checked
                        }
                        CheckBox {
                            objectName: "includeARPSwitch"
                            text: "Lokalen ARP-Scan ausführen"
                            checked: settings.includeARP
                            onToggled: settings.includeARP = checked
                        }
                        CheckBox {
                            objectName: "automaticDCPDetailsSwitch"
                            enabled: settings.dcpOptionsEnabled
                            text: "DCP-Details und CPU-MAC automatisch nachladen"
                            checked: settings.includeAutomaticDCPDetails
                            onToggled: settings.includeAutomaticDCPDetails = checked
                        }
                        StepperRow {
                            title: "CPU-MAC-Suchfenster"
                            stepperName: "macCandidateWindowStepper"
                            valueText: settings.macCandidateWindowText
                            hiddenLabel: settings.macCandidateWindowText
                            valueWidth: 42
                            exactWidth: true
                            onStep: (direction) => settings.stepMacCandidateWindow(direction)
                        }
                    }
                }

                SettingsGroup {
                    objectName: "vlanGroup"
                    title: "Getaggte VLANs"
                    symbol: "square.3.layers.3d"
                    ColumnLayout {
                        width: parent.width
                        spacing: 11
                        TextField {
                            placeholderTextColor: Theme.tertiary
                            objectName: "vlanField"
                            Layout.fillWidth: true
                            placeholderText: "z. B. 10, 20, 30-35 oder all"
                            text: settings.vlanText
                            onTextEdited: settings.vlanText = text
                        }
                        Note {
                            text: "Leer ist der Standard: Es werden nur ungetaggte und VLAN-0-priorisierte PROFINET-Frames gesendet. VLAN-IDs benötigen einen entsprechend freigeschalteten Trunk-Port."
                        }
                    }
                }

                SettingsGroup {
                    objectName: "routedGroup"
                    title: "Zusätzliche IP-Subnetze"
                    symbol: "point.3.connected.trianglepath.dotted"
                    ColumnLayout {
                        width: parent.width
                        spacing: 11
                        CheckBox {
                            objectName: "includeRoutedScanSwitch"
                            text: "Zusätzliche IP-Subnetze durchsuchen"
                            checked: settings.includeRoutedScan
                            onToggled: settings.includeRoutedScan = checked
                        }
                        ColumnLayout {
                            objectName: "subnetList"
                            enabled: settings.routedOptionsEnabled
                            Layout.fillWidth: true
                            spacing: 8
                            RowLayout {
                                Layout.fillWidth: true
                                ColumnLayout {
                                    spacing: 2
                                    Label {
                                        text: "Subnetzliste"
                                        textFormat: Text.PlainText
                                        font.family: Theme.subheadline.family
                                        font.pixelSize: Theme.subheadline.pixelSize
                                        font.weight: Font.DemiBold
                                    }
                                    Label {
                                        text: "CIDR-Subnetze, z. B. 10.20.0.0/24"
                                        textFormat: Text.PlainText
                                        font: Theme.caption
                                        color: Theme.secondary
                                    }
                                }
                                Item {
                                    Layout.fillWidth: true
                                }
                                Button {
                                    id: addSubnetButton
                                    objectName: "addSubnetButton"
                                    text: "Hinzufügen"
                                    contentItem: Row {
                                        spacing: 6
                                        SymbolImage {
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: "plus"
                                            size: Theme.bodySize
                                            color: addSubnetButton.enabled ? Theme.primary
                                                                           : Theme.disabledText
                                        }
                                        Label {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: addSubnetButton.text
                                            textFormat: Text.PlainText
                                            color: addSubnetButton.enabled ? Theme.primary
                                                                           : Theme.disabledText
                                        }
                                    }
                                    onClicked: settings.addSubnet()
                                }
                            }
                            Frame {
                                Layout.fillWidth: true
                                padding: 6
                                ColumnLayout {
                                    width: parent.width
                                    spacing: 0
                                    Item {
                                        objectName: "subnetEmptyState"
                                        visible: settings.subnets.count === 0
                                        Layout.fillWidth: true
                                        implicitWidth: emptyColumn.implicitWidth
                                        implicitHeight: Math.max(82, emptyColumn.implicitHeight)
                                        ColumnLayout {
                                            id: emptyColumn
                                            anchors.centerIn: parent
                                            width: parent.width
                                            spacing: 4
                                            SymbolImage {
                                                Layout.alignment: Qt.AlignHCenter
                                                name: "point.3.connected.trianglepath.dotted"
                                                size: 24
                                                color: Theme.secondary
                                            }
                                            Label {
                                                Layout.alignment: Qt.AlignHCenter
                                                text: "Keine zusätzlichen Subnetze"
                                                textFormat: Text.PlainText
                                                font: Theme.headline
                                            }
                                            Label {
                                                Layout.fillWidth: true
                                                horizontalAlignment: Text.AlignHCenter
                                                text: "Über „Hinzufügen“ kann ein CIDR-Subnetz angelegt werden."
                                                textFormat: Text.PlainText
                                                font: Theme.caption
                                                color: Theme.secondary
                                                wrapMode: Text.Wrap
                                            }
                                        }
                                    }
                                    ListView {
                                        id: subnetRows
                                        objectName: "subnetRows"
                                        visible: settings.subnets.count > 0
                                        Layout.fillWidth: true
                                        Layout.preferredHeight: Math.min(contentHeight + 4, 150)
                                        clip: true
                                        topMargin: 2
                                        bottomMargin: 2
                                        spacing: 8
                                        boundsBehavior: Flickable.StopAtBounds
                                        ScrollBar.vertical: ScrollBar {
                                            policy: ScrollBar.AlwaysOn
                                        }
                                        model: settings.subnets
                                        delegate: ColumnLayout {
                                            id: subnetRow
                                            required property string rowID
                                            required property string cidr
                                            required property bool isLast
                                            width: subnetRows.width - 14
                                            spacing: 8
                                            RowLayout {
                                                Layout.fillWidth: true
                                                spacing: 8
                                                SymbolImage {
                                                    Layout.preferredWidth: 18
                                                    horizontalAlignment: Text.AlignHCenter
                                                    name: "network"
                                                    color: Theme.secondary
                                                }
                                                TextField {
                                                    placeholderTextColor: Theme.tertiary
                                                    objectName: "subnetField"
                                                    Accessible.name: "Zusätzliches CIDR-Subnetz"
                                                    Layout.fillWidth: true
                                                    placeholderText: "CIDR-Subnetz"
                                                    font.family: Theme.monospaced.family
                                                    font.pixelSize: Theme.bodySize
                                                    text: subnetRow.cidr
                                                    onTextEdited: settings.setSubnetText(subnetRow.rowID, text)
                                                }
                                                ToolButton {
                                                    objectName: "removeSubnetButton"
                                                    Accessible.name: "Zusätzliches Subnetz löschen"
                                                    ToolTip.visible: hovered
                                                    ToolTip.text: "Subnetz löschen"
                                                    contentItem: SymbolImage {
                                                        name: "trash"
                                                        horizontalAlignment: Text.AlignHCenter
                                                        verticalAlignment: Text.AlignVCenter
                                                        color: parent.enabled ? Theme.red : Theme.disabledText
                                                    }
                                                    onClicked: settings.removeSubnet(subnetRow.rowID)
                                                }
                                            }
                                            Rectangle {
                                                visible: !subnetRow.isLast
                                                Layout.fillWidth: true
                                                implicitHeight: 1
                                                color: Theme.separator
                                            }
                                        }
                                    }
                                }
                            }
                        }
                        CheckBox {
                            objectName: "includeSNMPSwitch"
                            enabled: settings.routedOptionsEnabled
                            text: "SNMP-Geräteabfrage"
                            checked: settings.includeSNMP
                            onToggled: settings.includeSNMP = checked
                        }
                        TextField {
                            placeholderTextColor: Theme.tertiary
                            objectName: "snmpCommunityField"
                            Layout.fillWidth: true
                            enabled: settings.snmpCommunityEnabled
                            placeholderText: "SNMP Community"
                            text: settings.snmpCommunity
                            onTextEdited: settings.snmpCommunity = text
                        }
                        CheckBox {
                            objectName: "reverseDNSSwitch"
                            enabled: settings.routedOptionsEnabled
                            text: "Reverse-DNS-Namen laden"
                            checked: settings.includeReverseDNS
                            onToggled: settings.includeReverseDNS = checked
                        }
                        StepperRow {
                            enabled: settings.routedOptionsEnabled
                            title: "Zeitlimit je Host"
                            stepperName: "routedTimeoutStepper"
                            valueText: settings.routedTimeoutText
                            onStep: (direction) => settings.stepRoutedTimeout(direction)
                        }
                        StepperRow {
                            enabled: settings.routedOptionsEnabled
                            title: "Maximale Hosts"
                            stepperName: "routedMaximumHostsStepper"
                            valueText: settings.routedMaximumHostsText
                            onStep: (direction) => settings.stepRoutedMaximumHosts(direction)
                        }
                        StepperRow {
                            enabled: settings.routedOptionsEnabled
                            title: "Parallele Abfragen"
                            stepperName: "routedConcurrencyStepper"
                            valueText: settings.routedConcurrencyText
                            onStep: (direction) => settings.stepRoutedConcurrency(direction)
                        }
                        Note {
                            text: "Jedes eingetragene Subnetz wird zuerst direkt per Layer-2-ARP auf der ausgewählten Schnittstelle geprüft. So werden MAC-Adressen auch bei abweichender lokaler IP-Konfiguration gefunden. Zusätzlich wird SNMP für tatsächlich geroutete Netze verwendet. Nur geroutete Treffer sind schreibgeschützt."
                        }
                    }
                }

                SettingsGroup {
                    objectName: "diagnosticsGroup"
                    title: "Diagnose"
                    symbol: "waveform.path.ecg"
                    ColumnLayout {
                        width: parent.width
                        spacing: 11
                        CheckBox {
                            objectName: "captureFramesSwitch"
                            text: "Empfangene Frames für PCAP-Export speichern"
                            checked: settings.captureFrames
                            onToggled: settings.captureFrames = checked
                        }
                    }
                }

                RowLayout {
                    id: errorLine
                    objectName: "scanSettingsError"
                    visible: settings.validationError !== ""
                    Layout.fillWidth: true
                    spacing: 6
                    SymbolImage {
                        Layout.alignment: Qt.AlignTop
                        name: "exclamationmark.triangle.fill"
                        color: Theme.red
                    }
                    Label {
                        objectName: "scanSettingsErrorText"
                        Layout.fillWidth: true
                        text: settings.validationError
                        textFormat: Text.PlainText
                        font: Theme.callout
                        color: Theme.red
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + 32
            color: Theme.barMaterial
            RowLayout {
                id: footer
                x: 16
                y: 16
                width: parent.width - 32
                Button {
                    objectName: "resetScanSettingsButton"
                    text: "Auf Standard zurücksetzen"
                    onClicked: settings.resetToStandard()
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "cancelScanSettingsButton"
                    text: "Abbrechen"
                    onClicked: window.close()
                }
                ProminentButton {
                    objectName: "applyScanSettingsButton"
                    text: "Übernehmen"
                    onClicked: window.applyAndClose()
                }
            }
        }
    }
}
