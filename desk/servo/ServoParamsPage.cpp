// The page's construction and wiring, and what its operations share: row cells, the page
// lock while an operation waits, messages and bubbles.
#include "ServoParamsPage.h"

#include "DeskLog.h"
#include "DlgMsgBox.h"
#include "IsCheckDelegate.h"
#include "MessageWidget.h"
#include "MyCheckBoxHeader.h"
#include "ReadAWriteBtnDelegate.h"
#include "ServoParamAddress.h"
#include "ServoParamBubbleTipWidget.h"
#include "TableModel.h"
#include "VelmoProtocol.h"
#include "VelmoTableView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QBoxLayout>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QSignalBlocker>
#include <QtMath>

#include <algorithm>

namespace {

// Kept apart from the path, since an empty path is a valid answer (a cancelled dialog) and could
// not also mean that none was set.
bool g_hasNextFileName = false;
QString g_nextFileName;
QString g_lastDialogStartPath;

const QColor kChangedValueColour(QStringLiteral("#3EB72A"));

// Editor of the value column: a line edit with the value's full decimal text, so that no
// decimal place of a value is lost by editing it (a spin box rounds to two places). A
// number goes back as a number, any other text as it was typed. A typed value is the user's:
// edited is told its row.
class ValueDelegate : public QStyledItemDelegate {
public:
    ValueDelegate(std::function<void(int)> edited, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_edited(std::move(edited))
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setFrame(false);
        return editor;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QVariant value = index.data(Qt::EditRole);
        // The shortest text that reads back as the same double: 0.1 shows as 0.1, a million as
        // 1e+06, which setModelData parses again.
        static_cast<QLineEdit *>(editor)->setText(value.userType() == QMetaType::Double
                                                      ? QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest)
                                                      : value.toString());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        const QString text = static_cast<QLineEdit *>(editor)->text();
        bool ok = false;
        const double number = text.trimmed().toDouble(&ok);
        model->setData(index, ok && qIsFinite(number) ? QVariant(number) : QVariant(text), Qt::EditRole);
        // Runs after the value is stored and on every commit, so confirming an unchanged value
        // also makes it the user's.
        m_edited(index.row());
    }

private:
    std::function<void(int)> m_edited;
};

// The box layout below root that holds w.
QBoxLayout *layoutHolding(QLayout *root, QWidget *w)
{
    // Ends the recursion: an item that is a widget or a spacer has no layout and arrives here as
    // null.
    if (!root)
        return nullptr;
    // indexOf sees only the direct entries of this box, so the box returned is one that
    // insertWidget can use with that index.
    if (auto *box = qobject_cast<QBoxLayout *>(root); box && box->indexOf(w) >= 0)
        return box;
    for (int i = 0; i < root->count(); ++i)
        if (QBoxLayout *found = layoutHolding(root->itemAt(i)->layout(), w))
            return found;
    return nullptr;
}

// Drops the leading letter and reads the rest as a number, so that J2 sorts before J10. Text
// without a number there gives 0.
int jointNumber(const QString &joint) { return joint.mid(1).toInt(); }

// Joints as the texts list them (J1、J3).
QString jointList(const QStringList &joints) { return joints.join(QCoreApplication::translate("MainWidget2", "、")); }

} // namespace

