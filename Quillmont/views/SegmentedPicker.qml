import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The segmented style, drawn once: a row of segments in one outlined track; the chosen segment
// is filled with the accent and labelled in the colour that reads on it. `segments` lists
// { value, title, symbol (optional), name (the segment's objectName, optional) }.
Control {
    id: picker
    property var segments: []
    /// The value of the chosen segment.
    property string value
    /// Segments share the width equally instead of taking their natural widths.
    property bool equalSegments: false
    /// A segment was clicked; the owner writes `value` to its model.
    signal activated(string value)

    padding: 2
    background: Rectangle {
        radius: 7
        color: Theme.contentBackground
        border.width: 1
        border.color: Theme.separator
    }
    contentItem: RowLayout {
        spacing: 0
        Repeater {
            model: picker.segments
            delegate: Button {
                id: segment
                required property var modelData
                required property int index
                readonly property bool chosen: picker.value === modelData.value
                readonly property bool follows: index > 0
                                                && picker.value !== picker.segments[index - 1].value

                objectName: modelData.name !== undefined ? modelData.name : ""
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: picker.equalSegments ? 1 : implicitWidth
                text: modelData.title
                checked: chosen
                Accessible.name: modelData.title
                Accessible.role: Accessible.RadioButton
                Accessible.checkable: true
                Accessible.checked: chosen
                topPadding: 4
                bottomPadding: 4
                leftPadding: 12
                rightPadding: 12

                contentItem: ButtonLabel {
                    text: segment.text
                    symbol: segment.modelData.symbol !== undefined ? segment.modelData.symbol : ""
                    font: segment.font
                    color: !segment.enabled ? Theme.disabledText
                           : segment.chosen ? Theme.textOnAccent : Theme.primary
                }
                background: Rectangle {
                    implicitHeight: 24
                    radius: 5
                    color: segment.chosen ? (segment.enabled ? Theme.accentFill : Theme.disabledFill)
                           : segment.down ? Theme.quaternary
                           : segment.hovered ? Theme.disabledFill : "transparent"
                    // A divider between two segments that are not chosen.
                    Rectangle {
                        visible: segment.follows && !segment.chosen
                        x: -1
                        y: 4
                        width: 1
                        height: parent.height - 8
                        color: Theme.separator
                    }
                }
                onClicked: picker.activated(modelData.value)
            }
        }
    }
}
