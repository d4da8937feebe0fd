#pragma once

#include <initializer_list>

class QAbstractButton;
class QFont;
class QLabel;
class QString;
class QWidget;

namespace Overlay {

// Deleted when closed; a frameless, stays-on-top, application-modal child of its parent that
// takes the keyboard (takeKeyboard).
void applyOverlayFlags(QWidget *box);

// While box is shown and covers its parent it takes the keyboard of its window as it takes the
// mouse: keys reach nothing outside it, the focus stays inside it (where setKeys says it starts,
// else on the box itself, so that no key lands on one of its buttons unasked) and Tab cycles
// within it. An overlay shown over it takes the keys from it; when one hides, the focus goes back
// to where it was before, or into the overlay left on top.
void takeKeyboard(QWidget *box);

// The keys of box as a desktop dialog's: Enter presses the button of box that has the focus, else
// the first of enter shown and enabled; Escape the first of escape so; none such, nothing. The
// focus starts on first (else that button of enter) each time box shows.
void setKeys(QWidget *box, std::initializer_list<QAbstractButton *> enter, std::initializer_list<QAbstractButton *> escape,
             QWidget *first = nullptr);

// Holds the keyboard for every modal child widget that covers its parent (takeKeyboard makes
// one). Called once is enough; later calls do nothing.
void guardKeyboard();

// applyOverlayFlags, and the box dims what lies under it.
void applyOverlayLook(QWidget *box);

// Covers the whole parent (does nothing without a parent).
void coverParent(QWidget *box);

// text broken into lines of at most lineWidth pixels in font: at blanks (and between CJK
// characters), a word longer than a line (such as a path) where it must; the text's own line
// breaks stay. A paragraph's last line holds more than one word, or more than two CJK characters,
// where the lines above can give some without adding a line. *height receives the height of the
// lines.
QString wrapLines(const QString &text, const QFont &font, int lineWidth, int *height);

// The width a card whose text leaves cardSideMargins of it needs so that a line of text that is a
// path (no blank, a slash or backslash) stays whole: at least cardWidth, at most room.
int cardWidthForPaths(const QString &text, const QFont &font, int cardWidth, int cardSideMargins, int room);

// label shows text broken by wrapLines in its font; it keeps text as given for unwrappedText.
// Returns the lines shown.
QString setWrappedText(QLabel *label, const QString &text, int lineWidth, int *height);

// What label says: the text setWrappedText gave it, without the breaks of the wrapping (where a
// break stood for a blank or for nothing cannot be told from the lines); else its text.
QString unwrappedText(const QLabel *label);

} // namespace Overlay
