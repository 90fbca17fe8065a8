// app/controls/accessible_item.h: what screen readers learn of every Qt Quick
// item, whichever control or view declares it.
//
// Qt Quick 6.4 describes an item to the desktop's accessibility bus without
// its enabled state (a greyed Save reads as a button that can be pressed),
// and hands the text of a label in styled text to the reader with its tags
// ("<b>Nikon Z 9</b>: connect ..."). `installAccessibleItems` puts a thin
// interface in front of the one Qt Quick makes for each item: it reports an
// item that is not enabled (itself or through a parent) as disabled and not
// focusable, and gives names and descriptions that hold markup as plain
// text (but for a text item set to plain text, which shows its tags as
// written); everything else is Qt Quick's own answer.
//
// Example (once, before the first window is shown):
//   installAccessibleItems();
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace zelto {

/// Installs the interface for every item of the process; a second call does
/// nothing.
void installAccessibleItems();

/// `text` as a screen reader should say it: markup turned into plain text
/// ("<b>PC Control</b> &amp; more" gives "PC Control & more"); text that
/// holds no tag or entity unchanged.
QString plainAccessibleText(const QString& text);

}  // namespace zelto
