/*
 * Two overlay prompts that answer by signals and do none of the upgrade work themselves. The first
 * shows which processes use the controller's log partition and lets the user check again, end them
 * or cancel. Its setters store the holders and the note in fields, and showHolders and showNote
 * rebuild the labels and buttons from those fields, so the window can be redrawn at any time, as
 * on a language change. The second prompt is a plain yes or no before the device upgrade.
 */
#include "UpgradePrompts.h"
#include "ui_IsControlLogBusyWidget.h"
#include "ui_UpgradeIsOldElectronicSkinWidget.h"

#include "Overlay.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>

namespace {

// Width of the list: a line longer than that is cut (the whole text is its tooltip).
constexpr int kListWidth = 520;

} // namespace

IsControlLogBusyWidget::IsControlLogBusyWidget(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_IsControlLogBusyWidget)
{
    ui->setupUi(this);
    Overlay::applyOverlayLook(this);
    // Made once by the main window: closing only hides it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The width is fixed to the same constant the lines are cut by in showHolders, so the two must
    // change together.
    ui->labelHolders->setFixedWidth(kListWidth);
    connect(ui->btnConfirm, &QPushButton::clicked, this, &IsControlLogBusyWidget::slot_confirm);
    connect(ui->btnCancel, &QPushButton::clicked, this, &IsControlLogBusyWidget::slot_cancel);
    connect(ui->btnEndProcesses, &QPushButton::clicked, this, &IsControlLogBusyWidget::signal_endHolders);
    // Enter checks the log again; ending its holders is never a key's.
    Overlay::setKeys(this, {ui->btnConfirm}, {ui->btnCancel});
    // With no holders stored yet, this hides the list and the end button from the start.
    showHolders();
    showNote();
}

IsControlLogBusyWidget::~IsControlLogBusyWidget() { delete ui; }

// QWidget::show is not virtual, so a call through a QWidget pointer skips the raise.
void IsControlLogBusyWidget::show()
{
    raise();
    UIBaseWidget::show();
}

// Confirm leaves the window open, unlike cancel: the new check may find holders again and show
// them here.
void IsControlLogBusyWidget::slot_confirm() { emit signal_isContinueUpgrade(true); }

void IsControlLogBusyWidget::slot_cancel()
{
    emit signal_isContinueUpgrade(false);
    close();
}

// The note is rebuilt too, because its text depends on the holders and on whether the look was
// finished; the note's kind stays as it was.
void IsControlLogBusyWidget::setHolders(const QList<VelmoType::PartitionHolder> &holders, int more, bool lookUnfinished)
{
    m_holders = holders;
    m_moreHolders = more;
    m_lookUnfinished = lookUnfinished;
    showHolders();
    showNote();
}

void IsControlLogBusyWidget::setNote(Note note, const QString &detail)
{
    m_note = note;
    m_noteDetail = detail;
    showNote();
}

void IsControlLogBusyWidget::showHolders()
{
    ui->labelHolders->setVisible(!m_holders.isEmpty());
    ui->btnEndProcesses->setVisible(!m_holders.isEmpty());
    if (m_holders.isEmpty()) {
        ui->labelHolders->clear();
        ui->labelHolders->setToolTip(QString());
        return;
    }
    // Names and commands are the processes' own choice: plain text, each line cut to the list.
    const QFontMetrics metrics(ui->labelHolders->font());
    // 520 - 24 - 2 leaves 494 pixels for the text of a line.
    const int room = kListWidth - 24 - 2;
    QStringList shown{tr("以下进程正在使用控制器日志分区：")};
    QStringList whole = shown;
    for (const VelmoType::PartitionHolder &h : m_holders) {
        // User and command go in by one two-argument call, so a "%3" inside a user name is not
        // taken for a placeholder.
        const QString line = tr("进程 %1（用户 %2）：%3").arg(h.pid).arg(h.user, h.command);
        shown << metrics.elidedText(line, Qt::ElideRight, room);
        whole << line;
        // A parent of 0 or 1 gets no line, as process 1 is the system's init and tells nothing
        // about who started the holder.
        if (h.parent > 1 && !h.parentCommand.isEmpty()) {
            const QString parent = QStringLiteral("    ") + tr("由进程 %1 启动：%2").arg(h.parent).arg(h.parentCommand);
            shown << metrics.elidedText(parent, Qt::ElideRight, room);
            whole << parent;
        }
    }
    if (m_moreHolders > 0) {
        const QString more = tr("另有 %1 个进程也在使用，结束以上进程后再列出").arg(m_moreHolders);
        shown << metrics.elidedText(more, Qt::ElideRight, room);
        whole << more;
    }
    ui->labelHolders->setText(shown.join(QLatin1Char('\n')));
    // The tooltip is rich text, so the commands are escaped; "pre" keeps the line breaks and the
    // parent's indent.
    ui->labelHolders->setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>")
                                     .arg(whole.join(QLatin1Char('\n')).toHtmlEscaped()));
}

