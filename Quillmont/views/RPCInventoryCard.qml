import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.ViewModels

// The PROFINET RPC inventory of the confirmed DCP device: the read button, then a problem card,
// the passive-reading hint, or the inventory's metrics, hints, warnings and summary, as the
// view model decides from what the application stored for the device.
DeviceCard {
    id: card
    required property RPCInventoryCardModel viewModel
    objectName: "rpcInventoryCard"

    RowLayout {
        Layout.fillWidth: true
        DeviceSectionHeader {
            Layout.alignment: Qt.AlignTop
            title: "PROFINET-RPC-Inventar"
            subtitle: "I&M-Identität, Module und Portdaten über UDP 34964"
        }
        BorderedButton {
            objectName: "rpcInventoryButton"
            Accessible.name: "rpcInventoryButton"
            Accessible.description: text
            Layout.alignment: Qt.AlignTop
            text: card.viewModel.buttonTitle
            symbol: "list.bullet.rectangle"
            busy: card.viewModel.isLoading
            progressName: "rpcInventoryProgress"
            titleName: "rpcInventoryButtonTitle"
            enabled: card.viewModel.buttonEnabled
            onClicked: card.viewModel.load()
        }
    }

    // The problem of the last read, or of its start.
    Rectangle {
        id: issueCard
        objectName: "rpcIssueCard"
        Accessible.name: "rpcIssueCard"
        readonly property color tint: Theme.color(card.viewModel.issueColor)
        visible: card.viewModel.hasIssue
        Layout.fillWidth: true
        implicitHeight: issueColumn.implicitHeight + 20
        radius: 10
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.08)
        ColumnLayout {
            id: issueColumn
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 7
            RowLayout {
                spacing: 6
                SymbolImage { name: card.viewModel.issueSymbol; color: issueCard.tint }
                Label {
                    objectName: "rpcIssueTitle"
                    text: card.viewModel.issueTitle
                    textFormat: Text.PlainText
                    font.family: Theme.subheadline.family
                    font.pixelSize: Theme.subheadline.pixelSize
                    font.weight: Font.DemiBold
                    color: issueCard.tint
                }
            }
            TextEdit {
                Layout.fillWidth: true
                text: card.viewModel.issueMessage
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: Theme.caption
                color: Theme.primary
            }
            DeviceHint {
                text: card.viewModel.issueRecoverySuggestion
                symbol: "wrench.and.screwdriver"
                color: Theme.secondary
            }
            Label {
                objectName: "rpcIssueCode"
                text: card.viewModel.issueCodeLine
                textFormat: Text.PlainText
                font.family: Theme.monospaced.family
                font.pixelSize: Theme.caption2.pixelSize
                color: Theme.tertiary
            }
        }
    }

    DeviceHint {
        objectName: "rpcPassiveHint"
        visible: card.viewModel.showsPassiveHint
        text: "Das Lesen ist rein passiv. Das Gerät benötigt eine erreichbare Management-IP und "
              + "PROFINET-RPC-Unterstützung."
        symbol: "info.circle"
        color: Theme.secondary
    }

    RowLayout {
        objectName: "rpcMetrics"
        visible: card.viewModel.showsInventory
        spacing: 18
        RPCMetric { objectName: "rpcModuleCount"; title: "Module"; value: card.viewModel.moduleCount }
        RPCMetric { objectName: "rpcSubslotCount"; title: "Subslots"; value: card.viewModel.subslotCount }
        RPCMetric {
            objectName: "rpcPortRecordCount"
            title: "Portdatensätze"
            value: card.viewModel.portRecordCount
        }
    }
    DeviceHint {
        objectName: "rpcTruncationHint"
        visible: card.viewModel.showsInventory && card.viewModel.truncated
        text: "Die Anzeige wurde durch das konfigurierte Leselimit gekürzt."
        symbol: "exclamationmark.triangle"
        color: Theme.orange
    }
    ColumnLayout {
        id: warningSection
        objectName: "rpcWarnings"
        readonly property bool expanded: card.viewModel.warningsExpanded
        visible: card.viewModel.showsInventory && card.viewModel.warnings.length > 0
        Layout.fillWidth: true
        spacing: 5
        ToolButton {
            objectName: "rpcWarningsToggle"
            padding: 0
            contentItem: RowLayout {
                spacing: 4
                SymbolImage {
                    name: warningSection.expanded ? "chevron.down" : "chevron.right"
                    size: Theme.caption.pixelSize + 2
                    color: Theme.secondary
                }
                Label {
                    text: card.viewModel.warningsTitle
                    textFormat: Text.PlainText
                    font: Theme.caption
                }
            }
            onClicked: card.viewModel.warningsExpanded = !card.viewModel.warningsExpanded
        }
        ColumnLayout {
            visible: warningSection.expanded
            Layout.fillWidth: true
            spacing: 7
            Repeater {
                model: card.viewModel.warnings
                delegate: ColumnLayout {
                    required property var modelData
                    readonly property color tint: Theme.color(modelData.color)
                    Layout.fillWidth: true
                    spacing: 2
                    RowLayout {
                        spacing: 6
                        SymbolImage {
                            name: modelData.symbol
                            size: Theme.caption.pixelSize + 1
                            color: parent.parent.tint
                        }
                        Label {
                            text: modelData.title
                            textFormat: Text.PlainText
                            font.family: Theme.caption.family
                            font.pixelSize: Theme.caption.pixelSize
                            font.weight: Font.DemiBold
                            color: parent.parent.tint
                        }
                    }
                    TextEdit {
                        Layout.fillWidth: true
                        text: modelData.details
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.family: Theme.monospaced.family
                        font.pixelSize: Theme.caption2.pixelSize
                        color: Theme.secondary
                    }
                }
            }
        }
    }
    Label {
        objectName: "rpcInventoryMessage"
        visible: card.viewModel.showsInventory
        Layout.fillWidth: true
        text: card.viewModel.message
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
    }
}