// The view, the combo box and the combo box's parent must exist already, as they are used here.
// Only connectButton may be null. toolPagesLocked must be callable, because endOperation calls it
// without a test.
ServoParamsPage::ServoParamsPage(const Widgets &widgets, VelmoProtocol *protocol, std::function<bool()> toolPagesLocked,
                                 QObject *parent)
    : QObject(parent)
    , m_w(widgets)
    , m_protocol(protocol)
    , m_toolPagesLocked(std::move(toolPagesLocked))
    , m_model(new TableModel(this))
    , m_header(new MyCheckBoxHeader(Qt::Horizontal, widgets.view))
    , m_isCheckDelegate(new IsCheckDelegate(this))
    , m_readWriteDelegate(new ReadAWriteBtnDelegate(this))
    , m_jointNotice(new QLabel(widgets.comboServo->parentWidget()))
{
    VelmoTableView *view = m_w.view;
    connect(m_w.btnReadPID, &QPushButton::clicked, this, &ServoParamsPage::readPid);
    connect(m_w.btnExport, &QPushButton::clicked, this, &ServoParamsPage::exportServoParamsExcel);
    connect(m_w.btnImport, &QPushButton::clicked, this, &ServoParamsPage::importFromDialog);
    view->setModel(m_model);
    view->setShowGrid(false);
    view->setMouseTracking(true);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // No context menu: the custom policy without a handler.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Clearing the joint blocks the model's signals, so the notice has to be refreshed by hand
    // after it.
    view->setItemDelegateForColumn(colValue, new ValueDelegate(
                                                 [this](int row) {
                                                     setValueJoint(row, QString());
                                                     updateJointNotice();
                                                 },
                                                 this));
    placeJointNotice();

    connect(m_header, &MyCheckBoxHeader::checkBoxClicked, this, [this](bool ticked) {
        // Only rows that have a tick cell are set: setData on an empty position would create an
        // item there and leave a half-filled row.
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (m_model->item(row, colIsCheck))
                m_model->setData(m_model->index(row, colIsCheck), ticked, Qt::UserRole);
    });
    // One unticked row is enough to untick the header. Ticking the last open row does not tick the
    // header again.
    connect(m_isCheckDelegate, &IsCheckDelegate::signalIsCheckHeader, this, [this](bool ticked) {
        if (!ticked)
            m_header->setIsChecked(false);
    });
    LOG_DEBUG() << " sheet--> " << m_header->styleSheet();
    view->setHorizontalHeader(m_header);
    // Queued, so that the delegate code that emits has returned before the operation disables the
    // page and waits in the event loop.
    connect(m_readWriteDelegate, &ReadAWriteBtnDelegate::startSingleRead, this, &ServoParamsPage::singleRead,
            Qt::QueuedConnection);
    connect(m_readWriteDelegate, &ReadAWriteBtnDelegate::startSingleWrite, this, &ServoParamsPage::singleWrite,
            Qt::QueuedConnection);

    m_model->setRowCount(modelRowMax);
    m_model->setColumnCount(modelColMax);
    // Setting the colour changes the item and brings the signal back once more; the second call
    // sets an equal brush, which the item ignores, and that ends it. Values put in by code are
    // coloured like typed ones, unless signals are blocked.
    connect(m_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem *item) {
        if (item->column() == colValue && m_w.connectButton && m_w.connectButton->property("isConnected").toInt() == 2)
            item->setForeground(kChangedValueColour);
    });
    connect(m_w.btnReadAll, &QPushButton::clicked, this, &ServoParamsPage::readAll);
    connect(m_w.btnWriteAll, &QPushButton::clicked, this, &ServoParamsPage::writeAll);
    view->installEventFilter(this);
}

void ServoParamsPage::placeJointNotice()
{
    m_jointNotice->setObjectName(QStringLiteral("labelServoValuesJoint"));
    m_jointNotice->setStyleSheet(QStringLiteral("color: #F21434; font-size: 14px; padding-left: 12px;"));
    m_jointNotice->hide();
    QComboBox *combo = m_w.comboServo;
    // If no box layout holds the combo box, the label stays a child of its parent without a place
    // in a layout.
    if (QBoxLayout *row = layoutHolding(combo->parentWidget()->layout(), combo))
        row->insertWidget(row->indexOf(combo) + 1, m_jointNotice);
    // These two cover a new choice of joint and removed rows. Code that changes the joint of a
    // value has to call updateJointNotice itself.
    connect(combo, &QComboBox::currentTextChanged, this, &ServoParamsPage::updateJointNotice);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ServoParamsPage::updateJointNotice);
}

void ServoParamsPage::setValueJoint(int row, const QString &joint)
{
    QStandardItem *item = m_model->item(row, colValue);
    // A cell without a mark reads as an empty string, so clearing it again stops here, as does a
    // row without a value cell.
    if (!item || item->data(kValueJointRole).toString() == joint)
        return;
    // No value changed: nothing to colour or to redraw.
    const QSignalBlocker quiet(m_model);
    item->setData(joint.isEmpty() ? QVariant() : QVariant(joint), kValueJointRole);
}

