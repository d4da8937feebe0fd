// The page's five operations. Each posts a request to the joint's drive, waits a fixed or
// computed time while events keep being handled, fetches the result and then updates the
// table or says what failed. The page stays disabled until the result is in. A write of the
// ticked rows stops before its next batch once the service names an upgrade (or does not answer).
#include "ServoParamsPage.h"

#include "CLuaApi.h"
#include "ControllerIdle.h"
#include "ControllerWriteGuard.h"
#include "DeskLog.h"
#include "ReadAWriteBtnDelegate.h"
#include "ServoDialogs.h"
#include "ServoParamAddress.h"
#include "TableModel.h"
#include "VelmoProtocol.h"
#include "VelmoTableView.h"

#include <QComboBox>
#include <QHash>
#include <QPointer>

namespace {

using VelmoType::StructServoParam;
using VelmoType::StructSettingsServoParams;
using VelmoType::StructSettingsServoParamsResult;

// Read and write share this body; only a write sets src, a read leaves the field as the struct's
// constructor made it.
StructSettingsServoParams request(const QList<StructServoParam> &entries, bool write)
{
    StructSettingsServoParams params;
    if (write)
        params.src = QStringLiteral("httpClient");
    params.servoParams = entries;
    return params;
}

// Reply entries by key; a key that comes twice keeps the later entry.
QHash<QString, StructServoParam> entriesByKey(const StructSettingsServoParamsResult &result)
{
    QHash<QString, StructServoParam> byKey;
    for (const StructServoParam &p : result.servoParams)
        byKey.insert(p.key, p);
    return byKey;
}

// An absent answer from the script falls back to the page's default; a given number passes
// unchanged and is multiplied by the batch size in runBatches().
int entryWaitMs(const COptional<int> &answer)
{
    return answer.hasValue() ? answer.value() : ServoParamsPage::kDefaultEntryWaitMs;
}

// The dialog is held by a guarded pointer: it may be gone when the result comes in.
QPointer<Widget2ServoParamsProgress> openProgress(QWidget *window)
{
    auto *dialog = new Widget2ServoParamsProgress(window);
    dialog->show();
    dialog->loading();
    return dialog;
}

void finish(const QPointer<Widget2ServoParamsProgress> &dialog, const QString &message, bool ok, const QStringList &failed,
            const QString &listTitle = QString())
{
    // The pointer turns null once the dialog object is destroyed, which can happen while events
    // are handled during a wait. The message is then dropped and the operation still ends in the
    // normal way.
    if (dialog)
        dialog->setMessage(message, ok, failed, listTitle);
}

} // namespace

// Walks the whole table, not just the requested rows, so each row whose key is in the reply is
// filled. A missing entry counts as a failure only for a requested row. With rows 0 and 1
// requested and an entry for row 0 alone, row 0 is filled, row 1 is listed and the rest stay as
// they are.
QStringList ServoParamsPage::applyReadResult(const StructSettingsServoParamsResult &result,
                                             const QSet<int> &requestedRows, const QString &joint)
{
    const QHash<QString, StructServoParam> byKey = entriesByKey(result);
    QStringList failed;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString index = paramIndexAt(row);
        if (index.isEmpty() || !ServoParamAddress::hasAddress(index))
            continue;
        // The table's key is lowered while entriesByKey() stores the reply's keys as they came, so
        // the match relies on lower-case keys in the reply.
        const auto entry = byKey.constFind(ServoParamAddress::keyOf(index).toLower());
        if (entry == byKey.constEnd()) {
            if (requestedRows.contains(row)) {
                LOG_WARN() << "no entry for " << index << " in the read result";
                failed.append(index);
            }
            continue;
        }
        // An entry with a false status leaves the old cell value and its joint mark in place.
        if (!entry->status) {
            failed.append(index);
            continue;
        }
        // The reply's number is converted with the row's own dot bits first; the cell does not
        // take it directly.
        m_model->setData(m_model->index(row, colValue),
                         ServoParamAddress::dotDividedBitsValue(true, dotBitsAt(row), entry->value), Qt::EditRole);
        // Records the joint this value came from. Callers refresh the notice once after the loop,
        // not for each row.
        setValueJoint(row, joint);
    }
    return failed;
}

