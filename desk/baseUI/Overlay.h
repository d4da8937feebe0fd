#pragma once

class QFont;
class QString;
class QWidget;

namespace Overlay {

// Deleted when closed; a frameless, stays-on-top, application-modal child of its parent.
void applyOverlayFlags(QWidget *box);

// applyOverlayFlags, and the box dims what lies under it.
void applyOverlayLook(QWidget *box);

// Covers the whole parent (does nothing without a parent).
void coverParent(QWidget *box);

// text broken into lines of at most lineWidth pixels in font: at blanks (and between CJK
// characters), a word longer than a line (such as a path) where it must; the text's own line
// breaks stay. *height receives the height of the lines.
QString wrapLines(const QString &text, const QFont &font, int lineWidth, int *height);

} // namespace Overlay
