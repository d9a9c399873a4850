pragma Singleton
import QtQuick

// The named colours and text styles of the screens, mapped once onto the platform palette.
QtObject {
    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }

    // Named colours.
    readonly property color blue: "#1e6fd9"
    readonly property color green: "#2e9d4a"
    readonly property color cyan: "#1a9fb5"
    readonly property color orange: "#e07b00"
    readonly property color purple: "#8a4fd1"
    readonly property color red: "#d6342c"
    readonly property color accent: palette.highlight
    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.62)
    readonly property color tertiary: Qt.rgba(primary.r, primary.g, primary.b, 0.42)
    readonly property color quaternary: Qt.rgba(primary.r, primary.g, primary.b, 0.22)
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