// Collects failures in two passes: entries the reply marks as failed, then requested rows the
// reply does not mention. A failed entry still has its key in the map, so the second pass does not
// take it for a missing one.
QStringList ServoParamsPage::writeFailures(const StructSettingsServoParamsResult &result,
                                           const QList<int> &requestedRows) const
{
    QStringList failed;
    // The key is turned back into an index text. runBatches() compares that text with
    // paramIndexAt(), so both must be spelled alike for a failed row to be recognised.
    for (const StructServoParam &p : result.servoParams)
        if (!p.status)
            failed.append(ServoParamAddress::address2ParamIndex(p.key));
    const QHash<QString, StructServoParam> byKey = entriesByKey(result);
    for (int row : requestedRows) {
        const QString index = paramIndexAt(row);
        if (!byKey.contains(ServoParamAddress::keyOf(index).toLower())) {
            LOG_WARN() << "no entry for " << index << " in the write result";
            failed.append(index);
        }
    }
    return failed;
}

// Sends one entry, waits a fixed time and takes the value from the reply. A refused post, a bad
// result and a missing entry all end in the same failure bubble; a row without an index or address
// ends earlier, with no bubble.
void ServoParamsPage::singleRead(int row)
{
    const QString index = paramIndexAt(row);
    if (index.isEmpty())
        return;
    if (!ServoParamAddress::hasAddress(index)) {
        LOG_WARN() << "single read skips " << index << ": no address";
        return;
    }
    // After a successful begin there is no early return before endOperation(); one added here
    // would leave the page disabled.
    if (!beginOperation())
        return;
    // Address and joint are copied before the wait, because events handled meanwhile may change
    // either. The result is then fetched from the controller that got the request and marked with
    // the joint that was asked.
    const QString ip = g_strCurrentIP;
    const QString joint = m_w.comboServo->currentText();
    bool ok = false;
    if (m_protocol->postSettingsReadServoParams(ip, request({entryFor(row, false, joint)}, false))) {
        PublicSleep(kSingleWaitMs);
        const StructSettingsServoParamsResult result = m_protocol->getSettingsReadServoParams(ip);
        const QHash<QString, StructServoParam> byKey = entriesByKey(result);
        const auto entry = byKey.constFind(ServoParamAddress::keyOf(index).toLower());
        // The end check must come before entry->status, as an iterator at the end must not be
        // read.
        ok = result.status && entry != byKey.constEnd() && entry->status;
        // The row is looked up again because the table may have changed while events were handled
        // during the wait.
        if (ok && m_model->item(row, colParaIndex)) {
            m_model->setData(m_model->index(row, colValue),
                             ServoParamAddress::dotDividedBitsValue(true, dotBitsAt(row), entry->value), Qt::EditRole);
            setValueJoint(row, joint);
            updateJointNotice();
        }
    }
    bubble(ok ? tr("读取成功", "bubble") : tr("读取失败", "bubble"), ok, row);
    endOperation();
}

// The empty text says that no question has been agreed to yet.
void ServoParamsPage::singleWrite(int row) { writeRow(row, QString()); }

// All checks run before the page is disabled. When mayWrite() has a question, its callback enters
// here again with that question as agreed, so the row, its value, the joint and the controller's
// state are checked afresh after the answer.
void ServoParamsPage::writeRow(int row, const QString &agreed)
{
    if (isReadOnlyRow(row)) {
        warn(tr("该列只允许读，不允许写"));
        return;
    }
    const QString index = paramIndexAt(row);
    if (!ServoParamAddress::hasAddress(index)) {
        LOG_WARN() << "single write skips " << index << ": no address";
        return;
    }
    if (!checkWritableValue(row))
        return;
    const QString joint = m_w.comboServo->currentText();
    // The order matters: a running operation ends the chain before the controller is asked, and
    // the question comes only once the controller allows a write.
    if (isBusy() || !ControllerIdle::allows(m_protocol, g_strCurrentIP, [this](const QString &why) { warn(why); })
        || !mayWrite({row}, joint, agreed, [this, row](const QString &question) { writeRow(row, question); }))
        return;
    if (!beginOperation())
        return;
    const QString ip = g_strCurrentIP;
    bool ok = false;
    if (m_protocol->postSettingsModifyServoParams(ip, request({entryFor(row, true, joint)}, true))) {
        PublicSleep(kSingleWaitMs);
        const StructSettingsServoParamsResult result = m_protocol->getSettingsModifyServoParams(ip);
        const QHash<QString, StructServoParam> byKey = entriesByKey(result);
        const auto entry = byKey.constFind(ServoParamAddress::keyOf(index).toLower());
        // The entry's own status decides here; the status of the whole result is not consulted.
        ok = entry != byKey.constEnd() && entry->status;
    }
    // The cell already holds the value that was sent, so success changes only the joint mark.
    if (ok) {
        setValueJoint(row, joint);
        updateJointNotice();
    }
    bubble(ok ? tr("写入成功", "bubble") : tr("写入失败", "bubble"), ok, row);
    endOperation();
}

