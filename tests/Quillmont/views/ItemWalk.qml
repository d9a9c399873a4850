import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmont.Views

// Walks what a view draws, for the tests that check the screen a user sees rather than the
// bindings behind it: every visible item, the texts among them with the rectangle their glyphs
// cover, and the rules of the screens' geometry. Each rule returns one line per offending item,
// empty when the view keeps it, so a test asserts once per rule over a whole view.
QtObject {
    // Half a pixel: layouts place items on fractional positions that round differently.
    readonly property real tolerance: 0.5

    /// The child items of `item` as an array.
    function childrenOf(item) {
        const children = []
        for (let index = 0; index < item.children.length; ++index)
            children.push(item.children[index])
        return children
    }

    /// Every visible item under `root` (itself included), parents before their children.
    function visibleItems(root) {
        const items = []
        const walk = (item) => {
            if (!item.visible)
                return
            items.push(item)
            for (const child of childrenOf(item))
                walk(child)
        }
        walk(root)
        return items
    }

    /// True for an item that draws a text of its own: a text (a control's label is one too), an
    /// edit or an input.
    function isText(item) {
        return item instanceof Text || item instanceof TextEdit || item instanceof TextInput
    }

    /// The opacity `item` is drawn with: its own times that of every ancestor.
    function drawnOpacity(item) {
        let opacity = 1
        for (let at = item; at !== null; at = at.parent)
            opacity *= at.opacity
        return opacity
    }

    /// True for a text item a user can see: visible, not see-through, with glyphs to draw.
    function drawsText(item) {
        return isText(item) && item.visible && item.text !== "" && item.width > 0
                && item.height > 0 && drawnOpacity(item) > 0
    }

    /// The rectangle the glyphs of text item `item` cover, in scene coordinates. An input
    /// scrolls its text inside its padding, so it covers that box; a text or an edit covers its
    /// content placed by its alignment, which may reach past its own bounds when a layout gave
    /// it less room than its text needs.
    function textRect(item) {
        let x = 0, y = 0, width = item.width, height = item.height
        if (item instanceof TextInput) {
            x = item.leftPadding
            y = item.topPadding
            width = item.width - item.leftPadding - item.rightPadding
            height = item.height - item.topPadding - item.bottomPadding
        } else {
            width = item.contentWidth
            height = item.contentHeight
            const innerWidth = item.width - item.leftPadding - item.rightPadding
            const innerHeight = item.height - item.topPadding - item.bottomPadding
            const horizontal = item.effectiveHorizontalAlignment
            x = item.leftPadding + (horizontal === Text.AlignRight ? innerWidth - width
                                    : horizontal === Text.AlignHCenter ? (innerWidth - width) / 2
                                    : 0)
            const vertical = item.verticalAlignment
            y = item.topPadding + (vertical === Text.AlignBottom ? innerHeight - height
                                   : vertical === Text.AlignVCenter ? (innerHeight - height) / 2
                                   : 0)
        }
        const origin = item.mapToItem(null, x, y)
        return Qt.rect(origin.x, origin.y, width, height)
    }

    /// The part of the text of `item` left after every clipping ancestor cut it (empty when
    /// it is scrolled out of sight), in scene coordinates.
    function shownTextRect(item) {
        let rect = textRect(item)
        for (let at = item.parent; at !== null; at = at.parent) {
            if (!at.clip)
                continue
            const bounds = at.mapToItem(null, 0, 0, at.width, at.height)
            const left = Math.max(rect.x, bounds.x)
            const top = Math.max(rect.y, bounds.y)
            const right = Math.min(rect.x + rect.width, bounds.x + bounds.width)
            const bottom = Math.min(rect.y + rect.height, bounds.y + bounds.height)
            rect = Qt.rect(left, top, Math.max(0, right - left), Math.max(0, bottom - top))
        }
        return rect
    }

    /// True when the two rectangles share more than a sliver of area.
    function intersects(a, b) {
        const width = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x)
        const height = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y)
        return width > tolerance && height > tolerance
    }

    function contains(outer, inner) {
        return inner.x >= outer.x - tolerance && inner.y >= outer.y - tolerance
                && inner.x + inner.width <= outer.x + outer.width + tolerance
                && inner.y + inner.height <= outer.y + outer.height + tolerance
    }

    /// True when Qt Quick paints `upper` after `lower`, so that it covers `lower` where they
    /// overlap. Below their nearest common ancestor the two branches are siblings, painted by z
    /// and then in their order; an item paints its children after itself, except those of
    /// negative z, which it paints first.
    function isDrawnAbove(upper, lower) {
        const chainOf = (item) => {
            const chain = []
            for (let at = item; at !== null; at = at.parent)
                chain.unshift(at)
            return chain
        }
        const uppers = chainOf(upper)
        const lowers = chainOf(lower)
        let depth = 0
        while (depth < uppers.length && depth < lowers.length && uppers[depth] === lowers[depth])
            ++depth
        if (depth === 0 || (depth === uppers.length && depth === lowers.length))
            return false
        if (depth === uppers.length)
            return lowers[depth].z < 0
        if (depth === lowers.length)
            return uppers[depth].z >= 0
        const upperBranch = uppers[depth]
        const lowerBranch = lowers[depth]
        if (upperBranch.z !== lowerBranch.z)
            return upperBranch.z > lowerBranch.z
        const siblings = childrenOf(uppers[depth - 1])
        return siblings.indexOf(upperBranch) > siblings.indexOf(lowerBranch)
    }

    function describe(item) {
        const name = item.objectName !== "" ? " " + item.objectName : ""
        const text = isText(item) ? " \"" + item.text + "\"" : ""
        const rect = isText(item) ? textRect(item) : item.mapToItem(null, 0, 0, item.width,
                                                                    item.height)
        return String(item).replace(/\(0x[0-9a-f]+\)/, "") + name + text + " at "
                + [rect.x, rect.y, rect.width, rect.height].map(Math.round).join(",")
    }

    /// True for an item that places its children side by side or one below the other, so that
    /// no two of them may overlap: the layouts, the positioners and a list's delegates.
    function arrangesChildren(item) {
        return item instanceof RowLayout || item instanceof ColumnLayout
                || item instanceof GridLayout || item instanceof Row || item instanceof Column
                || item instanceof Grid || item instanceof Flow
                || (item.parent instanceof ListView && item === item.parent.contentItem)
    }

    /// Rule: no two visible texts overlap where a row, column or grid places them apart. Each
    /// child of such an arrangement is compared with its siblings by the texts it draws, as far
    /// as they are in sight.
    function overlappingTexts(root) {
        const problems = []
        for (const arrangement of visibleItems(root).filter(arrangesChildren)) {
            const groups = childrenOf(arrangement).filter((child) => child.visible)
                .map((child) => visibleItems(child).filter(drawsText))
            for (let first = 0; first < groups.length; ++first) {
                for (let second = first + 1; second < groups.length; ++second) {
                    for (const a of groups[first]) {
                        for (const b of groups[second]) {
                            if (intersects(shownTextRect(a), shownTextRect(b)))
                                problems.push(describe(a) + " overlaps " + describe(b))
                        }
                    }
                }
            }
        }
        return problems
    }

    /// True for the framed boxes the screens group their content in.
    function isCard(item) {
        return item instanceof DeviceCard || item instanceof DiagnosticCard
                || item instanceof TopologyNodeCard || item instanceof Frame
    }

    /// Rule: every visible text lies inside the card it belongs to (its nearest card ancestor),
    /// as far as it is in sight: a list inside a card scrolls its rows out of view behind its
    /// clip.
    function textsOutsideCards(root) {
        const problems = []
        for (const text of visibleItems(root).filter(drawsText)) {
            let card = text.parent
            while (card !== null && !isCard(card))
                card = card.parent
            if (card === null)
                continue
            const bounds = card.mapToItem(null, 0, 0, card.width, card.height)
            const shown = shownTextRect(text)
            if (shown.width > 0 && shown.height > 0 && !contains(bounds, shown))
                problems.push(describe(text) + " leaves " + describe(card))
        }
        return problems
    }

    /// Rule: every visible text is shown whole across its width: not elided, not cut at a side
    /// by a clipping item, not past the window's left or right edge. (Rows a list scrolls out
    /// at its top or bottom are not cut across.)
    function textsCutAcross(root) {
        const problems = []
        for (const text of visibleItems(root).filter(drawsText)) {
            let top = text
            while (top.parent !== null)
                top = top.parent
            const window = top.mapToItem(null, 0, 0, top.width, top.height)
            const rect = textRect(text)
            const shown = shownTextRect(text)
            if (text.truncated === true)
                problems.push(describe(text) + " is elided")
            else if (shown.height > tolerance && shown.width < rect.width - tolerance)
                problems.push(describe(text) + " is cut to " + Math.round(shown.width) + " px")
            else if (rect.x < window.x - tolerance
                     || rect.x + rect.width > window.x + window.width + tolerance)
                problems.push(describe(text) + " leaves the window at " + Math.round(window.width))
        }
        return problems
    }

    /// The visible items a flickable scrolls: the descendants of its content item, but not into
    /// a nested flickable's content or past a clipping item's bounds.
    function scrolledItems(flickable) {
        const items = []
        const walk = (item) => {
            for (const child of childrenOf(item)) {
                if (!child.visible || child.width <= 0 || child.height <= 0)
                    continue
                items.push(child)
                if (!child.clip && !(child instanceof Flickable))
                    walk(child)
            }
        }
        walk(flickable.contentItem)
        return items
    }

    /// Rule: every scrolling area's content reaches the bottom of its last item, so that
    /// scrolling to its end shows every item whole.
    function scrollShortfalls(root) {
        const problems = []
        for (const flickable of visibleItems(root).filter((item) => item instanceof Flickable)) {
            const end = flickable.originY + flickable.contentHeight + flickable.bottomMargin
            for (const item of scrolledItems(flickable)) {
                const bottom = item.mapToItem(flickable.contentItem, 0, item.height).y
                if (bottom > end + tolerance)
                    problems.push(describe(item) + " ends at " + Math.round(bottom)
                                  + ", past the end of the content of " + describe(flickable)
                                  + " at " + Math.round(end))
            }
        }
        return problems
    }
}
