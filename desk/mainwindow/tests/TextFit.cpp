#include "TextFit.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QtMath>

namespace TextFit {

namespace {

// Fractional font metrics round either way.
const int kSlack = 1;
// The room a text keeps from the window's lower edge.
const int kEdge = 4;

QString where(QWidget *w)
{
    QWidget *top = w->window();
    const QString form = top->objectName().isEmpty() ? QString::fromLatin1(top->metaObject()->className()) : top->objectName();
    // The nearest named form the widget belongs to, for dialogs that are children of the window.
    QString owner;
    for (QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (QString::fromLatin1(p->metaObject()->className()) != QLatin1String("QWidget")
            && QString::fromLatin1(p->metaObject()->className()) != QLatin1String("QFrame")
            && QString::fromLatin1(p->metaObject()->className()) != QLatin1String("QStackedWidget")) {
            owner = QString::fromLatin1(p->metaObject()->className());
            break;
        }
    return (owner.isEmpty() ? form : owner) + QLatin1Char('/') + w->objectName() + QStringLiteral(" (")
           + QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(')');
}

// The part of w's rectangle (in w's coordinates) that its parents leave visible; a scroll
// area's viewport does not count (what it hides is scrolled away, not cut off).
QRect visiblePart(QWidget *w)
{
    QRect part = w->rect();
    QPoint offset; // w's origin in the coordinates of the parent looked at
    QWidget *child = w;
    for (QWidget *p = w->parentWidget(); p; child = p, p = p->parentWidget()) {
        offset += child->pos();
        if (qobject_cast<QAbstractScrollArea *>(p) || (p->parentWidget() && qobject_cast<QAbstractScrollArea *>(p->parentWidget())))
            break;
        part &= p->rect().translated(-offset);
        if (p->isWindow())
            break;
    }
    return part;
}

bool inScrollArea(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<QAbstractScrollArea *>(p))
            return true;
    return false;
}

QString withoutMnemonics(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

int widest(const QFontMetrics &fm, const QString &text)
{
    int width = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        width = qMax(width, fm.horizontalAdvance(line));
    return width;
}

QString shown(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return t.size() > 60 ? t.left(57) + QStringLiteral("...") : t;
}

void report(QStringList *out, QWidget *w, const QString &text, const QSize &needs, const QSize &has)
{
    out->append(QStringLiteral("%1 \"%2\": needs %3 x %4 px, has %5 x %6")
                    .arg(where(w), shown(text))
                    .arg(needs.width())
                    .arg(needs.height())
                    .arg(has.width())
                    .arg(has.height()));
}

// Too narrow: any pixel short. Too low: lines lost, that is more than half a line short (a
// line's box holds room above and below its glyphs).
void judge(QStringList *out, QWidget *w, const QString &text, const QSize &needs, const QRect &room, int lineHeight)
{
    const QRect visible = room & visiblePart(w);
    const QSize has = visible.isValid() ? visible.size() : QSize(0, 0);
    if (needs.width() > has.width() + kSlack || needs.height() > has.height() + lineHeight / 2) {
        report(out, w, text, needs, has);
        return;
    }
    // A text on a main or dialog window's lower edge: the edge (a window manager's border, a
    // panel) cuts it. Scrolled content and small tool windows (bubbles) are not looked at.
    const Qt::WindowType type = w->window()->windowType();
    if (!visible.isValid() || inScrollArea(w) || (type != Qt::Window && type != Qt::Dialog))
        return;
    const int bottom = w->mapTo(w->window(), visible.bottomLeft()).y();
    if (bottom >= w->window()->height() - kEdge)
        out->append(QStringLiteral("%1 \"%2\": on the window's lower edge").arg(where(w), shown(text)));
}

// A sentence or a title that the label's width breaks into two lines, the second one short word
// (a key or a path alone on its line, or a line break of the text's own, is no such word). Laid
// out as the label lays it out, in its width.
void checkLoneWord(QLabel *l, const QString &text, bool rich, const QRect &room, QStringList *out)
{
    QTextDocument doc;
    doc.setDefaultFont(l->font());
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    doc.setDefaultTextOption(option);
    if (rich)
        doc.setHtml(text);
    else
        doc.setPlainText(text);
    doc.setTextWidth(room.width());
    doc.size(); // lays the lines out
    const QFontMetrics fm(l->font());
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() != 2)
            continue;
        const QTextLine last = layout->lineAt(1);
        const QString line = block.text().mid(last.textStart(), last.textLength()).trimmed();
        const bool wrapped = last.textStart() > 0 && block.text().at(last.textStart() - 1) == QLatin1Char(' ');
        if (wrapped && !line.isEmpty() && !line.contains(QLatin1Char(' ')) && fm.horizontalAdvance(line) < room.width() / 3)
            out->append(QStringLiteral("%1 \"%2\": a line of one word (\"%3\") at %4 px")
                            .arg(where(l), shown(block.text()), line)
                            .arg(room.width()));
    }
}

void checkLabel(QLabel *l, QStringList *out)
{
    const QString text = l->text();
    if (text.trimmed().isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull() || l->movie())
        return;
    if (text.contains(QChar(0x2026)) && !l->toolTip().isEmpty() && l->toolTip() != text) {
        out->append(QStringLiteral("%1 \"%2\": shortened from \"%3\"").arg(where(l), shown(text), shown(l->toolTip())));
        return;
    }
    QRect room = l->contentsRect();
    const int m = l->margin();
    room.adjust(m, m, -m, -m);
    const QFontMetrics fm(l->font());
    const bool rich = l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    QSize needs;
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        if (l->wordWrap())
            doc.setTextWidth(room.width());
        needs = QSize(qCeil(l->wordWrap() ? doc.idealWidth() : doc.size().width()), qCeil(doc.size().height()));
    } else if (l->wordWrap()) {
        const QRect r = fm.boundingRect(QRect(0, 0, qMax(room.width(), 1), 1 << 20), Qt::TextWordWrap, text);
        needs = r.size();
    } else {
        const QRect r = fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, text);
        needs = QSize(widest(fm, text), r.height());
    }
    judge(out, l, text, needs, room, fm.lineSpacing());
    if (l->wordWrap())
        checkLoneWord(l, text, rich, room, out);
}

