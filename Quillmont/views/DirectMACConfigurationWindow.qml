import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels

// The window "direct-mac-configuration": one of its kind, opened by the main window. Its size
// limits follow the content's minimum of 620 × 680.
ApplicationWindow {
    id: window
    objectName: "direct-mac-configuration"
    title: "Gerät per MAC konfigurieren"
    width: 680
    height: 760
    minimumWidth: 620
    minimumHeight: 680

    DirectMACConfigurationView {
        id: view
        anchors.fill: parent
    }

    // Closing the window forgets the device read in it; a read still under way is dropped.
    onClosing: view.windowClosed()
    Component.onDestruction: view.windowClosed()
}
