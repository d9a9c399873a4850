import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels

// Placeholder until the view lands; the main window hosts it with its own state.
Item {
    property ContentViewModel content
}
