import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels

// The window "scan-settings" (placeholder until the view lands).
ApplicationWindow {
    objectName: "scan-settings"
    title: "Scan-Einstellungen"
    width: 680
    height: 820
}
