import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.ViewModels

// The adapter choice in the sidebar: the chosen adapter on one line, a popover listing every
// adapter (recommended ones first), and the button that opens the adapter's IPv4 settings.
RowLayout {
    id: picker
    readonly property NetworkInterfacePickerModel model: NetworkInterfacePickerModel {
        appState: AppState
    }
    // The adapter the IPv4 sheet edits: a copy taken at the click.
    property var interfaceToConfigure: null

    objectName: "networkInterfacePicker"
    Accessible.name: "Schnittstelle"
    Accessible.description: model.title
    Layout.fillWidth: true
    spacing: 6

    AbstractButton {
        id: adapterButton
        objectName: "networkInterfacePickerButton"
        Accessible.name: "networkInterfacePickerButton"
        Layout.fillWidth: true
        implicitHeight: Math.max(26, buttonRow.implicitHeight + 8)
        onClicked: popover.opened ? popover.close() : popover.open()

        background: Rectangle {
            radius: 7
            color: Theme.quaternary
        }
        contentItem: RowLayout {
            id: buttonRow
            spacing: 7
            SymbolImage {
                Layout.leftMargin: 9
                Layout.preferredWidth: 16
                horizontalAlignment: Text.AlignHCenter
                name: picker.model.symbol
            }
            Label {
                objectName: "networkInterfacePickerTitle"
                Layout.fillWidth: true
                text: picker.model.title
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            SymbolImage {
                Layout.leftMargin: 8
                Layout.rightMargin: 9
                name: "chevron.up.chevron.down"
                size: Theme.caption.pixelSize + 1
                color: Theme.secondary
            }
        }

        Popup {
            id: popover
            objectName: "networkInterfacePopover"
            y: adapterButton.height + 4
            width: 360
            height: Math.min(420, popoverColumn.implicitHeight + 24 + 2)
            padding: 0
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

            contentItem: ScrollView {
                clip: true
                ScrollBar.vertical.policy: ScrollBar.AsNeeded
                // The column sits 12 px inside on every side; the content counts both insets.
                contentHeight: popoverColumn.implicitHeight + 24

                ColumnLayout {
                    id: popoverColumn
                    x: 12
                    y: 12
                    width: 360 - 24
                    spacing: 8

                    component GroupHeader: Label {
                        textFormat: Text.PlainText
                        font.family: Theme.caption.family
                        font.pixelSize: Theme.caption.pixelSize
                        font.weight: Font.DemiBold
                        color: Theme.secondary
                    }
                    component AdapterRow: AbstractButton {
                        id: adapterRow
                        required property var modelData
                        objectName: "interfaceRow." + modelData.name
                        Accessible.name: objectName
                        Layout.fillWidth: true
                        implicitHeight: rowContent.implicitHeight + 14
                        onClicked: {
                            picker.model.choose(modelData.name)
                            popover.close()
                        }
                        background: Rectangle {
                            radius: 6
                            color: adapterRow.hovered ? Theme.quaternary : "transparent"
                        }
                        contentItem: RowLayout {
                            id: rowContent
                            spacing: 9
                            SymbolImage {
                                Layout.leftMargin: 8
                                Layout.preferredWidth: 18
                                horizontalAlignment: Text.AlignHCenter
                                name: adapterRow.modelData.symbol
                            }
                            Label {
                                Layout.fillWidth: true
                                text: adapterRow.modelData.title
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                            SymbolImage {
                                objectName: "checkmark"
                                Layout.leftMargin: 8
                                Layout.rightMargin: 8
                                visible: adapterRow.modelData.isSelected
                                name: "checkmark"
                                color: Theme.accent
                            }
                        }
                    }

                    Label {
                        text: "Schnittstelle"
                        textFormat: Text.PlainText
                        font: Theme.headline
                    }
                    Label {
                        objectName: "noInterfacesText"
                        visible: !picker.model.hasInterfaces
                        topPadding: 8
                        bottomPadding: 8
                        text: "Keine Adapter verfügbar"
                        textFormat: Text.PlainText
                        color: Theme.secondary
                    }
                    GroupHeader {
                        objectName: "recommendedHeader"
                        visible: picker.model.recommendedInterfaces.length > 0
                        text: "Empfohlen"
                    }
                    Repeater {
                        model: picker.model.recommendedInterfaces
                        delegate: AdapterRow {}
                    }
                    GroupHeader {
                        objectName: "otherHeader"
                        visible: picker.model.otherInterfaces.length > 0
                        topPadding: picker.model.recommendedInterfaces.length > 0 ? 6 : 0
                        text: "Weitere Adapter"
                    }
                    Repeater {
                        model: picker.model.otherInterfaces
                        delegate: AdapterRow {}
                    }
                }
            }
        }
    }
    Button {
        objectName: "localIPv4ConfigurationButton"
        Accessible.name: "IP-Konfiguration öffnen"
        enabled: picker.model.configurationEnabled
        implicitWidth: 30
        implicitHeight: 26
        padding: 4
        ToolTip.visible: hovered
        ToolTip.text: "IPv4-Konfiguration des ausgewählten Rechner-Adapters öffnen"
        onClicked: {
            const adapter = picker.model.selectedInterface
            if (adapter.isValid) {
                picker.interfaceToConfigure = adapter
                ipv4Sheet.interfaceName = adapter.name
                ipv4Sheet.open()
            }
        }
        contentItem: SymbolImage {
            name: "gearshape"
            size: 16
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: parent.enabled ? Theme.primary : Theme.disabledText
        }
    }

    LocalInterfaceIPv4ConfigurationSheet {
        id: ipv4Sheet
        objectName: "localIPv4ConfigurationSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        onClosed: picker.interfaceToConfigure = null
    }
}
