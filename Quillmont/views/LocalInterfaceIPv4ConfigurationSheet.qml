import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.ViewModels

// The sheet that sets the computer's own IPv4 settings on one adapter: DHCP or a static address,
// plus aliases. It stays open after applying; only its cancel button (or Escape) closes it.
// Each opening starts from a fresh snapshot of the adapter named `interfaceName`.
Dialog {
    id: sheet
    property string interfaceName

    modal: true
    closePolicy: Popup.CloseOnEscape
    width: 500
    height: 590
    padding: 20

    onAboutToShow: {
        sheetModel.interfaceName = sheet.interfaceName
        sheetModel.reload()
    }

    LocalIPv4ConfigurationViewModel {
        id: sheetModel
        objectName: "localIPv4Model"
        appState: AppState
    }

    // A text field of the sheet: bordered, monospaced.
    component AddressField: TextField {
        placeholderTextColor: Theme.tertiary
        font.family: Theme.monospaced.family
        font.pixelSize: Theme.bodySize
        selectByMouse: true
    }

    contentItem: ColumnLayout {
        spacing: 16

        ColumnLayout {
            spacing: 4
            Label {
                text: "Rechner-IP konfigurieren"
                textFormat: Text.PlainText
                font.family: Theme.title3.family
                font.pixelSize: Theme.title3.pixelSize + 2
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "interfaceTitle"
                text: sheetModel.interfaceTitle
                textFormat: Text.PlainText
                color: Theme.secondary
            }
        }

        SegmentedPicker {
            objectName: "ipv4ModePicker"
            Accessible.name: "IPv4-Modus"
            Layout.fillWidth: true
            equalSegments: true
            segments: [{ value: "dhcp", title: "DHCP", name: "mode_dhcp" },
                       { value: "staticIPv4", title: "Statisch", name: "mode_staticIPv4" }]
            value: sheetModel.mode
            onActivated: (value) => sheetModel.mode = value
        }

        GridLayout {
            objectName: "addressGrid"
            enabled: sheetModel.gridEnabled
            columns: 2
            columnSpacing: 12
            rowSpacing: 10

            Label {
                Layout.preferredWidth: 110
                text: "IP-Adresse"
                textFormat: Text.PlainText
            }
            RowLayout {
                spacing: 5
                AddressField {
                    objectName: "ipAddressField"
                    Layout.fillWidth: true
                    placeholderText: "IP-Adresse"
                    text: sheetModel.shownIPAddress
                    onTextEdited: sheetModel.ipAddress = text
                }
                Label {
                    text: "/"
                    color: Theme.secondary
                }
                AddressField {
                    objectName: "prefixField"
                    Accessible.name: "CIDR-Präfix"
                    Layout.preferredWidth: 48
                    placeholderText: "CIDR"
                    text: sheetModel.shownPrefixLength
                    onTextEdited: sheetModel.prefixLength = text
                }
            }
            Label {
                Layout.preferredWidth: 110
                text: "Subnetzmaske"
                textFormat: Text.PlainText
            }
            AddressField {
                objectName: "subnetMaskField"
                Layout.fillWidth: true
                placeholderText: "Subnetzmaske"
                text: sheetModel.shownSubnetMask
                onTextEdited: sheetModel.subnetMask = text
            }
            Label {
                Layout.preferredWidth: 110
                text: "Gateway"
                textFormat: Text.PlainText
            }
            AddressField {
                objectName: "gatewayField"
                Layout.fillWidth: true
                placeholderText: "Gateway"
                text: sheetModel.shownGateway
                onTextEdited: sheetModel.gateway = text
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 170
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 2
                    Label {
                        text: "IP-Aliase"
                        textFormat: Text.PlainText
                        font: Theme.headline
                    }
                    Label {
                        text: "Zusätzliche Adressen auf derselben Schnittstelle"
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondary
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    id: addAliasButton
                    objectName: "addAliasButton"
                    text: "Hinzufügen"
                    contentItem: Row {
                        spacing: 6
                        SymbolImage {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "plus"
                            size: Theme.bodySize
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: addAliasButton.text
                            textFormat: Text.PlainText
                        }
                    }
                    onClicked: sheetModel.addAlias()
                }
            }
            Frame {
                Layout.fillWidth: true
                Layout.fillHeight: true
                padding: 6

                EmptyStatePlaceholder {
                    objectName: "aliasEmptyState"
                    anchors.fill: parent
                    visible: sheetModel.aliases.count === 0
                    title: "Keine IP-Aliase"
                    symbol: "network"
                    description: "Über „Hinzufügen“ kann eine weitere IPv4-Adresse angelegt werden."
                }
                ListView {
                    id: aliasRows
                    objectName: "aliasRows"
                    anchors.fill: parent
                    visible: sheetModel.aliases.count > 0
                    clip: true
                    topMargin: 2
                    bottomMargin: 2
                    spacing: 8
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AlwaysOn
                    }
                    model: sheetModel.aliases
                    delegate: ColumnLayout {
                        id: aliasRow
                        required property string rowID
                        required property string ipAddress
                        required property string prefixLength
                        required property bool isLast
                        required property string addressAccessibleName
                        required property string prefixAccessibleName
                        required property string deleteAccessibleName
                        width: aliasRows.width - 14
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Label {
                                Layout.preferredWidth: 12
                                text: "•"
                                color: Theme.secondary
                            }
                            AddressField {
                                objectName: "aliasAddressField"
                                Accessible.name: aliasRow.addressAccessibleName
                                Layout.fillWidth: true
                                placeholderText: "IP-Adresse"
                                text: aliasRow.ipAddress
                                onTextEdited: sheetModel.setAliasIPAddress(aliasRow.rowID, text)
                            }
                            Label {
                                text: "/"
                                color: Theme.secondary
                            }
                            AddressField {
                                objectName: "aliasPrefixField"
                                Accessible.name: aliasRow.prefixAccessibleName
                                Layout.preferredWidth: 48
                                placeholderText: "CIDR"
                                text: aliasRow.prefixLength
                                onTextEdited: sheetModel.setAliasPrefixLength(aliasRow.rowID, text)
                            }
                            ToolButton {
                                objectName: "removeAliasButton"
                                Accessible.name: aliasRow.deleteAccessibleName
                                ToolTip.visible: hovered
                                ToolTip.text: "Alias löschen"
                                contentItem: SymbolImage {
                                    name: "trash"
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    color: Theme.red
                                }
                                onClicked: sheetModel.removeAlias(aliasRow.rowID)
                            }
                        }
                        Rectangle {
                            visible: !aliasRow.isLast
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: Theme.separator
                        }
                    }
                }
            }
        }

        RowLayout {
            objectName: "localIPv4Validation"
            visible: sheetModel.validationMessage !== ""
            Layout.fillWidth: true
            spacing: 6
            SymbolImage {
                Layout.alignment: Qt.AlignTop
                name: "exclamationmark.triangle.fill"
                size: Theme.caption.pixelSize + 2
                color: Theme.orange
            }
            Label {
                objectName: "localIPv4ValidationText"
                Layout.fillWidth: true
                text: sheetModel.validationMessage
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.orange
                wrapMode: Text.Wrap
            }
        }

        Rectangle {
            id: feedbackBox
            objectName: "localIPv4ApplyFeedback"
            Accessible.name: "localIPv4ApplyFeedback"
            readonly property color tint: sheetModel.applyFeedbackSeverity === "info" ? Theme.green
                                                                                      : Theme.red
            visible: sheetModel.hasApplyFeedback
            Layout.fillWidth: true
            implicitHeight: feedbackRow.implicitHeight + 16
            radius: 8
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.08)
            RowLayout {
                id: feedbackRow
                x: 10
                y: 8
                width: parent.width - 20
                spacing: 6
                SymbolImage {
                    Layout.alignment: Qt.AlignTop
                    name: sheetModel.applyFeedbackSeverity === "info" ? "checkmark.circle.fill"
                                                                       : "exclamationmark.triangle.fill"
                    color: feedbackBox.tint
                }
                Label {
                    objectName: "localIPv4ApplyFeedbackText"
                    Layout.fillWidth: true
                    text: sheetModel.applyFeedbackMessage
                    textFormat: Text.PlainText
                    font.family: Theme.callout.family
                    font.pixelSize: Theme.callout.pixelSize
                    font.weight: Font.Medium
                    color: feedbackBox.tint
                    wrapMode: Text.Wrap
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            SymbolImage {
                Layout.alignment: Qt.AlignTop
                name: "info.circle"
                size: Theme.caption.pixelSize + 2
                color: Theme.secondary
            }
            Label {
                Layout.fillWidth: true
                text: "Die Änderung betrifft die lokale Linux-Schnittstelle und kann bestehende Netzwerkverbindungen unterbrechen."
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "localIPv4CancelButton"
                text: sheetModel.cancelButtonText
                onClicked: sheet.close()
            }
            Item {
                Layout.fillWidth: true
            }
            ProminentButton {
                objectName: "localIPv4ApplyButton"
                enabled: sheetModel.canApply
                text: "Anwenden"
                busy: sheetModel.isBusy
                onClicked: sheetModel.apply()
            }
        }
    }
}
