import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.ViewModels

// The content of the direct configuration window: a typed MAC, the optional DCP-Info read, the
// status box over the application's current message and the configuration editor, whose writes
// go straight to the MAC without verification. The rules live in the view model.
ScrollView {
    id: view
    property QtObject appState: AppState
    readonly property DirectMACConfigurationViewModel viewModel: directModel

    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    contentWidth: availableWidth
    // The column sits 20 px inside the area on every side; the content counts both insets.
    contentHeight: column.implicitHeight + 40
    clip: true

    function windowClosed() {
        directModel.windowClosed()
    }

    DirectMACConfigurationViewModel {
        id: directModel
        appState: view.appState
    }

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: view.availableWidth - 40
        spacing: 14

        Label {
            Layout.fillWidth: true
            text: "DCP-Set direkt an eine MAC-Adresse senden. Die DCP-Info-Abfrage bleibt optional."
            textFormat: Text.PlainText
            font: Theme.subheadline
            color: Theme.secondary
            wrapMode: Text.Wrap
        }

        // The status box: the application's current message.
        Rectangle {
            id: statusBox
            objectName: "directConfigurationFeedback"
            readonly property color tint: Theme.color(directModel.notificationColor)
            visible: directModel.showsStatusBox
            Layout.fillWidth: true
            implicitHeight: statusRow.implicitHeight + 18
            radius: 10
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.07)
            RowLayout {
                id: statusRow
                x: 12
                y: 9
                width: parent.width - 24
                spacing: 6
                visible: directModel.hasNotification
                SymbolImage {
                    Layout.alignment: Qt.AlignTop
                    name: directModel.notificationSymbol
                    color: statusBox.tint
                }
                TextEdit {
                    objectName: "directConfigurationFeedbackText"
                    Layout.fillWidth: true
                    text: directModel.notificationText
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font: Theme.subheadline
                    color: statusBox.tint
                }
            }
        }

        DeviceSectionHeader {
            objectName: "directTargetHeader"
            title: "DCP-Ziel"
            subtitle: directModel.adapterSubtitle
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBottom
                spacing: 5
                Label {
                    text: "MAC-Adresse"
                    textFormat: Text.PlainText
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.secondary
                }
                TextField {
                    placeholderTextColor: Theme.tertiary
                    id: macField
                    objectName: "directMACAddressField"
                    Accessible.name: "directMACAddressField"
                    Accessible.description: "MAC-Adresse"
                    Layout.fillWidth: true
                    text: directModel.macAddress
                    placeholderText: "00:11:22:33:44:55"
                    font: Theme.monospaced
                    onTextEdited: directModel.macAddress = text
                    onAccepted: directModel.lookUpTarget()
                }
            }
            ProminentButton {
                objectName: "directLookupButton"
                Layout.alignment: Qt.AlignBottom
                Layout.preferredWidth: 170
                text: "DCP-Info abrufen"
                symbol: "info.circle"
                enabled: directModel.lookupEnabled
                busy: directModel.isInspecting
                progressName: "directLookupProgress"
                onClicked: directModel.lookUpTarget()
            }
        }

        RowLayout {
            objectName: "directMACError"
            visible: directModel.showsMACError
            Layout.fillWidth: true
            spacing: 6
            SymbolImage {
                name: "exclamationmark.triangle.fill"
                size: Theme.caption.pixelSize + 1
                color: Theme.red
            }
            Label {
                Layout.fillWidth: true
                text: "Ungültige MAC-Adresse. Beispiel: 00:11:22:33:44:55"
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.red
                wrapMode: Text.Wrap
            }
        }
        DeviceHint {
            objectName: "directMACHint"
            visible: !directModel.showsMACError
            text: "Akzeptiert werden MAC-Adressen mit Doppelpunkten, Bindestrichen, Punkten oder "
                  + "ohne Trennzeichen."
            symbol: "info.circle"
            color: Theme.secondary
        }

        StationConfigurationEditor {
            objectName: "directConfigurationEditor"
            visible: directModel.hasTarget
            viewModel: directModel.editor
            spacing: 14
        }

        Item { implicitHeight: 6 }
    }
}
