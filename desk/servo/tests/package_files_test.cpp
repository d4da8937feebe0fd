// The servo files of an upgrade package: the key-parameter rule, value cells, the template and
// joint file lines the check and the all-write take, the list of kept parameters and which
// joint file rows are written with which value.
#include "DeskTestSupport.h"
#include "ServoPackageFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <climits>

#include <gtest/gtest.h>

using namespace ServoPackageFiles;

namespace {

const QHash<int, QSet<int>> kGroups = {{0x0C, {5, 6}}, {0x10, {0}}};

QStringList fields(const char *line) { return QString::fromUtf8(line).split(QLatin1Char(',')); }

QList<QStringList> file(std::initializer_list<const char *> lines)
{
    QList<QStringList> rows;
    for (const char *line : lines)
        rows.append(fields(line));
    return rows;
}

TEST(ServoPackageFiles, KeyParameterRule)
{
    const struct {
        const char *index;
        bool key;
    } cases[] = {
        {"H0C.05", true}, {"H0C.06", true},  {"H10.00", true},  {"h0c.05", true},  {"0C.05", true},
        {"H0C.07", false}, {"H0D.05", false}, {"H0C.5x", false}, {"H0C05", false}, {"", false}, {"HXY.05", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isNeedCheckParamGroup(c.index, kGroups), c.key) << c.index;
}

TEST(ServoPackageFiles, ValueCellsFlagsAndComparableValues)
{
    EXPECT_EQ(cellNumber("12.5:remark"), 12.5);
    EXPECT_EQ(cellNumber(" -3 "), -3.0);
    EXPECT_EQ(cellNumber("abc"), 0.0);
    EXPECT_EQ(cellNumber(""), 0.0);
    EXPECT_EQ(cellNumber("inf"), 0.0);
    EXPECT_EQ(bitsOf("2"), 2);
    EXPECT_EQ(bitsOf("x"), 0);
    for (const char *yes : {"TRUE", " true ", "True"})
        EXPECT_TRUE(isCsvTrue(yes)) << yes;
    for (const char *no : {"FALSE", "TRUE1", "", "yes"})
        EXPECT_FALSE(isCsvTrue(no)) << no;
    for (const char *marker : {"TRUE", "false", "xFalsex"})
        EXPECT_TRUE(containsCsvBool(marker)) << marker;
    for (const char *other : {"", "yes", "1"})
        EXPECT_FALSE(containsCsvBool(other)) << other;

    // Package 1.5 with one bit against drive values: 15 and 14.9996 agree, 14.999 does not;
    // a package -1 no longer agrees with a drive 0.
    const struct {
        double value;
        long long expected;
    } cases[] = {{15, 15},   {14.9996, 15}, {14.999, 14}, {-1, -1},   {0, 0},
                 {-0.9996, -1}, {-14.9996, -15}, {1e300, LLONG_MAX}, {-1e300, LLONG_MIN}};
    for (const auto &c : cases)
        EXPECT_EQ(comparable(c.value), c.expected) << c.value;
}

TEST(ServoPackageFiles, JointFileHeader)
{
    EXPECT_TRUE(isJointFileHeader(fields("ParaIndStr,ParaMapIndStr,ParaName,ParaValue,ReadOnly")));
    EXPECT_TRUE(isJointFileHeader(fields("ParaIndStr,a,b,c,d,e")));
    EXPECT_FALSE(isJointFileHeader(fields("paraindstr,ParaMapIndStr,ParaName,ParaValue,ReadOnly")));
    EXPECT_FALSE(isJointFileHeader(fields("ParaIndStr,ParaMapIndStr,ParaName,ParaValue")));
}

TEST(ServoPackageFiles, KeyParametersOfTheTemplate)
{
    const QList<QStringList> rows = file({
        "Version = 100121",
        "marker,group,level,index,value,min,max,unit,default,name,map,bits,readonly",
        "TRUE,P12,0,H0C.05,1,0,9,u,1,a,m,2,FALSE",
        "false,P12,0,H0C.06,1,0,9,u,1,a,m,x",       // 12 fields, bits no number
        "TRUE,P12,0,H0C.07,1,0,9,u,1,a,m,1,FALSE",  // no key parameter
        "yes,P16,0,H10.00,1,0,9,u,1,a,m,1,FALSE",   // no marker
        ",P16,0,H10.00,1,0,9,u,1,a,m,1,FALSE",      // no marker
        "TRUE,P16,0,H10.00,1,0,9,u,1,a,m",          // 11 fields
        "TRUE,P12,0,H0C.05,1,0,9,u,1,a,m,3,FALSE",  // the same key again
    });
    const KeyParameters keys = keyParameters(rows, kGroups);
    EXPECT_EQ(keys.keys, (QStringList{"addr200c06", "addr200c07", "addr200c06"}));
    EXPECT_EQ(keys.bits, (QHash<QString, int>{{"addr200c06", 3}, {"addr200c07", 0}}));
    EXPECT_TRUE(keyParameters(rows.mid(0, 2), kGroups).keys.isEmpty());
}

TEST(ServoPackageFiles, PackageValuesOfKeyParameters)
{
    const QList<QStringList> rows = file({
        "Version = 100121,,,,",
        "ParaIndStr,ParaMapIndStr,ParaName,ParaValue,ReadOnly",
        "H0C.05,0x200C06,a,12.5:remark,FALSE",
        "H0C.06,0x200C07,b,abc,FALSE",
        "H0C.07,0x200C08,c,7,FALSE",
        "H10.00,0x201001",  // no value: skipped
        "H0C.05,0x200C06,a,13,TRUE",
    });
    EXPECT_EQ(keyParameterValues(rows, kGroups), (QHash<QString, double>{{"addr200c06", 13.0}, {"addr200c07", 0.0}}));
}

TEST(ServoPackageFiles, KeptParametersList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char *what;
        const char *content;  // nullptr: no file
        bool valid;
        QSet<QString> keys;
    } cases[] = {
        {"missing", nullptr, true, {}},
        {"ALL and own type", R"({"ALL": ["addr200C06", 3, ""], "Halm5": ["addr200A01"], "Halm7": ["addr200B01"]})", true,
         {"addr200C06", "addr200A01"}},
        {"members of other kinds", R"({"ALL": "addr200C06", "Halm5": {"k": "addr200A01"}})", true, {}},
        {"empty object", "{}", true, {}},
        {"not JSON", "ALL=addr200C06", false, {}},
        {"cut off", R"({"ALL": ["addr200C06")", false, {}},
        {"an array", R"(["addr200C06"])", false, {}},
        {"empty file", "", false, {}},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.what) + ".json");
        if (c.content)
            DeskTest::writeFile(path, c.content);
        const KeptParams kept = readKeptParams(path, "Halm5");
        EXPECT_EQ(kept.valid, c.valid) << c.what;
        EXPECT_EQ(kept.keys, c.keys) << c.what;
    }
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.json")));
    EXPECT_FALSE(readKeptParams(dir.filePath("folder.json"), "Halm5").valid) << "a folder in the file's place";
}

