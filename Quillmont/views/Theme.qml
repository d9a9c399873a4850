pragma Singleton
import QtQuick

// The named colours and text styles of the screens, mapped once onto the platform palette.
QtObject {
    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }

    // Named colours. They colour text too, so each reaches 4.5:1 (WCAG AA) on white, on the
    // window and on a fill of its own colour at 9 % over the window.
    readonly property color blue: "#1a5fbf"
    readonly property color green: "#1f7234"
    readonly property color cyan: "#0f6a78"
    readonly property color orange: "#a44600"
    readonly property color purple: "#7a37cb"
    readonly property color red: "#b82a24"
    // The platform's accent, darkened in steps until white text on it reaches 4.5:1: Fusion's
    // #308cc6 gives only 3.7:1. Darkened, it also reads as a symbol colour on light fills.
    readonly property color accent: readableFill(palette.highlight, textOnAccent)
    // The text on an accent fill. White, whatever the platform's highlighted text: a palette
    // that pairs its accent with black makes a filled button look disabled.
    readonly property color textOnAccent: "#ffffff"
    // The accent as a fill under text: prominent buttons, selected rows and segments.
    readonly property color accentFill: accent
    readonly property color primary: palette.windowText
    // Secondary and tertiary text stay at 4.5:1 or more (WCAG AA) on the window and on cards;
    // quaternary is for rules and fills only, never for text.
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.62)
    readonly property color tertiary: Qt.rgba(primary.r, primary.g, primary.b, 0.58)
    readonly property color quaternary: Qt.rgba(primary.r, primary.g, primary.b, 0.22)
    // The label of a disabled control: dimmer than any enabled text, so it reads as disabled.
    readonly property color disabledText: Qt.rgba(primary.r, primary.g, primary.b, 0.36)
    // The fill of a disabled prominent control: neutral, without the accent.
    readonly property color disabledFill: Qt.rgba(primary.r, primary.g, primary.b, 0.07)
    // The background of content areas (cards) and the colour of separator lines.
    readonly property color contentBackground: palette.base
    readonly property color separator: palette.mid
    // The translucent bar material of toolbars and floating panels.
    readonly property color barMaterial: Qt.rgba(palette.window.r, palette.window.g,
                                                 palette.window.b, 0.92)

    /// The colour of a semantic colour name ("blue" … "quaternary"); primary for an unknown one.
    function color(name) {
        switch (name) {
        case "blue": return blue
        case "green": return green
        case "cyan": return cyan
        case "orange": return orange
        case "purple": return purple
        case "red": return red
        case "accent": return accent
        case "secondary": return secondary
        case "tertiary": return tertiary
        case "quaternary": return quaternary
        default: return primary
        }
    }

    /// The relative luminance of an opaque colour (WCAG 2.x).
    function luminance(c) {
        function channel(v) {
            return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
        }
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
    }

    /// The contrast ratio of two opaque colours, 1 to 21.
    function contrast(a, b) {
        const la = luminance(a)
        const lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }

    /// `fill`, darkened (or lightened for dark text) until `text` on it reaches 4.5:1.
    function readableFill(fill, text) {
        const darkText = luminance(text) < 0.5
        let candidate = fill
        for (let step = 0; step < 12 && contrast(candidate, text) < 4.5; ++step)
            candidate = darkText ? Qt.lighter(candidate, 1.08) : Qt.darker(candidate, 1.08)
        return candidate
    }

    // Text styles, in pixels relative to the platform's body size.
    readonly property font body: Qt.application.font
    readonly property real bodySize: body.pixelSize > 0 ? body.pixelSize : 14
    readonly property font callout: Qt.font({ family: body.family, pixelSize: bodySize - 1 })
    readonly property font caption: Qt.font({ family: body.family, pixelSize: bodySize - 2 })
    readonly property font caption2: Qt.font({ family: body.family, pixelSize: bodySize - 3 })
    readonly property font headline: Qt.font({ family: body.family, pixelSize: bodySize,
                                               weight: Font.DemiBold })
    readonly property font subheadline: Qt.font({ family: body.family, pixelSize: bodySize - 1 })
    readonly property font title3: Qt.font({ family: body.family, pixelSize: bodySize + 4 })
    // MAC and IPv4 addresses are shown in a monospaced face.
    readonly property font monospaced: Qt.font({ family: "monospace", pixelSize: bodySize - 1,
                                                 styleHint: Font.TypeWriter })

    // Layout rhythm.
    readonly property real spacing: 8
    readonly property real cornerRadius: 8
}
