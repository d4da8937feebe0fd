// The page's exchange files. A table file (a servo template: a header of 6 or more fields,
// data lines marked TRUE or FALSE in their first field) rebuilds the table; a value file
// (header "ParaIndStr,ParaMapIndStr,ParaName,ParaValue,ReadOnly", as the export writes it)
// fills the values of the rows already in the table. Line 1 is never read; fields are split
// at every ",".
#include "ServoParamsPage.h"

#include "CommonData.h"
#include "DeskLog.h"
#include "IsCheckDelegate.h"
#include "MessageWidget.h"
#include "ReadAWriteBtnDelegate.h"
#include "ServoParamAddress.h"
#include "TableModel.h"
#include "VelmoTableView.h"
#include "WidgetToast.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>
#include <QTime>

namespace {

constexpr int kTableLineMinFields = 13;
const QColor kPidBackground(0, 71, 187, 12);
const QColor kPlainBackground(255, 255, 255, 255);

bool isServoParamCsvTrue(const QString &text)
{
    return text.trimmed().compare(g_strServoParamsColValueTrue, Qt::CaseInsensitive) == 0;
}

bool isDataLineMarker(const QString &field)
{
    return field.contains(g_strServoParamsColValueTrue, Qt::CaseInsensitive)
           || field.contains(g_strServoParamsColValueFalse, Qt::CaseInsensitive);
}

// A value cell: the text before the first ":". A number gives a double, a blank text itself;
// false for a text that is no number.
bool valueCell(const QString &cell, QVariant *out)
{
    const QString text = cell.section(QLatin1Char(':'), 0, 0);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        *out = text;
        return true;
    }
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !qIsFinite(value))
        return false;
    *out = value;
    return true;
}

// bytes as codec reads them; false when it finds a byte sequence it has no character for.
bool decodes(QTextCodec *codec, const QByteArray &bytes, QString *text)
{
    QTextCodec::ConverterState state;
    *text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0 && !text->contains(QChar(QChar::ReplacementCharacter));
}

// The lines of an exchange file in the encoding it is written in: a byte-order mark names its
// own; else GB2312, GBK or GB18030 (checked as GB18030, the strict one of them: the toolkit's
// GB2312 decoder is a GBK one that reads some bytes no GB encoding has as private-use
// characters), else UTF-8. False when the bytes are text in none of them.
bool readLines(QFile &file, QStringList *lines)
{
    const QByteArray bytes = file.readAll();
    QString text;
    QTextCodec *marked = QTextCodec::codecForUtfText(bytes, nullptr);
    const bool decoded = marked ? decodes(marked, bytes, &text)
                                : decodes(QTextCodec::codecForName("GB18030"), bytes, &text)
                                      || decodes(QTextCodec::codecForName("UTF-8"), bytes, &text);
    if (!decoded) {
        LOG_WARN() << file.fileName() << " is text in none of the encodings read: "
                   << (marked ? marked->name() : QByteArray("GB2312, GBK, GB18030 or UTF-8"));
        return false;
    }
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);
    *lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines->removeLast();
    for (QString &line : *lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return true;
}

// Each line of the list is one entry, taken whole; missing or unreadable: no entries.
QStringList readReadOnlyList()
{
    QStringList entries;
    QFile file(ServoParamsPage::readOnlyListFile());
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QTextStream in(&file);
    in.setCodec(QTextCodec::codecForLocale());
    while (!in.atEnd())
        entries.append(in.readLine());
    return entries;
}

