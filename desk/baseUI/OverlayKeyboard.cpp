// The keyboard of a window with overlays. An overlay is a child widget, not a window, that is
// modal and covers its whole parent; Qt gives such a widget no modality, so one filter on the
// application keeps the keys and the focus of its window inside the topmost overlay.
#include "Overlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

bool isCandidate(const QWidget *w) { return !w->isWindow() && w->isModal(); }

bool inside(const QWidget *w, const QWidget *box) { return w == box || box->isAncestorOf(w); }

class KeyboardGuard : public QObject {
public:
    explicit KeyboardGuard(QObject *parent) : QObject(parent) {}

    void setKeys(QWidget *w, std::initializer_list<QAbstractButton *> enter, std::initializer_list<QAbstractButton *> escape,
                 QWidget *first)
    {
        Box &b = enlist(w);
        b.keyed = true;
        b.enter = Buttons(enter.begin(), enter.end());
        b.escape = Buttons(escape.begin(), escape.end());
        b.first = first;
    }

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
            return keyEvent(receiver, event);
        case QEvent::FocusIn:
            return focusIn(receiver, static_cast<QFocusEvent *>(event));
        case QEvent::FocusOut:
            if (receiver == m_refused) {
                // It never knew that it had the focus.
                m_refused = nullptr;
                return true;
            }
            return false;
        case QEvent::Show:
            if (!event->spontaneous() && receiver->isWidgetType()) {
                auto *w = static_cast<QWidget *>(receiver);
                if (isCandidate(w))
                    shown(w);
                else
                    focusShown(w);
            }
            return false;
        case QEvent::Hide:
            if (!event->spontaneous() && receiver->isWidgetType() && m_boxes.contains(static_cast<QWidget *>(receiver)))
                hidden(static_cast<QWidget *>(receiver));
            return false;
        default:
            return false;
        }
    }