void ServoParamsPage::readAll()
{
    // An empty index in the first row is taken to mean that no table is loaded.
    if (paramIndexAt(0).isEmpty()) {
        warn(tr("未导入Excel文件"));
        return;
    }
    QList<int> pending;
    // Kept apart from pending to tell "nothing ticked" from "ticked, but without an address". In
    // the second case no warning appears and runBatches() gets an empty list, for which it sends
    // nothing.
    bool ticked = false;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!isTicked(row))
            continue;
        ticked = true;
        const QString index = paramIndexAt(row);
        if (index.isEmpty())
            continue;
        if (!ServoParamAddress::hasAddress(index)) {
            LOG_WARN() << "read skips " << index << ": no address";
            continue;
        }
        pending.append(row);
    }
    if (!ticked) {
        warn(tr("没有勾选任何选项！"));
        return;
    }
    runBatches(pending, false, m_w.comboServo->currentText());
}

void ServoParamsPage::writeAll() { writeTicked(QString()); }

// Like writeRow(), this starts over with the agreed question, so ticks and values are collected
// again after the answer.
void ServoParamsPage::writeTicked(const QString &agreed)
{
    QList<int> pending;
    bool counted = false;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QStandardItem *flag = m_model->item(row, colIsReadOnly);
        // A row needs a tick cell, a non-empty read-only flag that permits writing, and a tick.
        // Others are passed over silently; if only read-only rows are ticked, counted stays false
        // and the "nothing ticked" warning appears.
        if (!m_model->item(row, colIsCheck) || !flag || flag->text().isEmpty() || isReadOnlyRow(row) || !isTicked(row))
            continue;
        counted = true;
        const QString index = paramIndexAt(row);
        if (index.isEmpty())
            continue;
        if (!ServoParamAddress::hasAddress(index)) {
            LOG_WARN() << "write skips " << index << ": no address";
            continue;
        }
        // One value that does not pass cancels the whole write while nothing has been sent yet.
        if (!checkWritableValue(row))
            return;
        pending.append(row);
    }
    if (!counted) {
        warn(tr("没有勾选任何选项！"));
        return;
    }
    // Taken once, so the joint named to mayWrite() is also the one the batches go to, even if the
    // selection changes meanwhile.
    const QString joint = m_w.comboServo->currentText();
    if (isBusy() || !ControllerIdle::allows(m_protocol, g_strCurrentIP, [this](const QString &why) { warn(why); })
        || !mayWrite(pending, joint, agreed, [this](const QString &question) { writeTicked(question); }))
        return;
    runBatches(pending, true, joint);
}

