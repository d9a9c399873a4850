pragma Singleton
import QtQuick

// The one table from the system symbol names the screens use to ligatures of the Material Icons
// font (Debian's fonts-material-design-icons-iconfont). Add a row here for every new symbol.
QtObject {
    readonly property string fontFamily: "Material Icons"

    readonly property var ligatures: ({
        "network": "lan",
        "building.2.fill": "business",
        "server.rack": "dns",
        "questionmark.circle": "help_outline",
        "exclamationmark.triangle.fill": "warning",
        "xmark.octagon.fill": "report",
        "checkmark.circle.fill": "check_circle",
        "info.circle": "info",
        "play.fill": "play_arrow",
        "stop.fill": "stop",
        "arrow.clockwise": "refresh",
        "magnifyingglass": "search"
    })

    /// The ligature of a symbol name; a question mark symbol for a name without a row.
    function ligature(name) {
        const found = ligatures[name]
        return found !== undefined ? found : "help_outline"
    }

    /// Whether the table has a row for the symbol name.
    function has(name) {
        return ligatures[name] !== undefined
    }
}