void IsControlLogBusyWidget::showNote()
{
    QString text;
    switch (m_note) {
    case Note::None:
        break;
    case Note::NoneNamed:
        text = m_lookUnfinished ? tr("控制器未能在限定时间内查看完它的所有进程（例如进程很多且打开的文件很多），"
                                     "因此无法列出使用日志分区的进程。请稍后点击确定重新检查")
                                : tr("未能查明使用日志分区的进程，请稍后点击确定重新检查");
        break;
    case Note::Ending:
        text = tr("正在结束进程…");
        break;
    case Note::StillHeld:
        text = tr("日志分区仍在使用中，请查看上面列出的进程");
        break;
    case Note::NotEnded:
        text = tr("未能结束进程：%1").arg(m_noteDetail);
        break;
    case Note::RunGoingOn:
        text = tr("控制器正在进行升级，请等待其结束后再结束进程");
        break;
    }
    // Those named may not be all: ending them may leave the partition held.
    if (m_lookUnfinished && !m_holders.isEmpty() && m_note != Note::Ending) {
        // The partial-list warning goes above the note: with holders named and NotEnded set, two
        // lines show; with None, the warning alone.
        const QString partial = tr("控制器未能在限定时间内查看完它的所有进程，可能还有未列出的进程在使用日志分区");
        text = text.isEmpty() ? partial : partial + QLatin1Char('\n') + text;
    }
    ui->labelNote->setText(text);
    ui->labelNote->setVisible(!text.isEmpty());
    // All three buttons stay disabled until another note replaces Ending, so whoever sets Ending
    // must set a further note on success and failure alike.
    const bool ending = m_note == Note::Ending;
    ui->btnCancel->setEnabled(!ending);
    ui->btnConfirm->setEnabled(!ending);
    ui->btnEndProcesses->setEnabled(!ending);
}

bool IsControlLogBusyWidget::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // retranslateUi only resets the form's own texts; those composed here must be built again
        // from the fields.
        ui->retranslateUi(this);
        showHolders();
        showNote();
        return true;
    }
    return UIBaseWidget::event(event);
}

UpgradeIsOldElectronicSkinWidget::UpgradeIsOldElectronicSkinWidget(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_UpgradeIsOldElectronicSkinWidget)
{
    ui->setupUi(this);
    Overlay::applyOverlayLook(this);
    // The signal goes out before the close, so a directly connected receiver runs while the prompt
    // is still open.
    connect(ui->btnConfirm, &QPushButton::clicked, this, [this] {
        emit signal_toUpgradeDevice();
        close();
    });
    connect(ui->btnCancel, &QPushButton::clicked, this, &QWidget::close);
    // The upgrade would end the skin's work: Enter keeps it.
    Overlay::setKeys(this, {ui->btnCancel}, {ui->btnCancel});
}

UpgradeIsOldElectronicSkinWidget::~UpgradeIsOldElectronicSkinWidget() { delete ui; }