// Sends the rows in batches, waits for each batch's entries and judges its result; the first
// failing batch ends the run.
void ServoParamsPage::runBatches(QList<int> pending, bool write, const QString &joint)
{
    if (!beginOperation())
        return;
    const QPointer<Widget2ServoParamsProgress> dialog = openProgress(m_w.window);
    CLuaApi *lua = CLuaApi::getInstance();
    const int waitPerEntry = entryWaitMs(write ? lua->getServoParamWriteTimeoutMs() : lua->getServoParamReadTimeoutMs());
    const QString ip = g_strCurrentIP;
    QString message = write ? tr("写入成功") : tr("读取成功!");
    bool ok = true;
    QStringList failed;
    QString listTitle;
    // An upgrade begun meanwhile (by another computer) stops a write before its next batch.
    SteppedWriteGuard guard(m_protocol);
    // Grows only after a batch without failures, so it counts rows known to be written.
    int written = 0;
    while (!pending.isEmpty()) {
        // Reads skip this check, and so does the first batch, since the caller has just asked
        // whether the controller is idle.
        const SteppedWriteGuard::Stop stop = write && written > 0 ? guard.beforeStep(false) : SteppedWriteGuard::Stop::None;
        if (stop != SteppedWriteGuard::Stop::None) {
            message = SteppedWriteGuard::stoppedText(stop);
            // With a batch size of 20 and 50 rows, a stop after two batches reports 40 written and
            // lists the remaining 10.
            listTitle = tr("已写入%1个参数，以下%2个参数未写入：").arg(written).arg(pending.size());
            failed.clear();
            for (int row : qAsConst(pending))
                failed.append(paramIndexAt(row));
            LOG_WARN() << "servo write of " << joint << " stopped after " << written << " parameters: " << failed.join(QLatin1Char(','));
            ok = false;
            break;
        }
        // mid() clips at the end of the list, so the last batch may be shorter. pending shrinks on
        // every pass, which ends the loop.
        const QList<int> batch = pending.mid(0, kBatchSize);
        pending = pending.mid(batch.size());
        QList<StructServoParam> entries;
        for (int row : batch)
            entries.append(entryFor(row, write, joint));
        const StructSettingsServoParams body = request(entries, write);
        if (!(write ? m_protocol->postSettingsModifyServoParams(ip, body) : m_protocol->postSettingsReadServoParams(ip, body))) {
            // Asks whether the service answers at all, to tell a service that is gone from a
            // request it refused.
            message = !controlServiceAnswers(m_protocol) ? stoppedAnsweringText(write)
                      : write                           ? tr("写入伺服参数失败")
                                                        : tr("读取伺服参数失败!");
            ok = false;
            break;
        }
        // The wait grows with the batch: 10 entries at 5 ms each give 50 ms. Fetching earlier
        // could find entries still unanswered.
        PublicSleep(batch.size() * waitPerEntry);
        const StructSettingsServoParamsResult result =
            write ? m_protocol->getSettingsModifyServoParams(ip) : m_protocol->getSettingsReadServoParams(ip);
        // No list goes with this message: failed is still empty, because a batch with failures
        // would have ended the run.
        if (!result.status) {
            message = !controlServiceAnswers(m_protocol) ? stoppedAnsweringText(write)
                      : write                           ? tr("获取伺服参数写入结果失败")
                                                        : tr("获取伺服参数读取结果失败!");
            ok = false;
            break;
        }
        // Only this batch counts as requested; otherwise rows of later batches would be reported
        // as missing.
        failed = write ? writeFailures(result, batch) : applyReadResult(result, QSet<int>(batch.begin(), batch.end()), joint);
        // A partly failed batch still marks the rows that did get through: with one failure among
        // three rows, two take the new joint.
        if (write) {
            for (int row : batch)
                if (!failed.contains(paramIndexAt(row)))
                    setValueJoint(row, joint);
        }
        if (!failed.isEmpty() || (!write && result.servoParams.isEmpty())) {
            message = write ? tr("写入失败") : tr("读取失败!");
            ok = false;
            break;
        }
        written += batch.size();
    }
    // Runs on every way out of the loop, as earlier batches may have changed joint marks even when
    // a later one failed.
    updateJointNotice();
    finish(dialog, message, ok, failed, listTitle);
    endOperation();
}

// Reads all PID rows in a single request with one fixed wait, whatever is ticked and without
// batches.
void ServoParamsPage::readPid()
{
    if (!beginOperation())
        return;
    const QPointer<Widget2ServoParamsProgress> dialog = openProgress(m_w.window);
    const QString joint = m_w.comboServo->currentText();
    QList<StructServoParam> entries;
    QList<int> pidRows;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString index = paramIndexAt(row);
        if (!index.isEmpty() && ServoParamAddress::isPidParamIndex(index)) {
            entries.append(entryFor(row, false, joint));
            pidRows.append(row);
        }
    }
    const QString ip = g_strCurrentIP;
    QString message = tr("读取失败!");
    bool ok = false;
    QStringList failed;
    // The service is asked only after a failed post or result; a good result already proves that
    // it answers.
    bool answered = true;
    if (m_protocol->postSettingsReadServoParams(ip, request(entries, false))) {
        PublicSleep(kPidWaitMs);
        const StructSettingsServoParamsResult result = m_protocol->getSettingsReadServoParams(ip);
        if (result.status) {
            failed = applyReadResult(result, QSet<int>(pidRows.begin(), pidRows.end()), joint);
            updateJointNotice();
            // An empty reply is a failure even when no row is missing, as in a table without PID
            // rows.
            ok = failed.isEmpty() && !result.servoParams.isEmpty();
            if (ok)
                message = tr("读取成功!");
        } else {
            answered = controlServiceAnswers(m_protocol);
        }
    } else {
        answered = controlServiceAnswers(m_protocol);
    }
    if (!answered)
        message = stoppedAnsweringText(false);
    finish(dialog, message, ok, failed);
    // Brings the middle PID row into view whatever the outcome: for rows 10 to 14, 5 / 2 = 2 picks
    // row 12.
    if (!pidRows.isEmpty())
        m_w.view->scrollTo(m_model->index(pidRows.at(pidRows.size() / 2), colReadAWirte),
                           QAbstractItemView::PositionAtCenter);
    endOperation();
}
