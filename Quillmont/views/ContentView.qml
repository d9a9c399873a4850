import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.ViewModels

// The main window's content: the sidebar (product label, adapter picker, direct configuration,
// sections, network status) beside the detail column (discovery toolbar above the section).
SplitView {
    id: contentView
    objectName: "profinetMainView"
    Accessible.name: "profinetMainView"

    property ContentViewModel content: ContentViewModel { appState: AppState }
    /// Opens the window "direct-mac-configuration"; the application window supplies it.
    signal openDirectConfigurationRequested()

    orientation: Qt.Horizontal

    // Sidebar.
    ColumnLayout {
        id: sidebar
        SplitView.minimumWidth: 280
        SplitView.preferredWidth: 320
        SplitView.maximumWidth: 400
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 12
            Layout.bottomMargin: 16
            spacing: 10

            RowLayout {
                spacing: 6
                SymbolImage { name: "network"; size: Theme.headline.pixelSize + 2 }
                Label {
                    text: "Quillmont"
                    textFormat: Text.PlainText
                    font: Theme.headline
                }
            }
            NetworkInterfacePicker {
                Layout.fillWidth: true
            }
            Button {
                objectName: "directMACConfigurationButton"
                Accessible.name: "Per MAC konfigurieren…"
                Layout.fillWidth: true
                enabled: contentView.content.canOpenDirectConfiguration
                onClicked: contentView.openDirectConfigurationRequested()
                contentItem: RowLayout {
                    spacing: 6
                    SymbolImage {
                        name: "network.badge.shield.half.filled"
                        color: parent.parent.enabled ? Theme.primary : Theme.disabledText
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Per MAC konfigurieren…"
                        textFormat: Text.PlainText
                        color: parent.parent.enabled ? Theme.primary : Theme.disabledText
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        Item { implicitHeight: 10 }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            spacing: 2

            Repeater {
                model: [{ section: "devices", title: "Geräte", symbol: "server.rack" },
                        { section: "topology", title: "Topologie", symbol: "point.3.connected.trianglepath.dotted" },
                        { section: "diagnostics", title: "Diagnose", symbol: "waveform.path.ecg" }]
                delegate: ItemDelegate {
                    id: sectionRow
                    required property var modelData
                    objectName: "workspace." + modelData.section
                    Accessible.name: objectName
                    Layout.fillWidth: true
                    highlighted: contentView.content.section === modelData.section
                    onClicked: contentView.content.section = modelData.section
                    background: Rectangle {
                        radius: 6
                        color: sectionRow.highlighted ? Theme.accentFill : "transparent"
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        SymbolImage {
                            name: sectionRow.modelData.symbol
                            color: sectionRow.highlighted ? Theme.textOnAccent : Theme.accent
                        }
                        Label {
                            Layout.fillWidth: true
                            text: sectionRow.modelData.title
                            textFormat: Text.PlainText
                            color: sectionRow.highlighted ? Theme.textOnAccent : Theme.primary
                        }
                    }
                }
            }
            Label {
                Layout.topMargin: 14
                Layout.leftMargin: 4
                text: "Netzwerkstatus"
                textFormat: Text.PlainText
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.DemiBold
                color: Theme.secondary
            }
            SidebarCountRow {
                objectName: "stationCountRow"
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                title: "Stationen"
                value: contentView.content.stationCount
                color: Theme.blue
            }
            SidebarCountRow {
                objectName: "confirmedCountRow"
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                title: "DCP bestätigt"
                value: contentView.content.confirmedStationCount
                color: Theme.green
            }
            SidebarCountRow {
                objectName: "unresolvedCountRow"
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                title: "Ungeklärt"
                value: contentView.content.unresolvedStationCount
                color: Theme.orange
            }
        }
        Item { Layout.fillHeight: true }
    }

    // Detail column.
    ColumnLayout {
        SplitView.fillWidth: true
        spacing: 0

        DiscoveryToolbar {
            Layout.fillWidth: true
            content: contentView.content
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: ["devices", "topology", "diagnostics"].indexOf(contentView.content.section)

            DevicesWorkspace {
                content: contentView.content
            }
            TopologyWorkspace {
                content: contentView.content
            }
            ScrollView {
                id: diagnosticsScroll
                clip: true
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                contentWidth: availableWidth

                DiagnosticsSection {
                    width: diagnosticsScroll.availableWidth
                    content: contentView.content
                }
            }
        }
    }

    // The one alert of the window.
    Dialog {
        id: exportAlert
        objectName: "exportFailedAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Export fehlgeschlagen"
        visible: contentView.content.exportError !== ""
        standardButtons: Dialog.Ok
        onClosed: contentView.content.exportError = ""

        contentItem: Label {
            objectName: "exportFailedMessage"
            text: contentView.content.exportError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        width: 440
    }
}
