import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels

// The window "direct-mac-configuration" (placeholder until the view lands).
ApplicationWindow {
    objectName: "direct-mac-configuration"
    title: "Gerät per MAC konfigurieren"
}
