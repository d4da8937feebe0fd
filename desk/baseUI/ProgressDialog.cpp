/*
 * Shows the progress of a transfer or import and switches bar colour, texts and buttons with the
 * state of the run. A run fits together as setProgressRange, setInitProgressValue for a start
 * above zero, repeated setProgressValue, and setHeadLabel at a change of state. The bar itself
 * holds the last value and the maximum, from which the speed and size texts are computed.
 * Confirming puts button and colour back for the next run and closes.
 */
#include "ProgressDialog.h"
#include "ui_ProgressDialog.h"

#include "BaseResources.h"
#include "Overlay.h"

#include <QDebug>

namespace {
const char *const kRunningColor = "#0047BB";
const char *const kSuccessColor = "#3EB72A";
const char *const kFailureColor = "#CE4949";

QString barStyle(const char *chunkColor)
{
    return QStringLiteral("QProgressBar { /* all types of tool button */\n"
                          "  border: none;\n"
                          "  border-radius: 10px;\n"
                          "  text-align: top;\n"
                          " background: rgba(55,71,95,25);\n"
                          "}\n"
                          "QProgressBar::chunk\n"
                          "{\n"
                          "\tborder-radius: 10px;\n"
                          "\tbackground-color: %1;\n"
                          "}")
        .arg(QLatin1String(chunkColor));
}
// 512 B, 351.6 KB, 12.0 MB, 2.5 GB (units of 1024, as the speed's KB/s).
QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    // Divides until the number is below 1024 or the units run out: 12582912 bytes are 12288 KB,
    // then 12 MB, shown as 12.0 MB.
    double size = bytes / 1024.0;
    const char *unit = "KB";
    for (const char *larger : {"MB", "GB"}) {
        if (size < 1024)
            break;
        size /= 1024;
        unit = larger;
    }
    return QStringLiteral("%1 %2").arg(size, 0, 'f', 1).arg(QLatin1String(unit));
}
} // namespace

ProgressDialog::ProgressDialog(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui::ProgressDialog)
{
    praxaInitBaseUiResources();
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(ui->btnConfirm, &QPushButton::clicked, this, &ProgressDialog::slot_progressConfirm);
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    // Neither flag makes it a window, so with a parent it stays a child widget, as the keyboard
    // guard requires of an overlay.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    // Enter and Escape both press btnConfirm, but only while it is visible and enabled. While it
    // is hidden during a run, Escape is swallowed and closes nothing.
    Overlay::setKeys(this, {ui->btnConfirm}, {ui->btnConfirm});
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
    ui->btnConfirm->hide();
    ui->labelDownloadCase->hide();
    ui->labelDownloadSpeed->hide();
    ui->labelProgress->hide();
    ui->btnClose->hide();
}

ProgressDialog::~ProgressDialog()
{
    delete ui;
}

void ProgressDialog::setTitle(QString title)
{
    ui->labelTitle->setText(title);
}

void ProgressDialog::setHeadLabel(QString text)
{
    // The first matching word wins and case counts: "download failed" takes the download branch.
    // Text with none of the words changes nothing.
    if (text.contains(QLatin1String("download"))) {
        ui->labelDownloadCase->clear(); // no size of an earlier transfer
        ui->labelDownloadCase->show();
        ui->labelDownloadSpeed->show();
        ui->labelProgress->setText(tr("下载中"));
    } else if (text.contains(QLatin1String("success"))) {
        ui->btnConfirm->show();
        setBarColor(kSuccessColor);
        // Reads the title as it is now, so a new title has to be set before this call.
        ui->labelProgress->setText(ui->labelTitle->text());
    } else if (text.contains(QLatin1String("fail"))) {
        ui->btnConfirm->show();
        setBarColor(kFailureColor);
        ui->labelProgress->setText(ui->labelTitle->text());
    } else if (text.contains(QLatin1String("import"))) {
        ui->labelProgress->setText(tr("导入中 ") + ui->progressBar->text());
        ui->labelDownloadCase->hide();
        ui->labelDownloadSpeed->hide();
    }
}

void ProgressDialog::setProgressRange(int range)
{
    ui->btnConfirm->hide();
    ui->btnClose->hide();
    ui->progressBar->setRange(0, range);
    qDebug().nospace().noquote() << "setProgressRange " << range;
    m_range = range;
}

int ProgressDialog::progressRange() const
{
    return m_range;
}

void ProgressDialog::setProgressValue(int progress)
{
    // The old value must be read before setValue replaces it. From 1048576 to 1572864 is 524288
    // bytes, shown as 512.00 KB/s. Subtracting in double avoids int overflow.
    const double speedKb = (double(progress) - ui->progressBar->value()) / 1024.0;
    ui->progressBar->setValue(progress);
    setBarColor(kRunningColor);
    ui->progressBar->setTextVisible(false);
    ui->labelDownloadSpeed->setText(tr("下载速度") + QStringLiteral("：%1 KB/s").arg(speedKb, 0, 'f', 2));
    // The size so far and the whole size; only what has come while the whole is unknown.
    const int total = ui->progressBar->maximum();
    ui->labelDownloadCase->setText(total > 0      ? sizeText(progress) + QStringLiteral(" / ") + sizeText(total)
                                   : progress > 0 ? sizeText(progress)
                                                  : QString());
    if (ui->labelProgress->text().contains(QLatin1String("import")))
        ui->labelProgress->setText(QStringLiteral("importing %1").arg(ui->progressBar->text()));
    qDebug().nospace().noquote() << "setProgressValue " << progress;
}

void ProgressDialog::setInitProgressValue(int progress)
{
    // Moves the bar without a speed text, so a resumed transfer does not count its earlier bytes
    // as speed in the next setProgressValue.
    ui->progressBar->setValue(progress);
}

void ProgressDialog::slot_progressConfirm()
{
    ui->btnConfirm->hide();
    setBarColor(kRunningColor);
    close();
}

void ProgressDialog::slot_closeDialog()
{
    close();
}

bool ProgressDialog::event(QEvent *event)
{
    // The cleared texts were put together at run time; setTitle, setHeadLabel and setProgressValue
    // fill them again. The base class does not get this event.
    if (event->type() == QEvent::LanguageChange) {
        setWindowTitle(tr("Progress"));
        ui->btnConfirm->setText(tr("确认"));
        ui->labelDownloadSpeed->clear();
        ui->labelTitle->clear();
        ui->labelProgress->clear();
        ui->labelDownloadCase->clear();
        ui->btnClose->setText(QString());
        return true;
    }
    return UIBaseWidget::event(event);
}

void ProgressDialog::setBarColor(const char *chunkColor)
{
    ui->progressBar->setStyleSheet(barStyle(chunkColor));
}
