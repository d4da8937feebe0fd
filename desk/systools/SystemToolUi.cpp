/*
 * Sizes labels, prepares failure texts and sets up overlays for the system tools, and gives their
 * blocking dialogs a common base. A step dialog starts hidden; exec() shows it and spins a local
 * event loop, which a button handler of the derived class ends through finish(), so the calling
 * flow continues with the next statement.
 */
#include "SystemToolUi.h"

#include "BaseResources.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextBoundaryFinder>
#include <QVariant>
#include <QtMath>

// Stands outside the namespace because Q_INIT_RESOURCE declares an external function and does not
// link from inside one.
static void initSystemToolsQrc()
{
    Q_INIT_RESOURCE(systools);
}

namespace SystemToolUi {

void initResources()
{
    // The static's initializer runs once, on the first call; later calls cost only a check.
    static const bool done = (praxaInitBaseUiResources(), initSystemToolsQrc(), true);
    Q_UNUSED(done);
}

int fitLabelToText(QLabel *label, int width, int extraHeight)
{
    // The style sheet decides the font.
    label->ensurePolished();
    const QFontMetrics metrics(label->font());
    const QString text = label->text();
    const int lineWidth = metrics.horizontalAdvance(text);
    const int lineHeight = metrics.height();
    const int width1 = qMax(1, width);
    // A text 250 wide at width 100 and line height 20 gives ceil(2.5) = 3 lines, so 60.
    int textHeight = lineWidth > width1 ? qCeil(double(lineWidth) / width1) * lineHeight : lineHeight;
    if (label->wordWrap()) {
        // Words do not break anywhere: keep room for the lines the label really draws.
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, width1, 1 << 20), Qt::TextWordWrap, text);
        textHeight = qMax(textHeight, wrapped.height());
    }
    label->setFixedSize(width1, textHeight + extraHeight);
    return label->height();
}

QString causeParagraph(const QString &cause)
{
    // The log has the whole text.
    const int maxChars = 240;
    const int maxUnbroken = 32;
    QString line = cause.simplified();
    if (line.size() > maxChars)
        line = line.left(maxChars - 1) + QChar(0x2026);
    // Runs without a line-break opportunity get one every maxUnbroken characters.
    QString out;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, line);
    int from = 0;
    while (from < line.size()) {
        int to = breaks.toNextBoundary();
        if (to < 0)
            to = line.size();
        // An unbroken run of 70 characters becomes pieces of 32, 32 and 6 with a zero-width space
        // between them; a run of up to 32 stays whole.
        for (int at = from; at < to; at += maxUnbroken) {
            if (at > from)
                out += QChar(0x200B);
            out += line.midRef(at, qMin(maxUnbroken, to - at));
        }
        from = to;
    }
    return out;
}

int heightAtWidth(QLabel *label, int width)
{
    label->ensurePolished();
    return qMax(label->minimumHeight(), label->heightForWidth(width));
}

void makeOverlay(QWidget *w)
{
    w->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w->setWindowModality(Qt::ApplicationModal);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
}

} // namespace SystemToolUi

SystemToolStepDialog::SystemToolStepDialog(QWidget *parent)
    : UIBaseWidget(parent)
{
    SystemToolUi::initResources();
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
    if (parent)
        setGeometry(0, 0, parent->width(), parent->height());
    hide();
}

SystemToolStepDialog::~SystemToolStepDialog() = default;

void SystemToolStepDialog::exec()
{
    // Taken again on each run, as the parent may have been resized since construction.
    if (parentWidget())
        setGeometry(0, 0, parentWidget()->width(), parentWidget()->height());
    raise();
    show();
    m_loopExit.exec();
    hide();
}

// Only ends the loop; hiding is left to exec(). Called while no loop runs, it has no effect on a
// later exec().
void SystemToolStepDialog::finish() { m_loopExit.quit(); }

void SystemToolStepDialog::markEmpty(QWidget *field, bool empty)
{
    // Style sheet selectors compare the property as text, and Qt does not restyle a widget when a
    // property changes, hence the call below.
    field->setProperty("isEmpty", empty ? "true" : "false");
    updateStyleSheet(field);
}