// Leaves the notice as it was; the caller refreshes it once all marks are settled.
void ServoParamsPage::clearValueJoints()
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        setValueJoint(row, QString());
}

// Rows without a mark or without a value cell count for no joint. With rows marked J3, J1, J3 and
// one unmarked, and J2 as joint, the result is J1, J3.
QStringList ServoParamsPage::otherJoints(const QList<int> &rows, const QString &joint) const
{
    QStringList others;
    for (int row : rows) {
        const QStandardItem *item = m_model->item(row, colValue);
        const QString from = item ? item->data(kValueJointRole).toString() : QString();
        if (!from.isEmpty() && from != joint && !others.contains(from))
            others.append(from);
    }
    std::sort(others.begin(), others.end(), [](const QString &a, const QString &b) { return jointNumber(a) < jointNumber(b); });
    return others;
}

void ServoParamsPage::updateJointNotice()
{
    // The whole table counts here, ticked or not, whereas mayWrite looks only at the rows about to
    // be written.
    QList<int> rows;
    for (int row = 0; row < m_model->rowCount(); ++row)
        rows.append(row);
    const QStringList others = otherJoints(rows, m_w.comboServo->currentText());
    if (others.isEmpty()) {
        m_jointNotice->hide();
        return;
    }
    m_jointNotice->setText(tr("表中的数值属于%1").arg(jointList(others)));
    m_jointNotice->show();
}

bool ServoParamsPage::mayWrite(const QList<int> &rows, const QString &joint, const QString &agreed,
                               const std::function<void(const QString &)> &again)
{
    // Agreement is tied to the exact question. If the user agreed to write values of J1 to J2 and
    // a value of J3 has since come into the rows, the text differs from agreed and the question is
    // put again. An empty agreed matches no question.
    const QStringList others = otherJoints(rows, joint);
    if (others.isEmpty())
        return true;
    const QString question = tr("表中的数值属于%1，确定要写入%2吗？").arg(jointList(others), joint);
    if (question == agreed)
        return true;
    LOG_INFO() << "values of " << others.join(QLatin1Char(',')) << " to be written to " << joint << ": asked first";
    auto *box = new DlgMsgBox(m_w.window);
    box->setObjectName(QStringLiteral("servoJointQuestion"));
    box->setTitle(tr("数值属于其他关节"), DlgMsgBox::warn);
    box->setText(question, true);
    box->setOk(tr("写入"), true);
    box->setCancel(tr("取消"), true);
    // Cancel is the default, so that pressing Enter by habit does not write another joint's values
    // to the drive.
    box->setDefaultButton(QMessageBox::Cancel);
    // The write runs once the question is gone, asking again if the table changed meanwhile.
    connect(box, &DlgMsgBox::clickedOk, this, [again, question] { again(question); }, Qt::QueuedConnection);
    // show returns at once, before any answer. The caller must stop on false; the write goes on
    // only through again.
    box->show();
    return false;
}

ServoParamsPage::~ServoParamsPage() = default;

void ServoParamsPage::setNextFileName(const QString &path)
{
    g_hasNextFileName = true;
    g_nextFileName = path;
}

QString ServoParamsPage::lastDialogStartPath() { return g_lastDialogStartPath; }

QString ServoParamsPage::readOnlyListFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/config/servoReadOnlyAddress.txt");
}

bool ServoParamsPage::controlServiceAnswers(VelmoProtocol *protocol)
{
    // Every state other than unconnected counts as an answer, including those in which the service
    // refuses the connection.
    const bool answers = protocol->getConnectionState(g_strCurrentIP) != unconnected;
    if (!answers)
        LOG_WARN() << "the control service of " << g_strCurrentIP << " does not answer";
    return answers;
}

QString ServoParamsPage::stoppedAnsweringText(bool write)
{
    return write ? tr("写入失败：控制服务已停止响应!") : tr("读取失败：控制服务已停止响应!");
}

