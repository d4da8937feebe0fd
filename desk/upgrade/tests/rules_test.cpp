// The decisions of the update material as tables: package versions by cabinet, controller and
// installed servo version; which families and packages the catalogue offers; names that may
// become paths; the start-up download checks; progress scaling.
#include "CatalogueMenu.h"
#include "DeskTestSupport.h"
#include "DownloadProgress.h"
#include "PackageStore.h"
#include "PackageVersions.h"
#include "StartupMaterial.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>

// Checks the update decisions as tables of inputs and expected results: package versions, what the
// catalogue offers, names usable in paths, the start-up files, and download progress. The version
// tests share one set of ini values; helpers change single keys or facts, and packageVersions
// turns them into a record and the display texts, which are checked separately. The start-up tests
// write small files into a temporary folder and pass their paths to the checks. The pacing test at
// the end depends on real time and on the event loop, and its feed and restart calls build on one
// another in order. This stream operator lets failure messages print a QString as readable text.
inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << s.toStdString(); }

namespace {

const QHash<QString, QString> kVersionGroup = {
    {"mainControl", "4.5.3.0"},  {"safeIO", "1.1.0.0"},       {"terminalIO", "2.1.0.0"},    {"uniIO", "3.1.0.0"},
    {"TarnBOX", "4.1.0.0"},      {"feedback", "5.1.0.0"},     {"boost", "6.1.0.0"},         {"servoV3", "3.3.0.0"},
    {"servoV4", "4.4.0.0"},      {"SVXServo", "7.1.0.0"},     {"SVXTerminal", "7.2.0.0"},   {"RXServo", "8.1.0.0"},
    {"RXTerminal", "8.2.0.0"},   {"Halm20Terminal", "9.2.0.0"}, {"JetD6ServoV3", "10.3.0.0"}, {"JetD6ServoV2", "10.2.0.0"},
    {"JetD6Terminal", "10.9.0.0"}};

// Sets the terminal to a complete version, because an incomplete one such as "0." holds the
// upgrade back and would blur tests about other facts. Fields not set here keep the defaults of
// PackageFacts.
PackageFacts facts(const QString &cabinet, const QString &controller, const QString &servo1, int axes = 6,
                   const QString &family = QStringLiteral("4.5"))
{
    PackageFacts f;
    f.cabinet = cabinet;
    f.controller = controller;
    f.current.servo1 = servo1;
    f.current.terminal = QStringLiteral("2.0.0.0");
    f.axisCount = axes;
    f.family = family;
    return f;
}

// Builds the ini groups from kVersionGroup with some keys changed. A null QString removes the key,
// while an empty but non-null one keeps the key with an empty value, so a case can tell a missing
// entry from a blank one.
PackageStore::IniGroups groupsWith(const QHash<QString, QString> &changes)
{
    QHash<QString, QString> version = kVersionGroup;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isNull())
            version.remove(it.key());
        else
            version.insert(it.key(), it.value());
    }
    // The second group is there to show that an unrelated section beside "version" does not
    // disturb the reading.
    return {{QStringLiteral("version"), version}, {QStringLiteral("other"), {{"x", "y"}}}};
}

