/*
 * Shows one long run as a bar, a progress line and a cause line. setHeadLabel keeps the run's key
 * in m_functionName, and setProgressValue reads it at each step to choose the text before the
 * percent, so the key has to be set before the first value. The title must also be in place before
 * an ending key comes, because the result line is built from it.
 */
#include "Widget2ProgressDialog.h"
#include "ui_Widget2ProgressDialog.h"

#include "DeskLog.h"
#include "Overlay.h"
#include "SystemToolUi.h"

#include <QEvent>

namespace {

const char kRunning[] = "#0047BB";
const char kSucceeded[] = "#3EB72A";
const char kFailed[] = "#CE4949";

} // namespace

Widget2ProgressDialog::Widget2ProgressDialog(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_Widget2ProgressDialog)
{
    SystemToolUi::initResources();
    ui->setupUi(this);
    SystemToolUi::makeOverlay(this);
    ui->btnClose->hide();
    ui->btnConfirm->hide();
    ui->labelCause->hide();
    // The percent is written into labelProgress, so the bar draws no text of its own.
    ui->progressBar->setTextVisible(false);
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnConfirm, &QPushButton::clicked, this, &QWidget::close);
    Overlay::setKeys(this, {ui->btnConfirm, ui->btnClose}, {ui->btnConfirm, ui->btnClose});
}

// Deletes only the struct of pointers; the widgets in it are children of this one and go with
// QWidget's destructor.
Widget2ProgressDialog::~Widget2ProgressDialog() { delete ui; }

void Widget2ProgressDialog::setTitle(QString title) { ui->labelTitle->setText(title); }

void Widget2ProgressDialog::setWarnMessage(QString text) { ui->labelWarning->setText(text); }

void Widget2ProgressDialog::setCause(const QString &cause)
{
    ui->labelCause->setText(cause);
    ui->labelCause->setVisible(!cause.isEmpty());
}

QString Widget2ProgressDialog::cause() const { return ui->labelCause->text(); }

void Widget2ProgressDialog::setProgressRange(int range)
{
    // An earlier result may have left the button showing.
    ui->btnConfirm->hide();
    ui->progressBar->setRange(0, range);
    LOG_DEBUG() << "setProgressRange " << range;
    m_range = range;
}

void Widget2ProgressDialog::setChunkColour(const char *colour)
{
    ui->progressBar->setStyleSheet(QStringLiteral("QProgressBar {border: none; border-radius: 10px; background: rgba(55,71,95,25);}"
                                                  "QProgressBar::chunk {border-radius: 10px; background: %1;}")
                                       .arg(QLatin1String(colour)));
}

QString Widget2ProgressDialog::percentText() const
{
    const QProgressBar *bar = ui->progressBar;
    // In 64 bits done * 100 cannot overflow, as an int would above 21474836. Range 0 to 7 with
    // value 3 gives 300 / 7 = 42%; an empty range gives 0%.
    const qint64 span = qint64(bar->maximum()) - bar->minimum();
    // A bar that was reset holds a value below its minimum, which counts as nothing done.
    const qint64 done = qMax<qint64>(0, qint64(bar->value()) - bar->minimum());
    return QString::number(span > 0 ? done * 100 / span : 0) + QLatin1Char('%');
}

void Widget2ProgressDialog::setProgressValue(int value)
{
    // The bar keeps its value when the new one lies outside its range.
    m_value = value;
    // Must come before percentText(), which reads the bar and not m_value. With range 0 to 10, a
    // 12 after a 10 leaves 12 in m_value while the text stays at 100%.
    ui->progressBar->setValue(value);
    setChunkColour(kRunning);
    ui->progressBar->setTextVisible(false);
    if (m_functionName.contains(QLatin1String("backup"))) {
        ui->labelProgress->setText(tr("文件备份中...") + percentText());
        // Paints at once, so the text appears even if the caller does not return to the event loop
        // between steps.
        ui->labelProgress->repaint();
    }
    if (m_functionName.contains(QLatin1String("fileRecovery")))
        ui->labelProgress->setText(tr("文件恢复中...") + percentText());
    LOG_DEBUG() << "setProgressValue " << value;
}

// The key is searched for each word separately and with case, so a key holding two of the words
// runs both branches, the later one winning on the text. A setProgressValue after an ending key
// paints the bar in the running colour again.
void Widget2ProgressDialog::setHeadLabel(QString key)
{
    m_functionName = key;
    if (key.contains(QLatin1String("success"))) {
        ui->labelProgress->setText(ui->labelTitle->text() + QLatin1Char(' ') + tr("完成"));
        ui->btnConfirm->show();
        setChunkColour(kSucceeded);
    }
    if (key.contains(QLatin1String("fail"))) {
        ui->labelProgress->setText(ui->labelTitle->text() + QLatin1Char(' ') + tr("失败"));
        // The hint is for a run that goes on (recovery: restart to complete it); a failed one has none.
        ui->labelWarning->hide();
        ui->btnConfirm->show();
        setChunkColour(kFailed);
    }
    if (key.contains(QLatin1String("export"))) {
        ui->labelWarning->hide();
        ui->labelProgress->setText(tr("日志导出中..."));
    }
    if (key.contains(QLatin1String("backup"))) {
        ui->labelWarning->show();
        ui->labelProgress->setText(tr("文件备份中..."));
        ui->labelProgress->repaint();
    }
    if (key.contains(QLatin1String("fileRecovery"))) {
        ui->labelWarning->show();
        ui->labelProgress->setText(tr("文件恢复中..."));
    }
}

// QWidget::show is not virtual: a call through a QWidget pointer skips the raise.
void Widget2ProgressDialog::show()
{
    raise();
    QWidget::show();
}

bool Widget2ProgressDialog::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        return true;
    }
    return UIBaseWidget::event(event);
}
