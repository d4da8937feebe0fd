/*
 * Gives overlay boxes their window flags and dimmed look, and breaks and measures text for their
 * cards. cardWidthForPaths comes first, as its result sets the line width; setWrappedText then
 * runs wrapLines, which lays out one paragraph at a time with QTextLayout and evens out a lonely
 * last line. The label itself carries the text as given in a dynamic property, so unwrappedText
 * can hand it back for the next wrapping.
 */
#include "Overlay.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>
#include <QtMath>

#include <algorithm>

namespace Overlay {

void applyOverlayFlags(QWidget *box)
{
    box->setAttribute(Qt::WA_DeleteOnClose);
    // setWindowFlags replaces the whole set, and no window type is among these flags, so a box
    // with a parent stays a child inside it.
    box->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    takeKeyboard(box);
}

void applyOverlayLook(QWidget *box)
{
    applyOverlayFlags(box);
    box->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
}

void coverParent(QWidget *box)
{
    // The size is taken once and does not follow the parent, so a box must call this again after
    // the parent was resized.
    if (QWidget *parent = box->parentWidget())
        box->setGeometry(0, 0, parent->width(), parent->height());
}

namespace {
// The lines of one paragraph laid out at lineWidth; height grows by theirs.
QStringList layOut(const QString &paragraph, const QFont &font, qreal lineWidth, qreal *height)
{
    QStringList lines;
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, *height));
        *height += line.height();
        // The blank at which a line was broken belongs to that line; it is cut off so that it does
        // not trail in the joined text.
        QString part = paragraph.mid(line.textStart(), line.textLength());
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        lines << part;
    }
    layout.endLayout();
    return lines;
}

bool isCjk(QChar c)
{
    switch (c.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
        return true;
    default:
        return false;
    }
}

// A last line that is one word alone (the restart. of an English text) or one or two CJK
// characters (the 操作 of 此操作), punctuation aside.
bool orphaned(const QStringList &lines)
{
    if (lines.size() < 2)
        return false;
    int words = 0;
    int cjk = 0;
    bool inWord = false;
    for (QChar c : lines.last()) {
        if (isCjk(c)) {
            ++cjk;
            inWord = false;
        } else if (c.isSpace()) {
            // Only a blank or a CJK character ends a word; other punctuation leaves inWord set, so
            // "don't" or "a/b" counts once.
            inWord = false;
        } else if (c.isLetterOrNumber() && !inWord) {
            ++words;
            inWord = true;
        }
    }
    // "restart." gives one word, 1 < 2, and is orphaned; so are two CJK characters with a full
    // stop. One word beside one CJK character makes 2 and passes.
    return words == 0 ? cjk <= 2 : words + cjk < 2;
}
} // namespace

QString wrapLines(const QString &text, const QFont &font, int lineWidth, int *height)
{
    QString source = text;
    source.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList paragraphs = source.split(QLatin1Char('\n'));
    // Trailing line breaks would add empty height to the card. One paragraph is kept, so an empty
    // text still yields one blank line.
    while (paragraphs.size() > 1 && paragraphs.last().isEmpty())
        paragraphs.removeLast();
    QStringList lines;
    qreal textHeight = 0;
    const qreal step = qMax<qreal>(1, QFontMetricsF(font).averageCharWidth());
    for (const QString &paragraph : qAsConst(paragraphs)) {
        if (paragraph.isEmpty()) {
            lines << QString();
            textHeight += QFontMetricsF(font).lineSpacing();
            continue;
        }
        qreal paragraphHeight = 0;
        QStringList wrapped = layOut(paragraph, font, lineWidth, &paragraphHeight);
        // A narrower layout with as many lines gives a lone last word or character company.
        for (qreal narrower = lineWidth - step; orphaned(wrapped) && narrower > lineWidth / 2; narrower -= step) {
            qreal h = 0;
            const QStringList tried = layOut(paragraph, font, narrower, &h);
            // Narrower layouts are tried one average character at a time, down to half the width:
            // from 300 with a step of 8 that is 292, 284 and so on above 150. One more line than
            // the full-width layout ends the search and keeps that layout. A try that is still
            // orphaned is dropped and the next one follows.
            if (tried.size() > wrapped.size())
                break;
            if (!orphaned(tried)) {
                wrapped = tried;
                paragraphHeight = h;
            }
        }
        lines += wrapped;
        textHeight += paragraphHeight;
    }
    *height = qCeil(textHeight);
    return lines.join(QLatin1Char('\n'));
}

int cardWidthForPaths(const QString &text, const QFont &font, int cardWidth, int cardSideMargins, int room)
{
    qreal widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || !(trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('\\'))))
            continue;
        // A blank inside rules the line out, so a sentence containing "and/or" does not widen the
        // card.
        if (std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); }))
            continue;
        widest = qMax(widest, QFontMetricsF(font).horizontalAdvance(trimmed));
    }
    const int wanted = qCeil(widest) + cardSideMargins + 2; // 2: rounding of the layout
    // A path 421 wide with margins of 112 wants 421 + 112 + 2 = 535. On a card of 400 that gives
    // 535 with room for 700, 500 with room for 500, and still 400 with room for 380.
    return wanted > cardWidth ? qMax(cardWidth, qMin(wanted, room)) : cardWidth;
}

namespace {
const char kWrappedProperty[] = "overlayWrapped";
const char kUnwrappedProperty[] = "overlayUnwrapped";
} // namespace

QString setWrappedText(QLabel *label, const QString &text, int lineWidth, int *height)
{
    const QString lines = wrapLines(text, label->font(), lineWidth, height);
    label->setText(lines);
    // Both versions are stored: the broken lines serve to recognise later that the label's text
    // was not changed by a plain setText.
    label->setProperty(kWrappedProperty, lines);
    label->setProperty(kUnwrappedProperty, text);
    return lines;
}

QString unwrappedText(const QLabel *label)
{
    // Only while the label still shows the lines made of it.
    if (label->property(kWrappedProperty).toString() == label->text() && !label->text().isEmpty())
        return label->property(kUnwrappedProperty).toString();
    return label->text();
}

} // namespace Overlay
