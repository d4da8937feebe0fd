// Version comparisons, the text-encoding guess and the CSV reader.
#include "DeskTestSupport.h"
#include "Define.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DeskTest;

TEST(Versions, CompareVersion)
{
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"1.10", "1.9", 1},   {"1.9", "1.10", -1}, {"1.2", "1.2.0", 0},  {"1.2", "1.2.1", 0},
        {"", "1", 0},         {"1..2", "1.2", 0},  {"2.0", "10.0", -1},  {"1.a", "1.0", 0},
        {"1.2b", "1.1", -1},   {"V2.1", "1.5", -1}, {"...", "1", 0},      {"x", "x", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareVersion(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(Versions, FirmwareAtLeastTarget)
{
    struct Case {
        const char *current, *target;
        bool expected;
    } cases[] = {
        {"6.1.4.0", "6.1.4.0", true}, {"6.1.3.9", "6.1.4.0", false}, {"6.2", "6.1.4.0", true},
        {"6.1", "6.1.4.0", true},     // fewer parts than the target: reaches it
        {"6.1.4.0.1", "6.1.4.0", true}, {"6.1.4.0.0", "6.1.4", true},
        {"6.1.4.1", "6.1.4", true},   // the target's missing part counts as 0
        {"", "6.1.4.0", false},       // the protocol's default for an unanswered version
        {"", "", true},               {"x.1", "0.1", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isCurrentFWLargerTargetFWVersion(c.current, c.target), c.expected) << c.current << " vs " << c.target;
}

TEST(Versions, ControlAtLeastTarget)
{
    struct Case {
        const char *current, *target;
        bool expected;
    } cases[] = {
        {"V4.5.0.0", "4.5.0.0", true},  {"V3.5.6.9", "3.5.7.0", false}, {"v3.5.6.9", "3.5.7.0", false},
        {"4.5.0.12", "4.5.0.2", false}, {"4.5.1.0", "4.5", true},         {"V4.5.1.3-beta", "4.5.1.3", true},
        {"4.5", "4.5.0.0", true},       {"4.5", "4.5.0.1", true},         {"", "3.5.7.0", false},
        {"4.4", "4.5.0.1", false},      {"V4.6", "4.5.9.9", true},        // only the parts both have count
        {"V", "0.0.0.0", true},         {"6.1.4.0", "", true},            {"VV4.5", "4.5", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isCurrentControlLagerTargetControl(c.current, c.target), c.expected) << c.current << " vs " << c.target;
}

TEST(Csv, EncodingGuess)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *codec;
    } cases[] = {
        {"empty", QByteArray(), "GB2312"},
        {"ascii", "addr,value\n", "GB2312"},
        {"gb2312", QByteArray("\xB2\xCE\xCA\xFD,\xD6\xD0\xCE\xC4\n"), "GB2312"},       // 参数,中文
        {"utf8 read as gbk", QByteArray("\xE4\xB8\xAD\xE6\x96\x87\n"), "GB2312"},   // 中文: valid both ways
        {"utf8", QByteArray("\xE4\xB8\xAD,\xE6\x96\x87\n"), "UTF-8"},            // 中,文
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(c.name);
        // the guess reads from the current position: a leading byte is skipped
        writeFile(path, c.bytes.isEmpty() ? c.bytes : "\xFF" + c.bytes);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        f.seek(c.bytes.isEmpty() ? 0 : 1);
        EXPECT_EQ(checkFileTextCode(&f), QString::fromLatin1(c.codec)) << c.name;
        EXPECT_EQ(f.pos(), c.bytes.isEmpty() ? 0 : 1) << c.name; // position restored
    }
}

TEST(Csv, ParsesFieldsQuotesAndEncodings)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray bytes;
        QList<QStringList> rows;
    } cases[] = {
        {"plain", "a, b ,c\r\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"empty line", "\n", {{""}}},
        {"trailing comma", "a,\n", {{"a", ""}}},
        {"no final line end", "x,y", {{"x", "y"}}},
        {"quoted comma and quote", "\"  a, \"\"b\"\"  \",c\n", {{"a, \"b\"", "c"}}},
        {"quote across lines", "\"one\ntwo\",3\n", {{"one\ntwo", "3"}}},
        {"quote then spaces then comma", "\"q\"   ,z\n", {{"q", "z"}}},
        {"quote then spaces then end", "\"q\"  \nnext\n", {{"q"}, {"next"}}},
        {"quote inside a field", "ab\"c,d\",e\n", {{"abc,d", "e"}}},
        {"open quote at the end", "a,b\n\"open,\nstill\n", {{"a", "b"}}},
        {"gb2312", QByteArray("\xB2\xCE\xCA\xFD,\xD6\xD0\xCE\xC4\n"), {{"参数", "中文"}}},
        {"utf8", QByteArray("\xE4\xB8\xAD,\xE6\x96\x87\n"), {{"中", "文"}}},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_'));
        writeFile(path, c.bytes);
        EXPECT_EQ(parseCSVFile(path), c.rows) << c.name;
    }
    EXPECT_TRUE(parseCSVFile(dir.filePath("missing.csv")).isEmpty());
}

TEST(Csv, FormatErrorIsLoggedWithItsLineAndKeepsTheFieldOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.csv");
    writeFile(path, "h1,h2\n\"ab\"c,d\",e\nlast\n");
    MessageCollector log;
    EXPECT_EQ(parseCSVFile(path), (QList<QStringList>{{"h1", "h2"}, {"ab\"c,d", "e"}, {"last"}}));
    EXPECT_TRUE(log.contains(QStringLiteral("the csv file(%1)(line=2) has format error").arg(path)));
}