TEST(PackageVersionRules, BuiltInReadingByCabinetControllerAndServo)
{
    struct Case {
        const char *cabinet, *controller, *servo1;
        QHash<QString, QString> ini;
        const char *servo, *terminal, *unio;
    } cases[] = {
        {"Tarn162", "Halm5", "3.1.0.0", {}, "3.3.0.0", "2.1.0.0", "3.1.0.0"},
        {"Tarn162", "Halm5", "4.0.2.0", {}, "4.4.0.0", "2.1.0.0", "3.1.0.0"},
        {"Tarn162", "Halm5", "7.0.1.9", {}, "", "2.1.0.0", "3.1.0.0"},
        {"Tarn162", "Halm5", "", {}, "", "2.1.0.0", "3.1.0.0"},
        {"TarnBOX", "Sela10", "2.2.0.0", {}, "7.1.0.0", "7.2.0.0", "4.1.0.0"},
        {"TarnBOX", "Halm5", "4.0.0.0", {}, "8.1.0.0", "8.2.0.0", "4.1.0.0"},
        {"TarnBOX", "Velo3", "4.0.0.0", {}, "4.4.0.0", "2.1.0.0", "4.1.0.0"},
        {"Tarn262", "Halm12A", "4.0.0.0", {}, "8.1.0.0", "8.2.0.0", "3.1.0.0"},
        {"Tarn263", "Halm20A", "4.0.0.0", {}, "8.1.0.0", "9.2.0.0", "3.1.0.0"},
        {"Tarn262", "Halm20A", "4.0.0.0", {{"Halm20Terminal", ""}}, "8.1.0.0", "8.2.0.0", "3.1.0.0"},
        {"Tarn162", "Halm20A", "4.0.0.0", {{"Halm20Terminal", QString()}}, "4.4.0.0", "8.2.0.0", "3.1.0.0"},
        {"Orvik Jet6", "Orvik Jet6", "3.0.3.3", {}, "10.3.0.0", "10.9.0.0", "3.1.0.0"},
        {"Orvik Jet6", "Orvik Jet6", "2.0.0.1", {}, "10.2.0.0", "10.9.0.0", "3.1.0.0"},
        {"Orvik Jet6", "Orvik Jet6", "4.1.0.0", {}, "4.4.0.0", "10.9.0.0", "3.1.0.0"},
        {"Orvik Jet6", "Orvik Jet6", "", {}, "", "2.1.0.0", "3.1.0.0"},
        {"Tarn162", "Halm5", "4.0.2.0", {{"servoV4", QString()}, {"terminalIO", QString()}}, "", "", "3.1.0.0"},
    };
    for (const Case &c : cases) {
        const QString label = QStringLiteral("%1/%2/%3").arg(c.cabinet, c.controller, c.servo1);
        // The empty second argument means there is no script answer, so the built-in rules for
        // cabinet, controller and servo decide.
        const PackageVersionView v = packageVersions(groupsWith(c.ini), {}, facts(c.cabinet, c.controller, c.servo1));
        EXPECT_EQ(v.record.servo1, QString::fromUtf8(c.servo)) << label;
        // With the default six axes the servo version is repeated up to servo6, and servo7 has to
        // stay empty.
        EXPECT_EQ(v.record.servo6, QString::fromUtf8(c.servo)) << label;
        EXPECT_TRUE(v.record.servo7.isEmpty()) << label;
        EXPECT_EQ(v.record.terminal, QString::fromUtf8(c.terminal)) << label;
        EXPECT_EQ(v.record.unio, QString::fromUtf8(c.unio)) << label;
        EXPECT_EQ(v.record.control, QStringLiteral("4.5.3.0")) << label;
        EXPECT_EQ(v.record.safeio, QStringLiteral("1.1.0.0")) << label;
        EXPECT_EQ(v.record.boost, QStringLiteral("6.1.0.0")) << label;
        EXPECT_TRUE(v.record.feedback.isEmpty() && v.record.algs.isEmpty() && v.record.system.isEmpty()) << label;
        // The record keeps an empty string for a missing version, while the display texts show "-"
        // in its place.
        const QString joint = *c.servo ? QString::fromUtf8(c.servo) : QStringLiteral("-");
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(v.joints[j], joint) << label << " J" << j + 1;
        EXPECT_EQ(v.joints[6], QStringLiteral("-")) << label;
        EXPECT_EQ(v.terminal, *c.terminal ? QString::fromUtf8(c.terminal) : QStringLiteral("-")) << label;
        // Labels show the values as read: the IO firmware label the TarnBOX key, the universal
        // IO label the uniIO key even where the record takes the TarnBOX value.
        EXPECT_EQ(v.ioFirmware, QStringLiteral("4.1.0.0")) << label;
        EXPECT_EQ(v.unIO, QStringLiteral("3.1.0.0")) << label;
        EXPECT_EQ(v.feedback, QStringLiteral("5.1.0.0")) << label;
        EXPECT_EQ(v.mainControl, QStringLiteral("4.5.3.0")) << label;
        // Holds for the rows with an empty servo1 too: an absent servo version does not block the
        // upgrade, unlike the partial "0.".
        EXPECT_TRUE(v.upgradeEnabled) << label;
    }
}

