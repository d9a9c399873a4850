import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.ViewModels

// The form that writes a new IPv4 setting or station name to one device. Its ten rows stack in
// this column; the host sets the spacing. Every rule (validation, enabled states, feedback, the
// request) lives in `model`; the fields only forward what the user types.
ColumnLayout {
    id: editor
    required property StationConfigurationEditorModel viewModel

    Layout.fillWidth: true

    component FieldBlock: ColumnLayout {
        id: block
        property string title
        property string current
        property string value
        property string fieldName
        property alias field: input
        // Controls that sit beside the text field (the gateway's suggestion button); the label
        // row above keeps the full width.
        default property alias accessories: fieldRow.data
        signal edited(string text)

        Layout.fillWidth: true
        spacing: 5

        // The title at the leading edge and the current value at the trailing edge, on one
        // baseline, at least 8 px apart. Placed by bindings, not by a RowLayout: Qt 6.4's row
        // does not place a child that turns visible while the row is hidden and keeps its size
        // (the editor of the first station opened), so the value stayed over the title.
        Item {
            Layout.fillWidth: true
            implicitWidth: fieldTitle.implicitWidth
                           + (currentValue.visible ? 8 + currentValue.implicitWidth : 0)
            implicitHeight: Math.max(fieldTitle.implicitHeight,
                                     currentValue.visible ? currentValue.implicitHeight : 0)
            Label {
                id: fieldTitle
                width: Math.min(implicitWidth, parent.width
                                - (currentValue.visible ? 8 + currentValue.implicitWidth : 0))
                text: block.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.DemiBold
                color: Theme.secondary
            }
            TextEdit {
                id: currentValue
                objectName: block.fieldName + ".current"
                anchors.right: parent.right
                anchors.baseline: fieldTitle.baseline
                visible: block.current !== ""
                text: block.current
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font.family: Theme.monospaced.family
                font.pixelSize: Theme.caption.pixelSize
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.7)
            }
        }
        RowLayout {
            id: fieldRow
            Layout.fillWidth: true
            spacing: 8
            TextField {
                id: input
                placeholderTextColor: Theme.tertiary
                objectName: block.fieldName
                Accessible.name: block.title
                Layout.fillWidth: true
                text: block.value
                placeholderText: block.title
                font: Theme.monospaced
                onTextEdited: block.edited(text)
            }
        }
    }

    component ValidationLabel: RowLayout {
        property string text
        Layout.fillWidth: true
        spacing: 6
        SymbolImage {
            Layout.alignment: Qt.AlignTop
            name: "exclamationmark.triangle.fill"
            size: Theme.caption.pixelSize + 1
            color: Theme.red
        }
        Label {
            Layout.fillWidth: true
            text: parent.text
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.red
            wrapMode: Text.Wrap
        }
    }

    // 1. Header with the verification badge at the top of the trailing edge; the header takes
    // the room the badge leaves. Placed by bindings for the same reason as a field's label row:
    // the badge turns visible while the editor is still hidden.
    Item {
        Layout.fillWidth: true
        implicitWidth: sectionHeader.implicitWidth
                       + (badge.visible ? 8 + badge.implicitWidth : 0)
        implicitHeight: Math.max(sectionHeader.implicitHeight,
                                 badge.visible ? badge.implicitHeight : 0)
        DeviceSectionHeader {
            id: sectionHeader
            width: parent.width - (badge.visible ? 8 + badge.implicitWidth : 0)
            title: "Gerätekonfiguration"
            subtitle: editor.viewModel.subtitle
        }
        Row {
            id: badge
            objectName: "dcpConfirmedBadge"
            anchors.right: parent.right
            visible: editor.viewModel.usesDCPInfoVerification
            spacing: 4
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.shield.fill"
                size: Theme.caption.pixelSize + 1
                color: Theme.green
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "DCP bestätigt"
                textFormat: Text.PlainText
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.DemiBold
                color: Theme.green
            }
        }
    }

    // 2. The mode picker: one segment per mode, in the order ip, name.
    SegmentedPicker {
        objectName: "configurationModePicker"
        Accessible.name: "Konfigurationsart"
        Layout.fillWidth: true
        Layout.minimumHeight: 48
        equalSegments: true
        segments: [{ value: "ip", title: "IP-Adresse", symbol: "network",
                     name: "configurationMode.ip" },
                   { value: "name", title: "PROFINET-Name", symbol: "tag",
                     name: "configurationMode.name" }]
        value: editor.viewModel.mode
        onActivated: (value) => editor.viewModel.mode = value
    }

    // 3. The confirmed target.
    Rectangle {
        objectName: "confirmedTargetBox"
        visible: editor.viewModel.usesDCPInfoVerification
        implicitWidth: targetRow.implicitWidth + 20
        implicitHeight: targetRow.implicitHeight + 20
        radius: 10
        color: Qt.rgba(Theme.green.r, Theme.green.g, Theme.green.b, 0.08)
        RowLayout {
            id: targetRow
            x: 10
            y: 10
            spacing: 9
            SymbolImage { name: "checkmark.shield.fill"; color: Theme.green }
            ColumnLayout {
                spacing: 1
                Label {
                    text: "Bestätigtes DCP-Ziel"
                    textFormat: Text.PlainText
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                }
                TextEdit {
                    text: editor.viewModel.confirmedTargetText
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    font.family: Theme.monospaced.family
                    font.pixelSize: Theme.caption.pixelSize
                    color: Theme.secondary
                }
            }
        }
    }

    // 4.
    MenuSeparator { Layout.fillWidth: true; padding: 0 }

    // 5. The form of the current mode.
    ColumnLayout {
        Layout.fillWidth: true
        Layout.minimumHeight: 170
        Layout.alignment: Qt.AlignTop
        spacing: 9

        ColumnLayout {
            objectName: "ipForm"
            visible: editor.viewModel.mode === "ip"
            Layout.fillWidth: true
            spacing: 9

            FieldBlock {
                title: "IP-Adresse"
                fieldName: "ipAddressField"
                value: editor.viewModel.ipAddress
                current: editor.viewModel.currentIPAddress
                onEdited: (text) => editor.viewModel.ipAddress = text
            }
            FieldBlock {
                title: "Subnetzmaske"
                fieldName: "subnetMaskField"
                value: editor.viewModel.subnetMask
                current: editor.viewModel.currentSubnetMask
                onEdited: (text) => editor.viewModel.subnetMask = text
            }
            FieldBlock {
                title: "Gateway"
                fieldName: "gatewayField"
                value: editor.viewModel.gateway
                current: editor.viewModel.currentGateway
                onEdited: (text) => editor.viewModel.editGateway(text)
                Button {
                    objectName: "gatewaySuggestionButton"
                    Accessible.name: "Gateway automatisch setzen"
                    enabled: editor.viewModel.canSuggestGateway
                    contentItem: SymbolImage {
                        name: "wand.and.stars"
                        horizontalAlignment: Text.AlignHCenter
                        color: parent.enabled ? Theme.primary : Theme.disabledText
                    }
                    ToolTip.visible: hovered
                    ToolTip.text: "Gateway aus der IP-Adresse ableiten"
                    onClicked: editor.viewModel.applyGatewaySuggestion()
                }
            }
            ValidationLabel {
                objectName: "ipValidationMessage"
                visible: editor.viewModel.ipValidationMessage !== ""
                text: editor.viewModel.ipValidationMessage
            }
        }

        ColumnLayout {
            objectName: "nameForm"
            visible: editor.viewModel.mode === "name"
            Layout.fillWidth: true
            spacing: 9

            FieldBlock {
                title: "Neuer PROFINET-Name"
                fieldName: "stationNameField"
                value: editor.viewModel.name
                current: editor.viewModel.currentName
                onEdited: (text) => editor.viewModel.name = text
            }
            ValidationLabel {
                objectName: "stationNameRule"
                visible: editor.viewModel.showsNameRule
                text: "Nur Kleinbuchstaben, Ziffern, Bindestriche und Punkte verwenden."
            }
        }
        Item { Layout.fillHeight: true }
    }

    // 6.
    MenuSeparator { Layout.fillWidth: true; padding: 0 }

    // 7.
    Switch {
        objectName: "permanentSwitch"
        text: "Dauerhaft im Gerät speichern"
        checked: editor.viewModel.permanent
        onToggled: editor.viewModel.permanent = checked
    }

    // 8.
    DeviceHint {
        symbol: "info.circle"
        color: Theme.secondary
        text: editor.viewModel.hintText
    }

    // 9. The application's last result for this device and mode.
    Rectangle {
        id: feedback
        objectName: "deviceConfigurationFeedback"
        Accessible.name: "deviceConfigurationFeedback"
        readonly property color tint: Theme.color(editor.viewModel.feedbackColor)
        visible: editor.viewModel.hasFeedback
        Layout.fillWidth: true
        implicitHeight: feedbackRow.implicitHeight + 20
        radius: 9
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.08)
        RowLayout {
            id: feedbackRow
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 9
            SymbolImage {
                Layout.alignment: Qt.AlignTop
                name: editor.viewModel.feedbackSymbol
                color: feedback.tint
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "feedbackTitle"
                    Layout.fillWidth: true
                    text: editor.viewModel.feedbackTitle
                    textFormat: Text.PlainText
                    font.family: Theme.callout.family
                    font.pixelSize: Theme.callout.pixelSize
                    font.weight: Font.DemiBold
                    color: feedback.tint
                    wrapMode: Text.Wrap
                }
                TextEdit {
                    objectName: "feedbackMessage"
                    Layout.fillWidth: true
                    text: editor.viewModel.feedbackMessage
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font: Theme.caption
                    color: feedback.tint
                }
            }
        }
    }

    // 10. The apply button at the trailing edge.
    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        ProminentButton {
            objectName: "applyConfigurationButton"
            text: editor.viewModel.applyTitle
            enabled: editor.viewModel.applyEnabled
            busy: editor.viewModel.isSending
            progressName: "applyProgress"
            onClicked: editor.viewModel.apply()
        }
    }
}
