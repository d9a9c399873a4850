import QtQuick
import QtQuick.Controls

// A single-choice list inside the filter menu: one checkable entry per text, the current one
// checked; choosing an entry hands its index on.
FittedMenu {
    id: menu
    property var entries: []
    property int chosenIndex: -1
    signal chosen(int index)

    Instantiator {
        model: menu.entries
        delegate: MenuItem {
            required property int index
            required property string modelData
            objectName: menu ? menu.objectName + "." + index : ""
            text: modelData
            checkable: true
            checked: menu !== null && index === menu.chosenIndex
            onTriggered: {
                if (menu)
                    menu.chosen(index)
            }
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