TEST(PackageVersionRules, SevenAxesAndTheMissingFile)
{
    // Same facts as the Tarn262/Halm12A row of the table above but with seven axes, so the RXServo
    // version now also reaches servo7 and the seventh joint.
    const PackageVersionView seven = packageVersions(groupsWith({}), {}, facts("Tarn262", "Halm12A", "4.0.0.0", 7));
    EXPECT_EQ(seven.record.servo7, QStringLiteral("8.1.0.0"));
    EXPECT_EQ(seven.joints[6], QStringLiteral("8.1.0.0"));

    // No groups at all stands for a package whose ini could not be read. Even with seven axes and
    // a known servo1, the record stays empty and the texts fall back to "-".
    const PackageVersionView none = packageVersions({}, {}, facts("Tarn162", "Halm5", "4.0.0.0", 7));
    EXPECT_TRUE(none.record.control.isEmpty() && none.record.servo1.isEmpty() && none.record.servo7.isEmpty());
    for (const QString &text : {none.mainControl, none.ioFirmware, none.feedback, none.boost, none.safeIO, none.unIO,
                                none.terminal, none.joints[0], none.joints[6]})
        EXPECT_EQ(text, QStringLiteral("-"));
    EXPECT_TRUE(none.upgradeEnabled) << "a catalogue package without main-control version is not held back";
}

TEST(PackageVersionRules, TheScriptsAnswerSkipsTheCabinetRulesOnly)
{
    // One letter per key makes the source of each result visible, and none of them can be mistaken
    // for a version from the ini groups.
    const QHash<QString, QString> answer = {{"control", "C"},   {"safeio", "S"},   {"terminal", "T"}, {"unio", "U"},
                                            {"tarnboxio", "X"}, {"feedback", "F"}, {"boost", "B"},    {"servo", "V"}};
    const PackageVersionView box = packageVersions(groupsWith({}), answer, facts("TarnBOX", "Halm5", "4.0.0.0"));
    EXPECT_EQ(box.record.servo1, QStringLiteral("V"));
    EXPECT_EQ(box.record.terminal, QStringLiteral("T"));
    EXPECT_EQ(box.record.unio, QStringLiteral("X"));
    EXPECT_EQ(box.unIO, QStringLiteral("U"));
    EXPECT_EQ(box.ioFirmware, QStringLiteral("X"));
    EXPECT_EQ(box.feedback, QStringLiteral("F"));

    // A script answer does not lift the hold: the incomplete servo1 still disables the upgrade.
    PackageFacts held = facts("Tarn162", "Halm5", "0.");
    EXPECT_FALSE(packageVersions(groupsWith({}), answer, held).upgradeEnabled);
    // An answer with a single key and no ini groups: the servo is used, and the control version
    // stays empty without causing a failure.
    const PackageVersionView partial = packageVersions({}, QHash<QString, QString>{{"servo", "V"}}, facts("Tarn162", "Halm5", "4"));
    EXPECT_EQ(partial.record.control, QString());
    EXPECT_EQ(partial.joints[0], QStringLiteral("V"));
}

TEST(PackageVersionRules, IncompleteControllerVersionsHoldTheUpgradeBack)
{
    const QString unknown = QStringLiteral("0.0.0.0");
    // Each row changes one fact or ini key, starting from facts that allow the upgrade. The same
    // unknown unio is tolerated on Tarn162 but blocks on Tarn262, and a missing mainControl blocks
    // the "temporary" family but not the default 4.5.
    struct Case {
        const char *cabinet;
        std::function<void(PackageFacts &)> change;
        QHash<QString, QString> ini;
        bool enabled;
        const char *what;
    } cases[] = {
        {"Tarn162", [](PackageFacts &f) { f.current.servo1 = "0."; }, {}, false, "servo1 0."},
        {"Tarn162", [](PackageFacts &f) { f.current.terminal = "0."; }, {}, false, "terminal 0."},
        {"Tarn162", [&](PackageFacts &f) { f.current.unio = unknown; }, {}, true, "unio unknown on Tarn162"},
        {"Tarn262", [&](PackageFacts &f) { f.current.unio = unknown; }, {}, false, "unio unknown on Tarn262"},
        {"Orvik Jet6", [&](PackageFacts &f) { f.current.terminal = unknown; }, {}, false, "terminal unknown on Jet6"},
        {"Orvik Jet6", [&](PackageFacts &f) { f.current.safeio = unknown; }, {}, true, "safeio unknown on Jet6"},
        {"Tarn263", [&](PackageFacts &f) { f.current.feedback = unknown; }, {}, false, "feedback unknown on Tarn263"},
        {"Tarn162", [](PackageFacts &f) { f.family = "temporary"; }, {{"mainControl", QString()}}, false, "import without control"},
        {"Tarn162", [](PackageFacts &) {}, {{"mainControl", QString()}}, true, "catalogue package without control"},
    };
    for (const Case &c : cases) {
        // Fresh facts for each row, so that one row's change cannot carry over into the next.
        PackageFacts f = facts(c.cabinet, "Halm5", "4.0.0.0");
        c.change(f);
        EXPECT_EQ(packageVersions(groupsWith(c.ini), {}, f).upgradeEnabled, c.enabled) << c.what;
    }
}