bool ServoParamsPage::eventFilter(QObject *watched, QEvent *event)
{
    // Language change events go to widgets, and this object is none, so it learns of them through
    // the view it filters. The event is passed on for the view's own handling.
    if (watched == m_w.view && event->type() == QEvent::LanguageChange) {
        applyColumn0Header();
        updateJointNotice();
        m_model->retranslateHeader();
        m_readWriteDelegate->retranslate();
        m_w.view->viewport()->update();
    }
    return QObject::eventFilter(watched, event);
}

void ServoParamsPage::applyColumn0Header()
{
    m_model->setHeaderData(colReadAWirte, Qt::Horizontal, tr("操作"), Qt::EditRole);
}

QString ServoParamsPage::fileDialog(bool save, const QString &caption, const QString &dir, const QString &filter) const
{
    g_lastDialogStartPath = dir;
    if (g_hasNextFileName) {
        // Cleared before returning, so one preset path answers one dialog and the next dialog
        // opens for real.
        g_hasNextFileName = false;
        return g_nextFileName;
    }
    return save ? QFileDialog::getSaveFileName(m_w.window, caption, dir, filter)
                : QFileDialog::getOpenFileName(m_w.window, caption, dir, filter);
}

// A missing cell reads as empty text, so the number helpers built on this give 0 for it instead of
// failing.
QString ServoParamsPage::textAt(int row, int column) const
{
    const QStandardItem *item = m_model->item(row, column);
    return item ? item->text() : QString();
}

QString ServoParamsPage::paramIndexAt(int row) const { return textAt(row, colParaIndex); }

int ServoParamsPage::dotBitsAt(int row) const { return textAt(row, colDotDividedBits).trimmed().toInt(); }

bool ServoParamsPage::isReadOnlyRow(int row) const
{
    // Read-only by the file's flag or by the read-only address list (column 0).
    const QStandardItem *flag = m_model->item(row, colIsReadOnly);
    // A row without a flag cell counts as read-only, so an incomplete row is not written. A
    // missing column 0 cell, tested below, does not make a row read-only.
    if (!flag || flag->text().trimmed().compare(g_strServoParamsColValueTrue, Qt::CaseInsensitive) == 0)
        return true;
    const QStandardItem *buttons = m_model->item(row, colReadAWirte);
    return buttons && buttons->data(Qt::EditRole).toBool();
}

bool ServoParamsPage::isTicked(int row) const
{
    const QStandardItem *item = m_model->item(row, colIsCheck);
    return item && item->data(Qt::UserRole).toBool();
}

// Accepts a stored double as well as text holding a number, such as " 1.50 ". On false, value may
// have been overwritten, or left alone when the cell is missing, so callers must not use it then.
bool ServoParamsPage::valueAt(int row, double *value) const
{
    const QStandardItem *item = m_model->item(row, colValue);
    if (!item)
        return false;
    const QVariant data = item->data(Qt::EditRole);
    if (data.userType() == QMetaType::Double) {
        *value = data.toDouble();
        return qIsFinite(*value);
    }
    bool ok = false;
    *value = data.toString().trimmed().toDouble(&ok);
    return ok && qIsFinite(*value);
}

bool ServoParamsPage::valueFitsRow(int row, double shown, double *drive) const
{
    // The limits are in the table's units, as the value beside them.
    const double minimum = textAt(row, colMinValue).trimmed().toDouble();
    // Text that is no number also reads as 0, so a row with both limit cells empty is checked
    // against the range 0 to 0.
    const double maximum = textAt(row, colMaxValue).trimmed().toDouble();
    return ServoParamAddress::driveValue(shown, dotBitsAt(row), minimum, maximum, drive);
}

// For a write, the row must have passed checkWritableValue first: the result of valueAt is not
// looked at here, and a cell without a number would be entered as 0. The joint comes from the
// caller, not from the combo box, so all entries of an operation can name the same one.
VelmoType::StructServoParam ServoParamsPage::entryFor(int row, bool write, const QString &joint) const
{
    VelmoType::StructServoParam entry;
    entry.servoNum = joint;
    entry.key = ServoParamAddress::keyOf(paramIndexAt(row));
    if (write) {
        double value = 0;
        valueAt(row, &value);
        entry.value = ServoParamAddress::dotDividedBitsValue(false, dotBitsAt(row), value);
    }
    return entry;
}

