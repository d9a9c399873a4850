import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels

// The main window.
ApplicationWindow {
    id: window
    objectName: "profinetMainView"
    title: "Quillmont"
    width: 1180
    height: 760
    visible: true

    Label {
        anchors.centerIn: parent
        text: AppState.statusText
        textFormat: Text.PlainText
    }
}
