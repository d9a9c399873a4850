import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.ViewModels

// The strip above the sections: start/stop, clear-and-restart, and the one current message.
Rectangle {
    id: toolbar
    property ContentViewModel content
    readonly property DiscoveryToolbarModel model: DiscoveryToolbarModel { appState: AppState }

    implicitHeight: row.implicitHeight + 16
    color: Theme.barMaterial

    component VerticalSeparator: Rectangle {
        implicitWidth: 1
        implicitHeight: 24
        color: Theme.separator
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 12

        // One start/stop control: the prominent start while discovery is stopped, a standard
        // red-tinted stop while it runs. Only the shown one carries the name.
        ProminentButton {
            objectName: toolbar.model.isDiscoveryRunning ? "" : "discoveryStartStopButton"
            visible: !toolbar.model.isDiscoveryRunning
            text: toolbar.model.startStopTitle
            symbol: toolbar.model.startStopSymbol
            enabled: toolbar.model.startStopEnabled
            onClicked: toolbar.model.startOrStop()
        }
        BorderedButton {
            objectName: toolbar.model.isDiscoveryRunning ? "discoveryStartStopButton" : ""
            visible: toolbar.model.isDiscoveryRunning
            text: toolbar.model.startStopTitle
            symbol: toolbar.model.startStopSymbol
            tint: Theme.red
            enabled: toolbar.model.startStopEnabled
            onClicked: toolbar.model.startOrStop()
        }
        VerticalSeparator {}
        ToolButton {
            objectName: "discoveryRestartButton"
            Accessible.name: "Neu suchen"
            enabled: toolbar.model.restartEnabled
            onClicked: toolbar.content.clearAndRestart()
            ToolTip.visible: hovered
            ToolTip.text: "Liste leeren und Erkennung neu starten"
            contentItem: SymbolImage {
                name: "arrow.clockwise.circle.fill"
                size: Theme.title3.pixelSize + 2
                color: parent.enabled ? Theme.primary : Theme.disabledText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        VerticalSeparator {}
        Rectangle {
            id: feedback
            objectName: "discoveryToolbarFeedback"
            Accessible.name: "discoveryToolbarFeedback"
            Accessible.role: Accessible.StaticText
            Accessible.description: toolbar.model.feedbackAccessibleLabel + ": " + toolbar.model.feedbackText
            readonly property color tone: Theme.color(toolbar.model.feedbackTone)
            readonly property bool neutral: toolbar.model.feedbackTone === "secondary"

            Layout.fillWidth: true
            Layout.minimumWidth: 180
            implicitHeight: feedbackRow.implicitHeight + 12
            radius: 8
            color: Qt.rgba(tone.r, tone.g, tone.b, neutral ? 0.08 : 0.09)
            border.width: 1
            border.color: Qt.rgba(tone.r, tone.g, tone.b, neutral ? 0.16 : 0.18)

            HoverHandler { id: feedbackHover }
            ToolTip.visible: feedbackHover.hovered
            ToolTip.text: toolbar.model.feedbackText

            RowLayout {
                id: feedbackRow
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.topMargin: 6
                anchors.bottomMargin: 6
                spacing: 8

                SymbolImage {
                    objectName: "feedbackSymbol"
                    name: toolbar.model.feedbackSymbol
                    size: Theme.subheadline.pixelSize + 2
                    color: Theme.color(toolbar.model.feedbackSymbolColor)
                }
                Label {
                    objectName: "feedbackText"
                    Layout.fillWidth: true
                    text: toolbar.model.feedbackText
                    textFormat: Text.PlainText
                    font: Theme.subheadline
                    color: feedback.tone
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }
}