private:
    using Buttons = QList<QPointer<QAbstractButton>>;

    struct Box {
        QPointer<QWidget> widget;
        QPointer<QWidget> before;    // where the focus was when it was shown
        QPointer<QWidget> lastFocus; // the focus it had last
        quint64 shownAt = 0;
        bool covered = false;        // it covered its parent when it was shown
        bool keyed = false;          // Enter and Escape press its buttons (setKeys)
        Buttons enter;
        Buttons escape;
        QPointer<QWidget> first;     // takes the focus when it shows, else the button of enter
    };

    // Shown and covering their parent in window.
    QList<QWidget *> overlaysOf(const QWidget *window)
    {
        QList<QWidget *> out;
        for (const Box &b : m_boxes) {
            QWidget *w = b.widget;
            if (!w || !w->isVisible() || w->window() != window || !isCandidate(w))
                continue;
            const QWidget *parent = w->parentWidget();
            if (parent && w->geometry().contains(parent->rect()))
                out << w;
        }
        return out;
    }

    // upper lies over lower: lower holds it, or lower lies in what upper covers, below it.
    static bool covers(const QWidget *upper, const QWidget *lower)
    {
        if (upper == lower)
            return false;
        if (lower->isAncestorOf(upper))
            return true;
        const QWidget *parent = upper->parentWidget();
        if (!parent->isAncestorOf(lower) || upper->isAncestorOf(lower))
            return false;
        const QWidget *sibling = lower;
        while (sibling->parentWidget() != parent)
            sibling = sibling->parentWidget();
        const QObjectList &stack = parent->children();
        return stack.indexOf(const_cast<QWidget *>(sibling)) < stack.indexOf(const_cast<QWidget *>(upper));
    }

    // The overlays of window over which nothing lies, the one shown last first.
    QList<QWidget *> topmostOf(const QWidget *window)
    {
        const QList<QWidget *> all = overlaysOf(window);
        QList<QWidget *> top;
        for (QWidget *w : all) {
            if (std::none_of(all.cbegin(), all.cend(), [w](const QWidget *o) { return covers(o, w); }))
                top << w;
        }
        std::sort(top.begin(), top.end(), [this](QWidget *a, QWidget *b) { return box(a)->shownAt > box(b)->shownAt; });
        return top;
    }

    // Whether keys and focus may reach w: its window has no overlay, or w lies in a topmost one.
    bool reachable(const QWidget *w, QWidget **holder = nullptr)
    {
        const QList<QWidget *> top = topmostOf(w->window());
        if (holder)
            *holder = top.value(0);
        if (top.isEmpty())
            return overlaysOf(w->window()).isEmpty();
        return std::any_of(top.cbegin(), top.cend(), [w](const QWidget *o) { return inside(w, o); });
    }

    Box *box(const QWidget *w)
    {
        auto it = m_boxes.find(const_cast<QWidget *>(w));
        return it == m_boxes.end() ? nullptr : &it.value();
    }

    static bool usable(const QWidget *w) { return w && w->isVisible() && w->isEnabled(); }

    static QAbstractButton *firstUsable(const Buttons &buttons)
    {
        for (QAbstractButton *b : buttons)
            if (usable(b))
                return b;
        return nullptr;
    }

    static bool takesTab(const QWidget *w)
    {
        return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && usable(w);
    }

    // What takes the focus in holder: the first or last widget Tab reaches there, or the one that
    // had it last, or the one named to have it first; else the overlay itself, so that no key
    // lands on one of its buttons unasked.
    static QWidget *target(QWidget *holder, Qt::FocusReason reason, QWidget *last, QWidget *start)
    {
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            QWidget *first = nullptr;
            QWidget *lastInChain = nullptr;
            for (QWidget *w = holder->nextInFocusChain(); w != holder; w = w->nextInFocusChain()) {
                if (!holder->isAncestorOf(w) || !takesTab(w))
                    continue;
                if (!first)
                    first = w;
                lastInChain = w;
            }
            if (first)
                return reason == Qt::TabFocusReason ? first : lastInChain;
        }
        if (last && inside(last, holder) && usable(last))
            return last;
        if (start && inside(start, holder) && usable(start))
            return start;
        return holder;
    }

    static QWidget *focusOf(QWidget *window)
    {
        QWidget *f = QApplication::focusWidget();
        return f && f->window() == window ? f : window->focusWidget();
    }

    void moveFocusInto(QWidget *holder, Qt::FocusReason reason)
    {
        const Box *b = box(holder);
        QWidget *start = b ? (b->first ? b->first.data() : firstUsable(b->enter)) : nullptr;
        QWidget *to = target(holder, reason, b ? b->lastFocus.data() : nullptr, start);
        to->setFocus(reason);
    }

    // The focus of window back inside its topmost overlay, when it is not there.
    void keepFocusIn(QWidget *window)
    {
        QWidget *holder = nullptr;
        QWidget *focus = focusOf(window);
        if (focus && reachable(focus, &holder))
            return;
        if (!focus)
            reachable(window, &holder);
        if (holder)
            moveFocusInto(holder, Qt::OtherFocusReason);
    }

    bool keyEvent(QObject *receiver, QEvent *event)
    {
        if (!receiver->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(receiver);
        enlistAncestors(w);
        if (reachable(w))
            return event->type() == QEvent::KeyPress && pressButton(w, static_cast<QKeyEvent *>(event));
        event->accept();
        keepFocusIn(w->window());
        return true;
    }

    // Enter or Escape that reached box (nothing inside took it) presses the button setKeys named,
    // Enter the focused button of box first.
    bool pressButton(QWidget *w, QKeyEvent *event)
    {
        const Box *b = box(w);
        if (!b || !b->keyed)
            return false;
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        QAbstractButton *button = nullptr;
        if ((event->key() == Qt::Key_Return && modifiers == Qt::NoModifier)
            || (event->key() == Qt::Key_Enter && (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier)) {
            auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
            button = focused && inside(focused, w) && usable(focused) ? focused : firstUsable(b->enter);
        } else if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
            button = firstUsable(b->escape);
        } else {
            return false;
        }
        event->accept();
        // A key held down answers one box, not every box that follows it.
        if (button && !event->isAutoRepeat())
            button->click();
        return true;
    }

    bool focusIn(QObject *receiver, QFocusEvent *event)
    {
        if (!receiver->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(receiver);
        // A widget not shown yet (a dialog's field focused while it is made) lies behind nothing;
        // it is looked at again when it shows.
        if (!w->isVisible())
            return false;
        enlistAncestors(w);
        QWidget *holder = nullptr;
        if (reachable(w, &holder)) {
            for (const QWidget *o : overlaysOf(w->window()))
                if (inside(w, o))
                    box(o)->lastFocus = w;
            if (!std::any_of(m_boxes.cbegin(), m_boxes.cend(), [w](const Box &b) { return b.widget && inside(w, b.widget); }))
                m_plainFocus[w->window()] = w;
            return false;
        }
        if (m_moving || !holder)
            return true;
        m_moving = true;
        m_refused = w;
        moveFocusInto(holder, event->reason());
        m_moving = false;
        if (m_refused == w && QApplication::focusWidget() != w)
            m_refused = nullptr;
        return true;
    }

    Box &enlist(QWidget *w)
    {
        Box &b = m_boxes[w];
        if (!b.widget) {
            b.widget = w;
            b.shownAt = ++m_shown;
            connect(w, &QObject::destroyed, this, [this, w, window = QPointer<QWidget>(w->window())] {
                const Box gone = m_boxes.take(w);
                // After the widget is gone: a child of it that had the focus took it along.
                QTimer::singleShot(0, this, [this, window, before = gone.before] {
                    if (!window)
                        return;
                    QWidget *focus = focusOf(window);
                    if (!focus || !reachable(focus))
                        giveBack(window, before);
                });
            });
        }
        return b;
    }

    // An overlay's children are shown, and may take the focus, before its own show event.
    void enlistAncestors(QWidget *w)
    {
        for (QWidget *a = w; a && !a->isWindow(); a = a->parentWidget())
            if (isCandidate(a) && !m_boxes.contains(a))
                enlist(a);
    }

    void shown(QWidget *w)
    {
        Box &b = enlist(w);
        b.shownAt = ++m_shown;
        QWidget *window = w->window();
        // Shown again: the focus starts where it starts the first time.
        if (b.keyed && !inside(focusOf(window), w))
            b.lastFocus = nullptr;
        b.covered = overlaysOf(window).contains(w);
        QWidget *focus = focusOf(window);
        // A child may have taken the focus before the overlay's own show event.
        b.before = focus && !inside(focus, w) ? focus : m_plainFocus.value(window).data();
        keepFocusIn(window);
    }

    // w shows holding the focus, behind an overlay.
    void focusShown(QWidget *w)
    {
        QWidget *focus = QApplication::focusWidget();
        if (!focus || !inside(focus, w))
            return;
        enlistAncestors(focus);
        if (!reachable(focus))
            keepFocusIn(w->window());
    }

    void hidden(QWidget *w)
    {
        QWidget *window = w->window();
        QWidget *focus = focusOf(window);
        if (focus ? !inside(focus, w) && reachable(focus) : !box(w)->covered)
            return;
        giveBack(window, box(w)->before);
    }

    // The focus back to where it was, when it may be there; else into the topmost overlay.
    void giveBack(QWidget *window, QWidget *before)
    {
        if (before && before->window() == window && before->isVisible() && before->isEnabled() && reachable(before)) {
            before->setFocus(Qt::OtherFocusReason);
            return;
        }
        keepFocusIn(window);
    }

    QHash<QWidget *, Box> m_boxes;
    QHash<QWidget *, QPointer<QWidget>> m_plainFocus; // per window: the focus outside overlays last
    quint64 m_shown = 0;
    bool m_moving = false;
    QPointer<QWidget> m_refused; // a widget whose focus was turned away
};

} // namespace

namespace Overlay {

namespace {
QPointer<KeyboardGuard> theGuard;

KeyboardGuard *guard()
{
    guardKeyboard();
    return theGuard;
}
} // namespace

void guardKeyboard()
{
    if (theGuard || !qApp)
        return;
    theGuard = new KeyboardGuard(qApp);
    qApp->installEventFilter(theGuard);
}

void takeKeyboard(QWidget *box)
{
    box->setWindowModality(Qt::ApplicationModal);
    guardKeyboard();
}

void setKeys(QWidget *box, std::initializer_list<QAbstractButton *> enter, std::initializer_list<QAbstractButton *> escape,
             QWidget *first)
{
    takeKeyboard(box);
    guard()->setKeys(box, enter, escape, first);
}

} // namespace Overlay