// The joint the export named a file for (its name ends "_J7.csv" for J7); empty for any other name.
QString exportedJoint(const QString &path)
{
    static const QRegularExpression named(QStringLiteral("_J([1-7])\\.csv$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = named.match(QFileInfo(path).fileName());
    return match.hasMatch() ? QStringLiteral("J") + match.captured(1) : QString();
}

// Shortest text that reads back as the same number (1000, 0.5); other cells as they are.
QString exportText(const QVariant &data)
{
    if (data.userType() == QMetaType::Double)
        return QString::number(data.toDouble(), 'g', QLocale::FloatingPointShortest);
    return data.toString();
}

} // namespace

bool ServoParamsPage::importServoParamsExcel(const QString &path)
{
    if (path.isEmpty())
        return false;
    m_servoParamsCount = 0;
    // What is wrong with the file goes after the message.
    const auto refuse = [this](const QString &cause) {
        warn(tr("请导入正确的表格") + QLatin1Char('\n') + cause);
        return false;
    };
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_WARN() << "cannot open " << path << ": " << file.errorString();
        return refuse(tr("无法打开文件%1：%2").arg(shown, file.errorString()));
    }
    QStringList lines;
    const bool decoded = readLines(file, &lines);
    file.close();
    if (!decoded)
        return refuse(tr("文件%1的文本不属于可读取的任何一种编码（GB2312、GBK、GB18030、UTF-8）").arg(shown));
    if (lines.size() < 2) {
        const bool empty = lines.isEmpty() || lines.first().trimmed().isEmpty();
        LOG_WARN() << path << (empty ? " is empty" : " has no header line");
        return refuse(empty ? tr("文件%1是空的").arg(shown) : tr("文件%1缺少表头行").arg(shown));
    }
    const QStringList header = lines.at(1).split(QLatin1Char(','));
    if (header.size() >= 6)
        return importTableFile(lines, header, shown);
    if (header.size() >= 4 && header.at(3).trimmed() == QLatin1String("ParaValue"))
        return importValueFile(lines, path, exportedJoint(path));
    return refuse(tr("文件%1的表头不是伺服参数表格或参数值文件的表头").arg(shown));
}

bool ServoParamsPage::importTableFile(const QStringList &lines, const QStringList &header, const QString &shown)
{
    // The whole file first: the table changes only when the file is sound.
    const QStringList readOnlyList = readReadOnlyList();
    QList<QStringList> accepted;
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(QLatin1Char(','));
        if (!isDataLineMarker(fields.at(0)))
            continue;
        if (fields.size() < kTableLineMinFields) {
            LOG_WARN() << "servo table line " << i + 1 << " skipped: " << fields.size() << " fields";
            continue;
        }
        QVariant value;
        if (!valueCell(fields.at(4), &value)) {
            LOG_WARN() << "servo table line " << i + 1 << ": the value " << fields.at(4) << " is no number";
            warn(tr("请导入正确的表格") + QLatin1Char('\n') + tr("文件%1第%2行的参数值不是数字").arg(shown).arg(i + 1));
            return false;
        }
        accepted.append(fields);
    }
    if (accepted.isEmpty()) {
        LOG_WARN() << "servo table file without a parameter line";
        warn(tr("请导入正确的表格") + QLatin1Char('\n') + tr("文件%1中没有参数行").arg(shown));
        return false;
    }

    m_model->setRowCount(qMax(modelRowMax, accepted.size()));
    for (int i = 1; i < header.size() && i + 1 < modelColMax; ++i)
        m_model->setHeaderData(i + 1, Qt::Horizontal, header.at(i), Qt::EditRole);
    for (int r = 0; r < accepted.size(); ++r) {
        const QStringList &fields = accepted.at(r);
        m_model->setData(m_model->index(r, colReadAWirte),
                         isServoParamCsvTrue(fields.at(12)) || readOnlyList.contains(fields.at(3)), Qt::EditRole);
        for (int j = 0; j < fields.size() && j + 1 < modelColMax; ++j) {
            QVariant cell = fields.at(j);
            if (j + 1 == colIsCheck)
                cell = QString();
            else if (j + 1 == colValue)
                valueCell(fields.at(j), &cell);
            m_model->setData(m_model->index(r, j + 1), cell, Qt::DisplayRole);
        }
    }
    m_servoParamsCount = accepted.size();
    m_model->setRowCount(m_servoParamsCount);
    clearValueJoints();
    updateJointNotice();

    applyColumn0Header();
    VelmoTableView *view = m_w.view;
    view->setItemDelegateForColumn(colIsCheck, m_isCheckDelegate);
    view->setItemDelegateForColumn(colReadAWirte, m_readWriteDelegate);
    view->setColumnWidth(colReadAWirte, 120);
    view->setColumnWidth(colIsCheck, 60);
    view->setColumnWidth(colGroupCatogary, 120);
    view->setColumnWidth(colParaIndex, 80);
    markPidRows();
    view->viewport()->update();
    return m_servoParamsCount >= 1;
}

void ServoParamsPage::markPidRows()
{
    const auto paintRow = [this](int row, const QColor &colour) {
        for (int c = 0; c < m_model->columnCount(); ++c)
            if (QStandardItem *item = m_model->item(row, c))
                item->setBackground(colour);
    };
    for (int row : m_readWriteDelegate->pidRows())
        paintRow(row, kPlainBackground);
    m_readWriteDelegate->clearPidRows();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString index = paramIndexAt(row);
        if (index.isEmpty() || !ServoParamAddress::isPidParamIndex(index))
            continue;
        emit m_readWriteDelegate->signal_renderPIDWidget(row);
        paintRow(row, kPidBackground);
    }
}

