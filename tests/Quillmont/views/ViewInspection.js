.pragma library

// Looks at views the way a user sees them: walks every visible item under a root and checks
// what is drawn, not only what is bound. Shared by the view tests.

// --- Colours -------------------------------------------------------------------------------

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

/// `top` with its alpha times `opacity` laid over the opaque `bottom`.
function composite(top, bottom, opacity) {
    const alpha = top.a * (opacity === undefined ? 1 : opacity)
    return { r: top.r * alpha + bottom.r * (1 - alpha),
             g: top.g * alpha + bottom.g * (1 - alpha),
             b: top.b * alpha + bottom.b * (1 - alpha), a: 1 }
}

function hex(c) {
    function part(v) { return ("0" + Math.round(v * 255).toString(16)).slice(-2) }
    return "#" + part(c.r) + part(c.g) + part(c.b)
}

// --- Items ---------------------------------------------------------------------------------

/// The item's opacity times that of all its ancestors.
function effectiveOpacity(item) {
    let opacity = 1
    for (let node = item; node; node = node.parent)
        opacity *= node.opacity
    return opacity
}

/// Shown: visible (which includes the ancestors) and not fully transparent.
function isShown(item) {
    return item.visible && item.width > 0 && item.height > 0 && effectiveOpacity(item) > 0.01
}

function isRectangle(item) {
    return item.radius !== undefined && item.border !== undefined && item.color !== undefined
}

/// A Text, Label, TextEdit, TextInput or TextField: an item that draws its `text` itself.
function isText(item) {
    return typeof item.text === "string" && item.color !== undefined && item.font !== undefined
           && (item.textFormat !== undefined || item.echoMode !== undefined)
}

/// The item's children in the order they are painted (by z, then by position).
function paintOrder(item) {
    const children = []
    for (let i = 0; i < item.children.length; ++i)
        children.push({ item: item.children[i], index: i })
    children.sort((a, b) => a.item.z - b.item.z || a.index - b.index)
    return children.map(entry => entry.item)
}

/// Every shown item under `root` (the root included), in paint order.
function shownItems(root) {
    const items = []
    function visit(item) {
        if (!isShown(item))
            return
        items.push(item)
        for (const child of paintOrder(item))
            visit(child)
    }
    visit(root)
    return items
}

function containsScenePoint(item, point) {
    const local = item.mapFromItem(null, point.x, point.y)
    return local.x >= 0 && local.y >= 0 && local.x < item.width && local.y < item.height
}

/// A readable name for failure messages: the object names on the way up, then the text.
function describe(item) {
    const names = []
    for (let node = item; node; node = node.parent) {
        if (node.objectName)
            names.unshift(node.objectName)
    }
    const text = isText(item) ? " \"" + item.text.slice(0, 40) + "\"" : ""
    return (names.length > 0 ? names.join("/") : "(unnamed)") + text
}

/// The fill colours an item draws (two for a gradient), each with its alpha times the item's
/// effective opacity; none for an item that draws no fill.
function fillsOf(item) {
    if (!isRectangle(item) || !isShown(item))
        return []
    const opacity = effectiveOpacity(item)
    const gradient = item.gradient
    if (gradient && gradient.stops !== undefined && gradient.stops.length > 0) {
        const colours = []
        for (let i = 0; i < gradient.stops.length; ++i)
            colours.push(gradient.stops[i].color)
        return colours.map(c => ({ r: c.r, g: c.g, b: c.b, a: c.a * opacity }))
    }
    const c = item.color
    return c.a > 0 ? [{ r: c.r, g: c.g, b: c.b, a: c.a * opacity }] : []
}

/// The scene point at the middle of the text an item draws (not of its whole box).
function textCentre(item) {
    const width = item.contentWidth > 0 ? Math.min(item.width, item.contentWidth) : item.width
    const height = item.contentHeight > 0 ? Math.min(item.height, item.contentHeight) : item.height
    const horizontal = item.horizontalAlignment
    const vertical = item.verticalAlignment
    const x = horizontal === 4 ? (item.width - width) / 2 : horizontal === 2 ? item.width - width : 0
    const y = vertical === 128 ? (item.height - height) / 2 : vertical === 64 ? item.height - height
                                                                              : 0
    return item.mapToItem(null, x + width / 2, y + height / 2)
}