TEST(CatalogueRulesTable, FamiliesByCabinet)
{
    // Families 3.5 and 4.5 exclude each other by cabinet: Tarn162 and TarnBOX show 3.5, Tarn262
    // shows 4.5. An empty cabinet gives the same results as Tarn262, and 5.0 is shown on both
    // cabinets tried.
    struct Case {
        const char *family, *cabinet;
        bool shown;
    } cases[] = {
        {"3.5", "Tarn162", true},  {"4.5", "Tarn162", false}, {"4.5", "TarnBOX", false}, {"3.5", "TarnBOX", true},
        {"3.5", "Tarn262", false}, {"4.5", "Tarn262", true},  {"3.5", "", false},        {"4.5", "", true},
        {"5.0", "Tarn162", true},  {"5.0", "Orvik Jet6", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CatalogueRules::showFamily(c.family, c.cabinet), c.shown) << c.family << " on " << c.cabinet;
}

TEST(CatalogueRulesTable, PackagesByControllerCabinetAndServo)
{
    struct Case {
        const char *package, *cabinet, *controller, *servo1;
        bool shown;
    } cases[] = {
        {"HalmA4.5.3.0", "Tarn162", "Halm5", "7.0.1.9", true},
        {"HalmA4.5.3.0", "Tarn162", "Halm5", "4.1.3.3", false},
        {"HalmA4.5.3.0", "Tarn162", "Halm5", "", false},
        {"HalmA4.5.3.0", "Tarn262", "Halm12A", "", true},
        {"Halm4.5.2.0", "Tarn162", "Halm12A", "7.0.1.9", true},
        {"Halm4.5.2.0", "Tarn162", "Halm12", "7.0.1.9", false},
        {"Halm4.5.2.0", "Tarn162", "Halm12A", "4.1.3.3", false},
        {"Sela10V3.5.8.1", "TarnBOX", "SELA10", "2.2.1.0", false},
        {"Sela10V3.5.9.0", "TarnBOX", "SELA10", "2.2.1.0", true},
        {"Halm3.5.8.1", "TarnBOX", "Sela10", "3.0.0.0", false},
        {"sela10v3.5.8.1", "TarnBOX", "Sela10", "3.0.0.0", true},
        {"sela10v4.0", "Tarn162", "Halm5", "4.1.3.3", false},
        {"Halm4.0", "Tarn262", "Halm12A", "4.1.3.3", false},
        {"HalmA4.0", "Tarn263", "Halm20A", "4.1.3.3", true},
        {"JetD6_4.0", "Orvik Jet6", "Orvik Jet6", "3.0.3.3", true},
        {"Halm4.0", "Orvik Jet6", "Orvik Jet6", "3.0.3.3", false},
        {"HalmA4.0", "Tarn162", "Halm5", "4.1.3.3", false},
        {"JetD6_4.0", "TarnBOX", "Halm5", "4.1.3.3", false},
        {"Halm4.0", "Tarn162", "Halm5", "4.1.3.3", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CatalogueRules::showPackage(c.package, c.cabinet, c.controller, c.servo1), c.shown)
            << c.package << " " << c.cabinet << " " << c.controller << " " << c.servo1;

    EXPECT_TRUE(CatalogueRules::showImported("Halm4.0", "Tarn162"));
    EXPECT_FALSE(CatalogueRules::showImported("HalmA4.5.3.0", "Tarn162")) << "only the cabinet rules for imports";
    EXPECT_TRUE(CatalogueRules::showImported("HalmA4.0", "Tarn262"));
    EXPECT_FALSE(CatalogueRules::showImported("Halm4.0", "Orvik Jet6"));
}

TEST(CatalogueRulesTable, NamesThatMayBecomePaths)
{
    // Single dots, digits, letters, underscore and hyphen are accepted, as version numbers and
    // package names need them.
    for (const char *good : {"4.5.3.0", "Halm_A-1.2", "temporary", "a.b", "x"})
        EXPECT_TRUE(PackageStore::isCatalogueName(QString::fromUtf8(good))) << good;
    // Refused are names that could leave the folder or split a path ("..", "../x", both slashes, a
    // colon), and also blanks, line breaks, percent signs and non-ASCII letters. "a..b" fails
    // although "a.b" passes, so two dots in a row are refused even inside a name.
    for (const char *bad : {"", ".", "..", "a..b", "../x", "a/b", "a\\b", "a b", "中文", "%2e%2e", "a:b", "a\nb"})
        EXPECT_FALSE(PackageStore::isCatalogueName(QString::fromUtf8(bad))) << bad;
}

// The argument tells whether a servo check is running; the gate returns true when the menu may go
// on.
TEST(CatalogueRulesTable, TheGateRefusesDuringAServoCheck)
{
    EXPECT_TRUE(CatalogueMenu::gate(false));
    EXPECT_FALSE(CatalogueMenu::gate(true));
}

// Gives each test a temporary folder of its own, which QTemporaryDir removes together with the
// fixture, so files of one test cannot reach another.
class StartupChecks : public ::testing::Test {
protected:
    // Writes the content under the given name in the temporary folder and returns the full path,
    // so a check can be called with the result directly.
    QString file(const QByteArray &name, const QByteArray &content)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        DeskTest::writeFile(path, content);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(StartupChecks, ClientVersionsCompareAsTexts)
{
    // The parts of a version count as numbers: 1.10.2 is newer than 1.9.9, although a comparison
    // character by character would say the opposite. An empty version on either side gives no
    // notice.
    struct Case {
        const char *installed, *offered;
        bool newer;
    } cases[] = {
        {"1.2.3", "1.2.4", true}, {"1.2.3", "1.2.3", false}, {"1.2.4", "1.2.3", false}, {"1.9.9", "1.10.2", true},
        {"1.10.2", "1.9.9", false}, {"", "1.2.4", false},    {"1.2.3", "", false},      {"2", "1.9.9", false},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A file name per case: settings of one path are cached by the process.
        const QByteArray tag = QByteArray::number(++n);
        const QString installed = file("installed" + tag + ".ini", QByteArray("[software]\nversion=") + c.installed + "\n");
        const QString offered = file("offered" + tag + ".ini",
                                     QByteArray("[software]\nversion=") + c.offered + "\nurl=http://example.invalid/desk\n");
        const StartupMaterial::ClientNotice notice = StartupMaterial::checkClientVersion(installed, offered);
        EXPECT_EQ(notice.newer, c.newer) << c.installed << " / " << c.offered;
        // The address is filled in for rows without a newer version as well, so callers must go by
        // the newer flag and not by whether a url is present.
        EXPECT_EQ(notice.url, QStringLiteral("http://example.invalid/desk"));
    }
    // Without an installed file there is nothing to compare with, so even version 9 gives no
    // notice.
    EXPECT_FALSE(StartupMaterial::checkClientVersion(dir.filePath("none.ini"), file("o.ini", "[software]\nversion=9\n")).newer);
}

TEST_F(StartupChecks, ConfigurationEntriesWorthFetching)
{
    const auto bean = [](int version, const char *md5, const char *url) {
        UpdateConfigBean b;
        b.version = version;
        b.filemd5 = QString::fromLatin1(md5);
        b.url = QString::fromLatin1(url);
        return b;
    };
    // The installed entry has version 5, so a remote entry needs at least 6. The rows with version
    // 6 then drop the digest or the address, or break the address with an unclosed bracket, and
    // each of these defects alone prevents the fetch.
    const UpdateConfigBean local = bean(5, "0123456789abcdef0123456789abcdef", "http://h/a.lua");
    struct Case {
        UpdateConfigBean remote;
        bool fetch;
        const char *what;
    } cases[] = {
        {bean(5, "aa", "http://h/a.lua"), false, "same version"},
        {bean(4, "aa", "http://h/a.lua"), false, "older"},
        {bean(6, "", "http://h/a.lua"), false, "no MD5"},
        {bean(6, "aa", ""), false, "no address"},
        {bean(6, "aa", "http://[h/a.lua"), false, "invalid address"},
        {bean(6, "aa", "http://h/a.lua"), true, "newer"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StartupMaterial::isNewerEntry(local, c.remote), c.fetch) << c.what;
}

TEST_F(StartupChecks, DigestsAndCataloguesAreCheckedBeforeUse)
{
    const QString body = file("script.lua", "return 1\n");
    const QString other = QStringLiteral("3f5cd3fb3ac7e3e2a9e1a6b0aa8f8fc0");
    // Computed from the same bytes as the file, in the lower-case hex that toHex produces.
    const QString actual = QString::fromLatin1(QCryptographicHash::hash("return 1\n", QCryptographicHash::Md5).toHex());
    EXPECT_TRUE(StartupMaterial::md5Matches(body, actual));
    // The comparison is case-sensitive: the correct digest in upper case is refused.
    EXPECT_FALSE(StartupMaterial::md5Matches(body, actual.toUpper()));
    EXPECT_FALSE(StartupMaterial::md5Matches(body, other));
    // An unreadable file must not match even an empty expected digest; otherwise a failed download
    // with no digest would pass as verified.
    EXPECT_FALSE(StartupMaterial::md5Matches(dir.filePath("missing"), QString()));

    // A usable catalogue needs an entry inside a section. An empty file, an HTML error page
    // delivered in place of the ini, and a key without a section are all refused.
    EXPECT_TRUE(StartupMaterial::isUsableCatalogue(file("a.ini", "[4.5]\nHalm4.5.3.0=1\n")));
    EXPECT_FALSE(StartupMaterial::isUsableCatalogue(file("b.ini", "")));
    EXPECT_FALSE(StartupMaterial::isUsableCatalogue(file("c.ini", "<html><body>proxy error</body></html>\n")));
    EXPECT_FALSE(StartupMaterial::isUsableCatalogue(file("d.ini", "a=1\n")));
}

TEST(ProgressFeed, LargeCountsAreScaledIntoTheBar)
{
    // The bar works with int, so totals above INT_MAX are scaled down together with the count. For
    // 3<<30 of 4<<30 the total is 2^32; dividing by 4 gives 2^30, which fits, and the count
    // becomes 3<<28. INT_MAX itself stays unscaled. A count above its total is capped (200 of 100
    // gives 100), and an unknown total of -1 gives range 0, which QProgressBar draws as a busy
    // indicator.
    struct Case {
        qint64 done, total;
        int value, range;
    } cases[] = {
        {0, -1, 0, 0},
        {50, 100, 50, 100},
        {200, 100, 100, 100},
        {qint64(INT_MAX), qint64(INT_MAX), INT_MAX, INT_MAX},
        {3LL << 30, 4LL << 30, 3 << 28, 1 << 30},
        {5LL << 32, 10LL << 32, 5 << 27, 10 << 27},
    };
    for (const Case &c : cases) {
        const ScaledProgress s = scaleProgress(c.done, c.total);
        EXPECT_EQ(s.value, c.value) << c.done << "/" << c.total;
        EXPECT_EQ(s.range, c.range) << c.done << "/" << c.total;
    }
}

TEST(ProgressFeed, TheDialogHearsAtMostOnceASecondAndTheLatestInTheEnd)
{
    QObject owner;
    ProgressPacer *pacer = ProgressPacer::of(&owner);
    // Asking again for the same owner returns the same pacer, so callers share its timing and any
    // value held back.
    EXPECT_EQ(ProgressPacer::of(&owner), pacer);
    QList<qint64> shown;
    // Records what the dialog would be shown; the total is ignored.
    const auto show = [&shown](qint64 done, qint64) { shown << done; };
    QElapsedTimer clock;
    // Started before the first feed, so the elapsed time checked below cannot come out shorter
    // than the real gap between the two updates.
    clock.start();
    pacer->restart();
    pacer->feed(1, 100, show);
    pacer->feed(2, 100, show);
    pacer->feed(3, 100, show);
    // The first value passes at once; 2 and 3 fall inside the interval and are held back, with 3
    // replacing 2.
    EXPECT_EQ(shown, QList<qint64>{1});
    // A stalled transfer: the newest value held back is shown once its second is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 2; }, 5000));
    EXPECT_GE(clock.elapsed(), ProgressPacer::kIntervalMs);
    EXPECT_EQ(shown.last(), 3);
    // Reaching the total skips the wait, although 3 was shown just before; otherwise the bar could
    // stop short of its end.
    pacer->feed(100, 100, show);
    EXPECT_EQ(shown.last(), 100) << "the last update at once";
    // 50 arrives right after 100 was shown, so it is held back, and the restart has to discard it.
    pacer->feed(50, 200, show);
    pacer->restart();
    // qWait keeps the event loop running for longer than the interval, so a value still pending
    // would appear in this time.
    QTest::qWait(1100);
    EXPECT_EQ(shown.last(), 100) << "nothing of the previous download after a restart";
    pacer->feed(4, 200, show);
    EXPECT_EQ(shown.last(), 4);
}

} // namespace
