// The import windows' symbols, by the icon set's name, as glyphs of the
// interface font (DejaVu Sans holds all of them).
.pragma library

var glyphs = {
    "sdcard": "\u25A4",
    "folder": "\u25AD",
    "exclamationmark.triangle": "\u26A0",
    "exclamationmark.triangle.fill": "\u26A0",
    "sparkles": "\u2605",
    "checkmark.circle": "\u2713",
    "checkmark.circle.fill": "\u2714",
    "xmark.circle": "\u2716",
    "doc.on.doc": "\u2750",
    "arrow.right": "\u2192",
    "clock.arrow.circlepath": "\u21BA",
    "externaldrive.badge.plus": "\u26C1",
    "trash": "\u2715",
    "info.circle": "\u2139",
    "circle": "\u25CB",
    "bell.slash": "\u2715"
}

function glyph(name) { return glyphs[name] !== undefined ? glyphs[name] : "" }