bool ServoParamsPage::importValueFile(const QStringList &lines, const QString &path, const QString &joint)
{
    const auto normalizeParamIndex = [](const QString &text) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty() || trimmed.split(QLatin1Char('.')).size() < 2)
            return QString();
        return ServoParamAddress::paramIndex2Address(trimmed);
    };
    QHash<QString, int> paramRowHash;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString key = normalizeParamIndex(paramIndexAt(row));
        if (!key.isEmpty() && !paramRowHash.contains(key))
            paramRowHash.insert(key, row);
    }
    // Every matched line is checked before one value is taken.
    QList<QPair<int, QVariant>> values;
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(QLatin1Char(','));
        if (fields.size() < 4)
            continue;
        const auto row = paramRowHash.constFind(normalizeParamIndex(fields.at(0)));
        if (row == paramRowHash.constEnd() || row.key().isEmpty())
            continue;
        QVariant value;
        if (!valueCell(fields.at(3), &value)) {
            LOG_WARN() << "servo value line " << i + 1 << ": the value " << fields.at(3) << " is no number";
            refuseNoNumber(row.value(), fields.at(3).section(QLatin1Char(':'), 0, 0).trimmed(), path);
            return false;
        }
        // A value for a writable row must be one its drive can take.
        double drive = 0;
        if (value.userType() == QMetaType::Double && !isReadOnlyRow(row.value())
            && !valueFitsRow(row.value(), value.toDouble(), &drive)) {
            LOG_WARN() << "servo value line " << i + 1 << ": " << fields.at(3) << " cannot be written to "
                       << paramIndexAt(row.value());
            refuseValue(row.value(), path);
            return false;
        }
        values.append(qMakePair(row.value(), value));
    }
    // Values of a file the export named for a joint are that joint's, any other file's the user's.
    if (!joint.isEmpty())
        LOG_INFO() << "the imported values are " << joint << "'s, as the file's name says";
    for (const auto &v : qAsConst(values)) {
        m_model->setData(m_model->index(v.first, colValue), v.second, Qt::EditRole);
        setValueJoint(v.first, joint);
    }
    updateJointNotice();
    if (values.isEmpty())
        warn(tr("未匹配到可导入的参数"));
    m_servoParamsCount = m_model->rowCount();
    m_w.view->viewport()->update();
    return !values.isEmpty();
}

void ServoParamsPage::importFromDialog()
{
    const QString path =
        fileDialog(false, QStringLiteral("Open File"), QString(), QStringLiteral("Excel (*.xlsx *.csv)"));
    if (importServoParamsExcel(path))
        WidgetToast::ok(tr("导入成功"), 2000);
}

void ServoParamsPage::exportServoParamsExcel()
{
    const QString name = CommonData::getControllerType().name + QLatin1Char('_')
                         + CommonData::getStrPropertiesCabinetType().name + QLatin1Char('_')
                         + CommonData::getCurrentSettingsVersion().control + QLatin1Char('_')
                         + QTime::currentTime().toString(QStringLiteral("hh-mm-ss")) + QLatin1Char('_')
                         + m_w.comboServo->currentText() + QStringLiteral(".csv");
    const QString path = fileDialog(true, QStringLiteral("Save File"),
                                    QCoreApplication::applicationDirPath() + QLatin1Char('/') + name,
                                    QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;

    QString text = QStringLiteral("Version = 100121,,,,\nParaIndStr,ParaMapIndStr,ParaName,ParaValue,ReadOnly\n");
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStringList cells;
        for (int column : {colParaIndex, colParaMapIndex, colParaName, colValue, colIsReadOnly}) {
            const QStandardItem *item = m_model->item(row, column);
            cells.append(item ? exportText(item->data(Qt::DisplayRole)) : QString());
        }
        text += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    // The system's code page, unless it cannot hold the names: then UTF-8, which the import
    // reads as well.
    QTextCodec *codec = QTextCodec::codecForLocale();
    if (!codec->canEncode(text))
        codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);

    // Written to a temporary file that replaces the target only when it is complete.
    QSaveFile out(path);
    const bool saved = out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
    if (!saved) {
        LOG_WARN() << "servo export to " << path << " failed: " << out.errorString();
        warn(QStringLiteral("%1:%2").arg(tr("导出关节表格失败"), QDir::toNativeSeparators(path)));
        return;
    }
    auto *box = new MessageWidget(m_w.window);
    box->setMessage(QString(), tr("导出关节表格成功"));
    box->show();
}
