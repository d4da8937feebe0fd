/*
 * Compares dotted version strings and reads CSV files into rows of trimmed fields. The version
 * functions share partValues(), which turns parts into integers so that 1.10 ranks above 1.9, but
 * they differ in how they treat missing parts and equal versions. The CSV reader first lets
 * checkFileTextCode() choose the codec, then runs a small state machine over the characters.
 */
#include "Define.h"

#include "DeskLog.h"

#include <QFile>
#include <QTextCodec>
#include <QTextStream>

// Tries the rest of the file as GB2312 and answers UTF-8 as soon as one character cannot be
// decoded. Pure ASCII decodes without errors and is therefore reported as GB2312.
QString checkFileTextCode(QFile *pFile)
{
    const qint64 pos = pFile->pos();
    const QByteArray bytes = pFile->readAll();
    // The caller reads the same open file next, so the position must go back to where it was.
    pFile->seek(pos);
    QTextCodec *gb = QTextCodec::codecForName("GB2312");
    QTextCodec::ConverterState state;
    int invalid = 0;
    if (gb) {
        // The toolkit's Chinese decoder marks bytes it cannot read with the replacement
        // character rather than in the count; GB2312 itself has no such character.
        const QString text = gb->toUnicode(bytes.constData(), bytes.size(), &state);
        invalid = state.invalidChars + text.count(QChar(QChar::ReplacementCharacter));
    }
    return invalid > 0 ? QStringLiteral("UTF-8") : QStringLiteral("GB2312");
}

namespace {

// A part that is no decimal integer counts as 0.
int partValue(const QString &part)
{
    bool ok = false;
    const int v = part.toInt(&ok, 10);
    return ok ? v : 0;
}

QList<int> partValues(const QStringList &parts)
{
    QList<int> values;
    values.reserve(parts.size());
    for (const QString &p : parts)
        values.append(partValue(p));
    return values;
}

// Missing parts count as 0.
int partAt(const QList<int> &parts, int i) { return i < parts.size() ? parts.at(i) : 0; }

} // namespace

// Gives 1, -1 or 0 for larger, smaller or equal. Only the parts both versions have are compared,
// so 1.2 against 1.2.5 gives 0, as does a version without any parts.
int CompareVersion(const QString &strV1, const QString &strV2)
{
    if (strV1 == strV2)
        return 0;
    const QList<int> a = partValues(strV1.split(QLatin1Char('.'), Qt::SkipEmptyParts));
    const QList<int> b = partValues(strV2.split(QLatin1Char('.'), Qt::SkipEmptyParts));
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const int n = qMin(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        if (a.at(i) > b.at(i))
            return 1;
        if (a.at(i) < b.at(i))
            return -1;
    }
    return 0;
}

// Equal versions also give true. Current 1.2.1 against target 1.2 compares its third part with 0
// and gives true.
bool isCurrentFWLargerTargetFWVersion(QString currentFW, QString targertFW)
{
    const QList<int> cur = partValues(currentFW.split(QLatin1Char('.')));
    const QList<int> tgt = partValues(targertFW.split(QLatin1Char('.')));
    for (int i = 0; i < cur.size(); ++i) {
        if (cur.at(i) > partAt(tgt, i))
            return true;
        if (cur.at(i) < partAt(tgt, i))
            return false;
    }
    return true;
}

bool isCurrentControlLagerTargetControl(QString currentControl, QString targetControl)
{
    if (currentControl.startsWith(QLatin1Char('V')) || currentControl.startsWith(QLatin1Char('v')))
        currentControl.remove(0, 1);
    QStringList curParts = currentControl.split(QLatin1Char('.'));
    if (curParts.size() > 3)
        curParts[3] = curParts.at(3).left(1);
    const QList<int> cur = partValues(curParts);
    const QList<int> tgt = partValues(targetControl.split(QLatin1Char('.')));
    // Only the parts both versions have count: 4.5 reaches 4.5.0.1.
    const int n = qMin(cur.size(), tgt.size());
    for (int i = 0; i < n; ++i) {
        if (cur.at(i) > tgt.at(i))
            return true;
        if (cur.at(i) < tgt.at(i))
            return false;
    }
    return true;
}

// A file that cannot be opened gives an empty list, the same as an empty file. An empty line gives
// a row with one empty field.
QList<QStringList> parseCSVFile(const QString &strFile)
{
    QList<QStringList> rows;
    QFile file(strFile);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QString codecName = checkFileTextCode(&file);
    QTextStream in(&file);
    in.setCodec(codecName.toLatin1().constData());

    QString field;
    QStringList row;
    // Kept outside the line loop, as are field and row, so that a quoted field can run over
    // several lines.
    bool inQuotes = false;
    qint64 lineNo = 1;
    auto endField = [&]() {
        row.append(field.trimmed());
        field.clear();
    };
    auto endRow = [&]() {
        endField();
        rows.append(row);
        row.clear();
    };

    while (!in.atEnd()) {
        QString line = in.readLine();
        // readLine() drops the line end. Put back, it closes the row outside quotes, stays part of
        // the text inside them, and ensures that a quote has a character after it.
        line.append(QLatin1Char('\n'));
        const int n = line.size();
        int i = 0;
        while (i < n) {
            const QChar c = line.at(i);
            if (!inQuotes) {
                if (c == QLatin1Char(','))
                    endField();
                else if (c == QLatin1Char('\n'))
                    endRow();
                else if (c == QLatin1Char('"'))
                    inQuotes = true;
                else
                    field.append(c);
                ++i;
                continue;
            }
            // Inside quotes.
            if (c != QLatin1Char('"')) {
                field.append(c);
                ++i;
                continue;
            }
            const QChar next = line.at(i + 1); // a quote is never the appended line end
            // A doubled quote stands for one quote in the text, so both are consumed.
            if (next == QLatin1Char('"')) {
                field.append(QLatin1Char('"'));
                i += 2;
            } else if (next == QLatin1Char(',') || next == QLatin1Char('\n')) {
                // Only the quote is consumed; the comma or line end is handled by the unquoted
                // branch on the next pass.
                inQuotes = false;
                ++i;
            } else if (next.isSpace()) {
                inQuotes = false;
                ++i;
                // Blanks after a closing quote are dropped, but the line end must stay or the row
                // would not be closed.
                while (i < n && line.at(i).isSpace() && line.at(i) != QLatin1Char('\n'))
                    ++i;
            } else {
                LOG_DEBUG() << QStringLiteral("the csv file(%1)(line=%2) has format error").arg(strFile).arg(lineNo);
                // The stray quote is kept as text and the field stays quoted: "a"b" is read as
                // a"b.
                field.append(QLatin1Char('"'));
                ++i;
            }
        }
        ++lineNo;
    }
    return rows;
}
