#include "BoxLog.h"

#include "DeskLog.h"
#include "MainWidget2.h"
#include "Overlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>

namespace {

const char kIdProperty[] = "boxLogId";
const int kMaxTexts = 8;
const int kMaxTextLength = 160;

bool isCjk(QChar c) { return c.unicode() >= 0x2E80; }

// The text on one line. A line break of a text's own (or of a wrapping whose text the label did
// not keep) stands for a blank after a word or a sentence's punctuation; beside CJK text and
// inside a path (after "/" or "-") for nothing.
QString oneLine(QString text)
{
    if (Qt::mightBeRichText(text))
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
    for (int i = text.indexOf(QLatin1Char('\n')); i >= 0; i = text.indexOf(QLatin1Char('\n'), i)) {
        const QChar before = i > 0 ? text.at(i - 1) : QChar();
        const QChar after = i + 1 < text.size() ? text.at(i + 1) : QChar();
        const bool blank = !isCjk(before) && !isCjk(after)
                           && (before.isLetterOrNumber() || QStringLiteral(":,.;!?)").contains(before));
        if (blank)
            text[i] = QLatin1Char(' ');
        else
            text.remove(i, 1);
    }
    text = text.simplified();
    if (text.size() > kMaxTextLength)
        text = text.left(kMaxTextLength) + QStringLiteral("...");
    return text;
}

// A box: a child of the main window laid over it (modal, or covering it whole).
bool isBox(const QWidget *widget, const QWidget *main)
{
    return main && widget->parentWidget() == main && !widget->isWindow()
           && (widget->windowModality() == Qt::ApplicationModal || widget->geometry() == main->rect());
}

void logShown(QWidget *box, QWidget *main, int id)
{
    QStringList texts;
    for (const QLabel *label : box->findChildren<QLabel *>()) {
        const QString text = oneLine(Overlay::unwrappedText(label));
        if (label->isVisibleTo(box) && !text.isEmpty() && texts.size() < kMaxTexts)
            texts << text;
    }
    QStringList buttons;
    for (const QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(box))
            continue;
        const QPoint centre = button->mapTo(main, button->rect().center());
        buttons << QStringLiteral("%1 \"%2\" at %3,%4")
                       .arg(button->objectName(), oneLine(button->text()))
                       .arg(centre.x())
                       .arg(centre.y());
    }
    LOG_INFO() << "box " << id << " shown: " << box->metaObject()->className() << ' ' << box->objectName()
               << "; texts: " << texts.join(QStringLiteral(" | ")) << "; buttons: " << buttons.join(QStringLiteral(" | "));
}

} // namespace

BoxLog::BoxLog(QObject *parent)
    : QObject(parent)
{
}

void BoxLog::install(QCoreApplication *application)
{
    auto *filter = new BoxLog(application);
    application->installEventFilter(filter);
    // What the window's tear-down hides is no box closed by the user.
    connect(application, &QCoreApplication::aboutToQuit, filter, [application, filter]() { application->removeEventFilter(filter); });
}

bool BoxLog::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    QWidget *main = PublicgGetMainWindow();
    if (!isBox(widget, main))
        return false;
    if (type == QEvent::Hide) {
        const QVariant id = widget->property(kIdProperty);
        if (id.isValid())
            LOG_INFO() << "box " << id.toInt() << " closed";
        return false;
    }
    const int id = ++m_next;
    widget->setProperty(kIdProperty, id);
    // Once its layout has settled: the buttons' places are final then.
    QPointer<QWidget> box(widget);
    QPointer<QWidget> window(main);
    QTimer::singleShot(0, this, [box, window, id]() {
        if (box && window && box->isVisible() && box->property(kIdProperty).toInt() == id)
            logShown(box, window, id);
    });
    return false;
}
