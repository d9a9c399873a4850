import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels

// The main window, its menu commands and the two windows it opens (each at most once).
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Quillmont"
    width: 1320
    height: 760
    minimumWidth: 1320
    minimumHeight: 680
    visible: true

    property DirectMACConfigurationWindow directConfigurationWindow: null
    property ScanSettingsWindow scanSettingsWindow: null

    /// Shows the window "direct-mac-configuration", creating it the first time.
    function openDirectConfigurationWindow() {
        if (directConfigurationWindow === null) {
            directConfigurationWindow = directConfigurationComponent.createObject(null)
        }
        directConfigurationWindow.show()
        directConfigurationWindow.raise()
        directConfigurationWindow.requestActivate()
    }
    /// Shows the window "scan-settings", creating it the first time.
    function openScanSettingsWindow() {
        if (scanSettingsWindow === null) {
            scanSettingsWindow = scanSettingsComponent.createObject(null)
        }
        scanSettingsWindow.show()
        scanSettingsWindow.raise()
        scanSettingsWindow.requestActivate()
    }

    Component {
        id: directConfigurationComponent
        DirectMACConfigurationWindow { width: 680; height: 760 }
    }
    Component {
        id: scanSettingsComponent
        ScanSettingsWindow { width: 680; height: 820 }
    }

    menuBar: MenuBar {
        Menu {
            title: "Quillmont"
            Action {
                objectName: "refreshInterfacesCommand"
                text: "Ethernet-Adapter aktualisieren"
                shortcut: "Ctrl+Alt+R"
                onTriggered: AppState.scheduleInterfaceRefresh(true)
            }
            Action {
                objectName: "scanSettingsCommand"
                text: "Scan-Einstellungen…"
                shortcut: "Ctrl+,"
                onTriggered: window.openScanSettingsWindow()
            }
            MenuSeparator {}
            Action {
                text: "Beenden"
                shortcut: StandardKey.Quit
                onTriggered: window.close()
            }
        }
    }

    ContentView {
        id: contentView
        anchors.fill: parent
        onOpenDirectConfigurationRequested: window.openDirectConfigurationWindow()
    }

    // Closing the main window stops discovery.
    onClosing: contentView.content.windowClosed()
}
