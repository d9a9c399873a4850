import QtQuick
import QtQuick.Controls

// A menu as wide as its widest entry, so that no entry is cut; the style's minimum width stays.
// Entries hidden by condition do not count. The style keeps the menu inside the window.
Menu {
    id: menu
    contentWidth: {
        let widest = 0
        for (let index = 0; index < count; ++index) {
            const entry = itemAt(index)
            if (entry !== null && entry.visible)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }
}