/// The opaque colours drawn behind `target` at its text's centre: every fill painted before it
/// that covers that point, laid over `base` in paint order. Several colours where a gradient
/// lies behind (one per stop combination).
function backgroundsBehind(root, target, base) {
    const point = textCentre(target)
    const path = []
    for (let node = target; node; node = node.parent) {
        path.unshift(node)
        if (node === root)
            break
    }
    let backgrounds = [composite(base, { r: 1, g: 1, b: 1, a: 1 })]
    function lay(item) {
        if (!containsScenePoint(item, point))
            return
        const fills = fillsOf(item)
        if (fills.length === 0)
            return
        const next = []
        for (const background of backgrounds)
            for (const fill of fills)
                next.push(composite(fill, background))
        backgrounds = next
    }
    function layTree(item) {
        if (!isShown(item))
            return
        const children = paintOrder(item)
        for (const child of children)
            if (child.z < 0)
                layTree(child)
        lay(item)
        for (const child of children)
            if (child.z >= 0)
                layTree(child)
    }
    for (let i = 0; i < path.length; ++i) {
        const node = path[i]
        const next = path[i + 1]
        const children = paintOrder(node)
        // Children below the node (negative z, such as a control's background) come first.
        for (const child of children)
            if (child.z < 0 && child !== next)
                layTree(child)
        if (next === undefined)
            break
        lay(node)
        for (const child of children) {
            if (child === next)
                break
            if (child.z >= 0)
                layTree(child)
        }
    }
    return backgrounds
}

/// A progress indicator: a control that runs and draws its spinner as its content item.
function isProgressIndicator(item) {
    return typeof item.running === "boolean" && item.contentItem !== undefined
           && item.contentItem !== null && item.contentItem.color !== undefined
}

// A spinner smaller than this reads as a dot, not as progress.
const smallestIndicator = 12

/// The failure line of a running progress indicator under `root` that a user cannot make out:
/// drawn smaller than a small control's spinner or below 3:1 against the fill behind it (a
/// graphic, like a symbol). Busy controls are disabled, so this holds whatever their state.
function indicatorFailure(root, item, base) {
    const spinner = item.contentItem
    if (spinner.width < smallestIndicator || spinner.height < smallestIndicator)
        return describe(item) + ": a spinner of " + spinner.width.toFixed(0) + " × "
               + spinner.height.toFixed(0) + " px, needs " + smallestIndicator
    // The spinner fades in on its own; what counts is the colour it reaches.
    const opacity = effectiveOpacity(item)
    for (const background of backgroundsBehind(root, spinner, base)) {
        const foreground = composite(spinner.color, background, opacity)
        const ratio = contrast(foreground, background)
        if (ratio < 3.0)
            return describe(item) + " (spinner): " + ratio.toFixed(2) + ":1 (" + hex(foreground)
                   + " on " + hex(background) + ", needs 3)"
    }
    return null
}

/// Every shown text under `root` of an enabled control or of content whose contrast against
/// what is drawn behind it is below 4.5:1 (WCAG AA; 3:1 for symbol glyphs, which are graphics),
/// and every running progress indicator that `indicatorFailure` finds faint. Disabled controls'
/// texts are exempt: they must look disabled. `base` is the window colour under see-through
/// fills. Returns one line per failure.
function contrastFailures(root, base, symbolFontFamily) {
    const failures = []
    for (const item of shownItems(root)) {
        if (isProgressIndicator(item) && item.running) {
            const failure = indicatorFailure(root, item, base)
            if (failure !== null)
                failures.push(failure)
            continue
        }
        if (!isText(item) || item.text.trim() === "" || !item.enabled)
            continue
        const symbol = item.font.family === symbolFontFamily
        const required = symbol ? 3.0 : 4.5
        const opacity = effectiveOpacity(item)
        for (const background of backgroundsBehind(root, item, base)) {
            const foreground = composite(item.color, background, opacity)
            const ratio = contrast(foreground, background)
            if (ratio < required) {
                failures.push(describe(item) + ": " + ratio.toFixed(2) + ":1 (" + hex(foreground)
                              + " on " + hex(background) + ", needs " + required + ")")
                break
            }
        }
    }
    return failures
}

// --- Line breaks ---------------------------------------------------------------------------

/// The places where the text edit `item` breaks a line inside a word although that word began
/// further along its line, so that it would have fit on a line of its own: one line each,
/// naming the two halves. Words end at blanks; a break after a hyphen or after the colon of an
/// address, which line breaking offers too, leaves the characters on either side whole.
function wordsBrokenAlthoughTheyFit(item) {
    const text = item.text
    const problems = []
    let wordStart = 0
    let lineStart = 0
    let lineTop = item.positionToRectangle(0).y
    for (let index = 1; index < text.length; ++index) {
        const previous = text[index - 1]
        if (/[\s:-]/.test(previous))
            wordStart = index
        const top = item.positionToRectangle(index).y
        if (top > lineTop + 0.5) {
            const insideWord = wordStart !== index && !/\s/.test(text[index])
            if (insideWord && wordStart > lineStart)
                problems.push("\"" + text.slice(wordStart, index) + "\" / \""
                              + text.slice(index).split(/[\s:-]/)[0] + "\"")
            lineStart = index
            lineTop = top
        }
    }
    return problems
}