void checkButton(QAbstractButton *b, QStringList *out)
{
    const QString text = withoutMnemonics(b->text());
    if (text.trimmed().isEmpty())
        return;
    const QFontMetrics fm(b->font());
    QRect room = b->rect();
    int iconRoom = 0;
    if (auto *push = qobject_cast<QPushButton *>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(push);
        opt.text = push->text();
        opt.icon = push->icon();
        opt.iconSize = push->iconSize();
        if (push->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
        if (!push->icon().isNull())
            iconRoom = push->iconSize().width() + 4;
    } else if (auto *tool = qobject_cast<QToolButton *>(b)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        QStyleOptionToolButton opt;
        opt.initFrom(tool);
        opt.text = tool->text();
        opt.icon = tool->icon();
        opt.iconSize = tool->iconSize();
        opt.toolButtonStyle = tool->toolButtonStyle();
        opt.subControls = QStyle::SC_ToolButton;
        room = tool->style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, tool);
        if (!room.isValid())
            room = tool->rect();
        if (tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !tool->icon().isNull())
            iconRoom = tool->iconSize().width() + 4;
        // Under its icon the text has what the icon leaves.
        if (tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon && !tool->icon().isNull())
            room.setTop(room.top() + tool->iconSize().height() + 4);
    } else if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        room = b->style()->subElementRect(qobject_cast<QCheckBox *>(b) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                                          &opt, b);
    }
    room.setWidth(room.width() - iconRoom);
    const int lines = text.count(QLatin1Char('\n')) + 1;
    judge(out, b, text, QSize(widest(fm, text), lines * fm.height()), room, fm.lineSpacing());
}

void checkCombo(QComboBox *c, QStringList *out)
{
    // With nothing chosen it shows its placeholder.
    const QString text = c->currentIndex() < 0 ? c->placeholderText() : c->currentText();
    if (c->isEditable() || text.trimmed().isEmpty())
        return;
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = false;
    opt.currentText = text;
    opt.frame = c->hasFrame();
    QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    if (c->currentIndex() >= 0 && !c->itemIcon(c->currentIndex()).isNull())
        room.setLeft(room.left() + c->iconSize().width() + 4);
    const QFontMetrics fm(c->font());
    judge(out, c, text, QSize(fm.horizontalAdvance(text), fm.height()), room, fm.lineSpacing());
}

void check(QWidget *w, QStringList *out)
{
    if (auto *l = qobject_cast<QLabel *>(w))
        checkLabel(l, out);
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        checkButton(b, out);
    else if (auto *c = qobject_cast<QComboBox *>(w))
        checkCombo(c, out);
}

} // namespace

QStringList problems(QWidget *root)
{
    QStringList out;
    if (!root || !root->isVisible())
        return out;
    root->ensurePolished();
    check(root, &out);
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0)
            continue;
        check(w, &out);
    }
    return out;
}

} // namespace TextFit