bool ServoParamsPage::isBusy() const
{
    if (m_busy)
        LOG_WARN() << "servo parameter operation refused: another one is still waiting";
    return m_busy;
}

// Waiting operations keep the event loop running, so a queued click or a direct call can arrive in
// the middle of one; m_busy turns it away even though the page is disabled. Each true must be
// followed by endOperation, or the page stays disabled and later operations are refused.
bool ServoParamsPage::beginOperation()
{
    if (isBusy())
        return false;
    m_busy = true;
    m_w.page->setEnabled(false);
    return true;
}

void ServoParamsPage::endOperation()
{
    m_busy = false;
    // The lock is asked for now, not remembered from the start, because the connection may have
    // been lost or regained during the wait.
    m_w.page->setEnabled(!m_toolPagesLocked());
}

void ServoParamsPage::warn(const QString &text) const
{
    auto *box = new MessageWidget(m_w.window);
    box->setMessage(QStringLiteral("warn"), text);
    // Does not block: the caller carries on while the message is still on the screen.
    box->show();
}

void ServoParamsPage::refuseValue(int row, const QString &file) const
{
    QString text = tr("ParaIndex:%1\n").arg(paramIndexAt(row)) + tr("配置参数超过限制!");
    if (!file.isEmpty())
        text += QLatin1Char('\n') + tr("该文件中的数值均未导入：\n%1").arg(QDir::toNativeSeparators(file));
    warn(text);
}

void ServoParamsPage::refuseNoNumber(int row, const QString &value, const QString &file) const
{
    // A value of blanks only is reported as empty, since quoting it would show nothing. The arg
    // call with two texts replaces both places in one pass, so a "%1" typed as the value is shown
    // as it is.
    QString text = value.trimmed().isEmpty() ? tr("%1的参数值为空").arg(paramIndexAt(row))
                                             : tr("%1的参数值“%2”不是数字").arg(paramIndexAt(row), value);
    if (!file.isEmpty())
        text += QLatin1Char('\n') + tr("该文件中的数值均未导入：\n%1").arg(QDir::toNativeSeparators(file));
    warn(text);
}

// Tests for a number first, then for limits and decimals, so that the user sees one message with
// the first reason. The converted value is dropped; entryFor converts again when the entry is
// built.
bool ServoParamsPage::checkWritableValue(int row) const
{
    double shown = 0;
    if (!valueAt(row, &shown)) {
        refuseNoNumber(row, textAt(row, colValue));
        return false;
    }
    double drive = 0;
    if (!valueFitsRow(row, shown, &drive)) {
        refuseValue(row);
        return false;
    }
    return true;
}

void ServoParamsPage::bubble(const QString &text, bool ok, int row) const
{
    // Without a parent the tip is a window of its own, so all positions below are in screen
    // coordinates.
    auto *tip = new ServoParamBubbleTipWidget(nullptr);
    tip->setContent(text);
    // The disabled state is what marks a failed outcome on the tip.
    if (!ok)
        tip->setDisabled(true);
    // Centred on the window, over the row it tells of (150 px above the window's centre when
    // that row is out of sight).
    const QPoint at = m_w.window->mapToGlobal(QPoint(0, 0));
    // With the window's top at 100, a height of 800 and a tip 40 high, this gives 100 + 400 - 20 -
    // 150 = 330.
    int y = at.y() + m_w.window->height() / 2 - tip->height() / 2 - 150;
    const QRect cell = m_w.view->visualRect(m_model->index(row, colReadAWirte));
    // visualRect is in viewport coordinates and still valid for a row scrolled away, so the cell
    // must also meet the visible area. Only the height follows the row; the tip stays centred on
    // the window sideways.
    if (cell.isValid() && m_w.view->viewport()->rect().intersects(cell))
        y = m_w.view->viewport()->mapToGlobal(cell.center()).y() - tip->height() / 2;
    tip->move(at.x() + m_w.window->width() / 2 - tip->width() / 2, y);
    tip->show();
}