TEST(ServoPackageFiles, RowsWrittenAndTheirValues)
{
    const QHash<QString, TemplateParam> templateParams = writeTemplate(file({
        "Version = 100121",
        "marker,group,level,index,value,min,max,unit,default,name,map,bits,readonly",
        "TRUE,P12,0,H0C.05,1,-20,99,u,1,a,m,2,FALSE",  // limits as the values: -2000..9900 on the drive
        "FALSE,P12,0,H0C.06,1,0,99,u,1,a,m,1, true ",  // read-only by the template
        "TRUE,P12,0,H0C.07,1,,,u,1,a,m,0,FALSE",       // no limits
        "TRUE,P12,0,H0C.08,1,0,65535,u,1,a,m,3,",      // empty flag: writable
        "TRUE,P12,0,H0C.09,1,0,99,u,1,a,m,1",          // 12 fields: skipped
        "yes,P12,0,H0C.10,1,0,99,u,1,a,m,1,FALSE",     // no marker
        "TRUE,P13,0,H0D00,1,0,99,u,1,a,m,1,FALSE",     // no address
    }));
    EXPECT_EQ(templateParams.keys().size(), 4);
    EXPECT_FALSE(templateParams.contains("addr200C10")) << "a marked line of 12 fields";
    EXPECT_EQ(templateParams.value("addr200C06").bits, 2);

    const QList<QStringList> joint = file({
        "Version = 100121,,,,",
        "ParaIndStr,ParaMapIndStr,ParaName,ParaValue,ReadOnly",
        "H0C.05,m,a,12.34:remark,FALSE",  // written, scaled by 2 bits
        "H0C.06,m,b,5,FALSE",             // read-only in the template
        "H0C.07,m,c,-3,TRUE",             // read-only row
        "H0C.08,m,d,0.29,false",          // written, 3 bits
        "H0C.10,m,e,4,FALSE",             // not in the template
        "H0C.09,m,f,4,FALSE",             // its template line is too short
        "H0C.07,m,g,8",                   // 4 fields
        "H0C.07,m,h,9,FALSE",             // kept (below), else written unscaled
        "H0D00,m,i,1,FALSE",              // no address
        "h0c.05,m,a,1.5,FALSE",           // the same key again, written again
    });
    const auto written = [&](const QSet<QString> &kept) {
        QStringList out;
        BadRow bad;
        for (const auto &e : writeEntries(3, joint, templateParams, kept, &bad))
            out << QStringLiteral("%1 %2 %3").arg(e.servoNum, e.key).arg(e.value);
        EXPECT_EQ(bad.kind, BadRow::None);
        return out;
    };
    EXPECT_EQ(written({"addr200C08"}), (QStringList{"J3 addr200C06 1234", "J3 addr200C09 290", "J3 addr200C06 150"}));
    const QStringList all = {"J3 addr200C06 1234", "J3 addr200C09 290", "J3 addr200C08 9", "J3 addr200C06 150"};
    EXPECT_EQ(written({}), all);
    EXPECT_EQ(written({"ADDR200C08", "addr200c08"}), all) << "kept keys compare exactly";

    // A joint file without its header gives nothing.
    BadRow bad;
    QList<QStringList> badHeader = joint;
    badHeader[1] = fields("paraindstr,ParaMapIndStr,ParaName,ParaValue,ReadOnly");
    EXPECT_TRUE(writeEntries(1, badHeader, templateParams, {}, &bad).isEmpty());
    badHeader[1] = fields("ParaIndStr,ParaMapIndStr,ParaName,ParaValue");
    EXPECT_TRUE(writeEntries(1, badHeader, templateParams, {}, &bad).isEmpty());
    EXPECT_EQ(bad.kind, BadRow::None);

    // A row to write whose value is bad gives no entry at all and names its parameter: a value
    // cell that gives no number (it is not written as 0), a value outside the template's limits
    // (in the units of the value) or with more decimals than the bits give (also where the
    // template gives no limits). The limits themselves pass; a row that is not written is not
    // judged.
    const BadRow::Kind none = BadRow::None, noValue = BadRow::NoValue, unwritable = BadRow::Unwritable;
    const struct {
        const char *line;
        BadRow::Kind kind;
    } cases[] = {{"H0C.05,m,a,99.01,FALSE", unwritable}, {"H0C.08,m,d,-0.5,FALSE", unwritable},
                 {"H0C.08,m,d,65535.001,FALSE", unwritable}, {"H0C.05,m,a,12.345,FALSE", unwritable},
                 {"H0C.07,m,c,2.5,FALSE", unwritable},   {"H0C.05,m,a,,FALSE", noValue},
                 {"H0C.05,m,a, :remark,FALSE", noValue}, {"H0C.08,m,d,abc,FALSE", noValue},
                 {"H0C.07,m,c,inf,FALSE", noValue},      {"H0C.05,m,a,-20,FALSE", none},
                 {"H0C.05,m,a,99:remark,FALSE", none},   {"H0C.08,m,d,65535,FALSE", none},
                 {"H0C.07,m,c,100000,FALSE", none},      {"H0C.06,m,b,100000,FALSE", none},
                 {"H0C.08,m,d,100000,TRUE", none},       {"H0C.06,m,b,,FALSE", none},
                 {"H0C.08,m,d,,TRUE", none}};
    for (const auto &c : cases) {
        QList<QStringList> rows = joint;
        rows.insert(3, fields(c.line));
        bad = BadRow();
        const auto entries = writeEntries(2, rows, templateParams, {}, &bad);
        EXPECT_EQ(bad.kind, c.kind) << c.line;
        EXPECT_EQ(bad.paramIndex, c.kind == none ? QString() : QString::fromLatin1(c.line).section(',', 0, 0)) << c.line;
        EXPECT_EQ(entries.isEmpty(), c.kind != none) << c.line;
    }
    // A kept row is not judged either.
    QList<QStringList> keptEmpty = joint;
    keptEmpty.insert(3, fields("H0C.07,m,c,,FALSE"));
    bad = BadRow();
    EXPECT_EQ(writeEntries(2, keptEmpty, templateParams, {"addr200C08"}, &bad).size(), 3);
    EXPECT_EQ(bad.kind, BadRow::None);
}

} // namespace
