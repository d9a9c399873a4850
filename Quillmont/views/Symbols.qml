pragma Singleton
import QtQuick

// The one table from the system symbol names the screens use to ligatures of the Material Icons
// font (Debian's fonts-material-design-icons-iconfont). Add a row here for every new symbol.
QtObject {
    readonly property string fontFamily: "Material Icons"

    readonly property var ligatures: ({
        "network": "lan",
        // Device detail, configuration editor and RPC inventory.
        "building.2": "apartment",
        "cpu": "developer_board",
        "checkmark.shield.fill": "verified_user",
        "light.beacon.max": "wb_incandescent",
        "cable.connector.horizontal": "settings_ethernet",
        "checkmark.circle": "check_circle_outline",
        "tag": "label",
        "wand.and.stars": "auto_fix_high",
        "list.bullet.rectangle": "list_alt",
        "exclamationmark.triangle": "warning_amber",
        "gearshape.badge.questionmark": "settings_suggest",
        "lock.trianglebadge.exclamationmark": "lock",
        "network.slash": "link_off",
        "nosign": "block",
        "exclamationmark.bubble": "sms_failed",
        "cable.connector.slash": "usb_off",
        "xmark.circle": "highlight_off",
        "wrench.and.screwdriver": "build",
        "chevron.right": "chevron_right",
        "chevron.down": "expand_more",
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
        "magnifyingglass": "search",
        "number": "tag",
        "barcode": "qr_code",
        "memorychip": "memory",
        "arrow.triangle.2.circlepath": "sync",
        "point.3.connected.trianglepath.dotted": "hub",
        "waveform.path.ecg": "monitor_heart",
        "network.badge.shield.half.filled": "admin_panel_settings",
        "dot.radiowaves.left.and.right": "wifi_tethering",
        "arrow.clockwise.circle.fill": "refresh",
        "info.circle.fill": "info",
        "cable.connector": "settings_ethernet",
        "wifi": "wifi",
        "square.stack.3d.up": "layers",
        "chevron.up.chevron.down": "unfold_more",
        "checkmark": "check",
        "gearshape": "settings",
        "laptopcomputer": "laptop",
        "hand.draw": "pan_tool",
        "circle.fill": "circle",
        "line.3.horizontal.decrease.circle": "filter_list",
        "rectangle.3.group": "auto_awesome_mosaic",
        "scope": "center_focus_strong",
        "ellipsis.circle": "more_horiz",
        "trash": "delete",
        "sidebar.right": "view_sidebar",
        "xmark": "close",
        "bookmark": "bookmark",
        "square.and.arrow.down": "save_alt",
        "folder": "folder",
        "antenna.radiowaves.left.and.right": "settings_input_antenna",
        "waveform.path": "timeline",
        "waveform": "graphic_eq",
        "square.and.arrow.up": "upload",
        "list.bullet.rectangle.portrait": "list_alt",
        "gearshape.2": "settings_applications",
        "checkmark.circle": "check_circle_outline",
        "chevron.right": "chevron_right",
        "chevron.up": "expand_less",
        "chevron.down": "expand_more",
        "tablecells": "table_chart",
        "curlybraces": "code",
        "tray.full": "inbox",
        "plus": "add",
        "square.3.layers.3d": "layers"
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
