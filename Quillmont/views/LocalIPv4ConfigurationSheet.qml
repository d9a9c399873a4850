import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels

// The local IPv4 configuration sheet of one adapter (placeholder until the view lands).
Dialog {
    property string interfaceName
    modal: true
}
