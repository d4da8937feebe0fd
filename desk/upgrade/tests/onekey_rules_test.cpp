// The one-key upgrade's decisions as tables: the built-in start rules, the completeness of the
// reported versions, which package files are staged per cabinet, the control-software and
// kernel lists, the start request, the controller folders and how a status reply becomes rows.
#include "CommonData.h"
#include "OneKeyBoards.h"
#include "OneKeyRules.h"
#include "material.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>

// Pins the one-key upgrade's rules as input and expected-output tables. Small builders fill in the
// facts about a robot, the rule functions turn them into verdicts, file lists, shell commands or
// request fields, and the tables compare the result with fixed values. Staging is checked from two
// sides: which files the rules pick from a folder, and whether a picked set serves the images a
// robot needs. The status tests fold firmware and XML codes into rows and also store them unfolded
// in CommonData, which is shared static state and so is reset first. This stream operator stands
// outside the namespaces so that argument lookup finds it for QString and failures print readable
// text.
inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << s.toStdString(); }

namespace {

using namespace OneKeyRules;

// The expected texts are spelled out here instead of being read from the rules, so a changed
// wording of a refusal fails a row. They are compared after decoding as UTF-8, which means this
// source has to stay UTF-8 too.
const char kBelow3524[] = "V3.5.2.4以下不允许升级";
const char kProblem[] = "当前升级版本有问题";

Facts facts(const QString &cabinet, const QString &controller, const QString &control, const QString &packageControl,
            const QString &servo1 = QStringLiteral("4.1.0.0"))
{
    Facts f;
    f.cabinet = cabinet;
    f.controller = controller;
    f.current.control = control;
    f.current.servo1 = servo1;
    f.package.control = packageControl;
    return f;
}

TEST(OneKeyStart, BuiltinRulesInTheirOrder)
{
    struct Case {
        const char *what;
        Facts facts;
        bool imported;
        QString j1Label;
        Verdict verdict;
        const char *message;
    } cases[] = {
        {"a Sela controller skips every rule", facts("Tarn162", "sela10v", "3.5.1.0", "V4.5.0.0", "3.1.0.0"), true, "2-x",
         Verdict::Go, nullptr},
        {"3.5.2.3 is too old", facts("Tarn162", "Halm5", "3.5.2.3", "V3.5.6.0"), false, "", Verdict::Refuse, kBelow3524},
        {"a V and a suffix are cut", facts("Tarn162", "Halm5", "V3.5.1.0-x", "V3.5.6.0"), false, "", Verdict::Refuse, kBelow3524},
        {"missing parts count 0", facts("Tarn162", "Halm5", "3.5", "V3.5.6.0"), false, "", Verdict::Refuse, kBelow3524},
        {"3.5.2.4 passes, below 3.5.3.0 asks about the skin", facts("Tarn162", "Halm5", "3.5.2.4", "V3.5.6.0"), false, "",
         Verdict::SkinPrompt, nullptr},
        {"3.5.2.9 asks about the skin", facts("Tarn162", "Halm5", "3.5.2.9", "V3.5.6.0"), false, "", Verdict::SkinPrompt, nullptr},
        {"3.5.3.0 passes", facts("Tarn162", "Halm5", "3.5.3.0", "V3.5.6.0"), false, "", Verdict::Go, nullptr},
        {"import below 4.4.0.0", facts("Tarn262", "Halm5", "4.5.0.0", "V4.3.9.9"), true, "", Verdict::Refuse,
         "机器人维护工具仅支持升级/回退至控制器版本4.4.0.0及以上"},
        {"import shorter than 7", facts("Tarn262", "Halm5", "4.5.0.0", "V4.4"), true, "", Verdict::Refuse, kProblem},
        {"import of three parts", facts("Tarn262", "Halm5", "4.5.0.0", "V4.4.0a"), true, "", Verdict::Refuse, kProblem},
        {"catalogue package never under the import rule", facts("Tarn262", "Halm5", "4.5.0.0", "V4.3.9.9"), false, "",
         Verdict::Go, nullptr},
        {"import below 3.5.4.0 on a first-generation cabinet", facts("Tarn162", "Halm5", "3.5.6.0", "V3.5.3.9"), true, "",
         Verdict::Refuse, "机器人维护工具仅支持升级/回退至控制器版本3.5.4.0及以上"},
        {"Tarn263 counts as Tarn26", facts("Tarn263", "Halm5", "4.5.0.0", "V3.5.6.0"), false, "", Verdict::Refuse,
         "二代控制柜不允许回退V3"},
        {"servo 3.1 has no one-key upgrade", facts("Tarn162", "Halm5", "3.5.6.0", "V3.5.8.0", "3.1.2.0"), false, "",
         Verdict::Refuse, "该控制柜版本不支持一键升级请联系技术支持"},
        {"first generation not to 4", facts("TarnBOX", "Halm5", "3.5.6.0", "4.4.0.0"), false, "", Verdict::Refuse,
         "一代柜不允许升级V4"},
        {"V4 not back to V3", facts("Tarn162", "Halm5", "V4.5.0.0", "V3.5.6.0"), false, "", Verdict::Refuse, "V4禁止回退至V3"},
        {"V3 not up to V4", facts("Tarn162", "Halm5", "3.5.6.0", "V4.5.0.0"), false, "", Verdict::Refuse, "禁止V3升级至V4"},
        {"Orvik Jet6 servo 2 to a dashed version", facts("Orvik Jet6", "JetD6", "4.5.0.0", "V4.5.1.0", "2.1.0.0"), false,
         "2.2.0.0-b", Verdict::Refuse, "该伺服版本禁止升级，请联系FAE"},
        {"Orvik Jet6 servo 2 to a plain version", facts("Orvik Jet6", "JetD6", "4.5.0.0", "V4.5.1.0", "2.1.0.0"), false,
         "2.2.0.0", Verdict::Go, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Eligibility e = builtinEligibility(c.facts, c.imported, c.j1Label);
        EXPECT_EQ(e.verdict, c.verdict);
        // Comparing the raw pointers would test addresses, not text, and fromUtf8 turns both into
        // values. Null is mapped to an empty string on both sides, so a null and an empty message
        // count as equal here.
        EXPECT_EQ(QString::fromUtf8(e.message ? e.message : ""), QString::fromUtf8(c.message ? c.message : ""));
    }
    EXPECT_STREQ(defaultRefusal(), kBelow3524);
}

TEST(OneKeyStart, EveryReportedVersionMustBeKnown)
{
    // The loop below fills eleven fields through pointers and leaves servo7 empty. That one gap
    // makes the same record complete for six axes and incomplete for seven.
    VelmoType::SettingsVersion v;
    for (QString *s : {&v.safeio, &v.feedback, &v.control, &v.unio, &v.servo1, &v.servo2, &v.servo3, &v.servo4, &v.servo5,
                       &v.servo6, &v.terminal})
        *s = QStringLiteral("1.0.0.0");
    EXPECT_TRUE(currentVersionsComplete(v, "Tarn162", 6));
    EXPECT_FALSE(currentVersionsComplete(v, "Tarn162", 7)) << "J7 is asked on a 7-axis arm";
    VelmoType::SettingsVersion noSafety = v;
    noSafety.safeio.clear();
    // A version can be unknown in two ways, as an empty text or as the bare "0."; this record
    // holds one of each. Both fields are ignored for a TarnBOX, so the same record passes there.
    noSafety.feedback = QStringLiteral("0.");
    EXPECT_FALSE(currentVersionsComplete(noSafety, "Tarn162", 6));
    EXPECT_TRUE(currentVersionsComplete(noSafety, "TarnBOX", 6)) << "no safety or feedback board";
    // Starts again from the full record so that the terminal is the single field in doubt. The
    // text "0." counts as unknown, while "0.0" is accepted as a reported version, so the check
    // must not treat every zero version as missing.
    VelmoType::SettingsVersion zero = v;
    zero.terminal = QStringLiteral("0.");
    EXPECT_FALSE(currentVersionsComplete(zero, "Tarn162", 6));
    zero.terminal = QStringLiteral("0.0");
    EXPECT_TRUE(currentVersionsComplete(zero, "Tarn162", 6));
}

// ---------------------------------------------------------------- staging
StagingFacts staging(const QString &cabinet, const QString &controller, const QString &servo1, const QString &terminal,
                     const QString &j1Label)
{
    StagingFacts s;
    s.facts.cabinet = cabinet;
    s.facts.controller = controller;
    s.facts.current.servo1 = servo1;
    s.facts.current.terminal = terminal;
    s.currentJ1Label = j1Label;
    return s;
}

TEST(OneKeyStaging, FilesTakenByCabinet)
{
    struct Case {
        const char *what;
        StagingFacts facts;
        QStringList names;
        QStringList taken;
    } cases[] = {
        {"Tarn162 by the J1 label", staging("Tarn162", "Halm5", "3.5.0", "2.0.0.0", "3.5.0"),
         {"Halm_SafeIO_ST_FOE_v1.bin", "Halm_Servo_V3_FOE.bin", "Halm_Servo_V4_FOE.bin", "Halm_TerminalIO_ST_FOE.bin",
          "SVX_TerminalIO_RX_FOE.efw", "Halm_Servo_XML_3.0.0.bin", "Halm_Servo_XML_2.0.0.bin"},
         {"Halm_SafeIO_ST_FOE_v1.bin", "Halm_Servo_V3_FOE.bin", "Halm_TerminalIO_ST_FOE.bin", "Halm_Servo_XML_3.0.0.bin"}},
        {"Tarn162 servo 6 takes no 3.0.0 XML", staging("Tarn162", "Halm5", "6.1.0.0", "2.0.0.0", "6.1.0.0"),
         {"Halm_Servo_XML_3.0.0.bin", "Halm_Servo_RX_FOE.bin"}, {}},
        {"TarnBOX: servo firmware SVX in any case, XML upper case with V2",
         staging("TarnBOX", "Halm5", "5.0.0.0", "6.1.0.0", "5.0.0.0"),
         {"Svx_Servo_RX_FOE.bin", "SVX_Servo_XML_V2.bin", "Svx_Servo_XML_V2.bin", "SVX_TerminalIO_RX_FOE.efw",
          "TarnBOX_IO_FOE_v1.bin"},
         {"Svx_Servo_RX_FOE.bin", "SVX_Servo_XML_V2.bin", "SVX_TerminalIO_RX_FOE.efw", "TarnBOX_IO_FOE_v1.bin"}},
        {"TarnBOX terminal needs a terminal 6", staging("TarnBOX", "Halm5", "5.0.0.0", "2.0.0.0", "5.0.0.0"),
         {"SVX_TerminalIO_RX_FOE.efw"}, {}},
        {"Tarn262 takes the Tarn26 rows", staging("Tarn262", "Halm5", "6.1.0.0", "6.0.0.0", "6.1.0.0"),
         {"Halm_Servo_RX_FOE.bin", "Halm_Servo_ST_FOE.bin", "Halm_Servo_XML_V2.bin", "Halm_TerminalIO_RX_FOE.efw",
          "Halm20_TerminalIO_RX_FOE.efw", "Halm_TerminalIO_ST_FOE.bin"},
         {"Halm_Servo_RX_FOE.bin", "Halm_Servo_XML_V2.bin", "Halm_TerminalIO_RX_FOE.efw"}},
        {"Halm20A takes its own terminal only", staging("Tarn262", "Halm20A", "6.1.0.0", "6.0.0.0", "6.1.0.0"),
         {"Halm_TerminalIO_RX_FOE.efw", "Halm20_TerminalIO_RX_FOE.efw"}, {"Halm20_TerminalIO_RX_FOE.efw"}},
        {"Halm20A without its own terminal takes the plain one",
         staging("Tarn262", "Halm20A", "6.1.0.0", "6.0.0.0", "6.1.0.0"), {"Halm_TerminalIO_RX_FOE.efw"},
         {"Halm_TerminalIO_RX_FOE.efw"}},
        {"Orvik Jet6 servo 2", staging("Orvik Jet6", "JetD6", "2.1.0.0", "1.0.0.0", "2.1.0.0"),
         {"Tesk6_Servo_RX_FOE_V2.efw", "Tesk6_Servo_RX_FOE_V3.efw", "Tesk6_Servo_XML_V2.bin", "Tesk6_Servo_XML_V3.bin",
          "Tesk6_TerminalIO_RX_FOE.efw", "Halm_TerminalIO_RX_FOE.efw"},
         {"Tesk6_Servo_RX_FOE_V2.efw", "Tesk6_Servo_XML_V2.bin", "Tesk6_TerminalIO_RX_FOE.efw"}},
        {"a file two rules take is taken once, the same name twice too",
         staging("Tarn262", "Halm5", "6.1.0.0", "6.0.0.0", "4.1.0.0"),
         {"Halm_Servo_RX_V4_FOE.bin", "Halm_Servo_RX_V4_FOE.bin", ".", ".."}, {"Halm_Servo_RX_V4_FOE.bin"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The null hook means that no script answers, so the built-in rules alone decide these
        // rows.
        EXPECT_EQ(projectFiles(c.names, c.facts, nullptr), c.taken);
    }
}

TEST(OneKeyStaging, BoostImagesWhileTheBoostBoardIsShown)
{
    StagingFacts s = staging("Tarn262", "Halm5", "6.1.0.0", "6.0.0.0", "6.1.0.0");
    // With the boost board shown and the package at 1.2, the image named 1.1 is dropped and 1.2
    // stays. The XML file has no version in its name and is kept as well.
    s.facts.package.boost = QStringLiteral("1.2");
    const QStringList names{"PWM_Output_1.1.bin", "PWM_Output_1.2.bin", "PWM_Output_XML.xml"};
    s.boostShown = true;
    EXPECT_EQ(projectFiles(names, s, nullptr), (QStringList{"PWM_Output_1.2.bin", "PWM_Output_XML.xml"}));
    s.facts.package.boost.clear();
    EXPECT_EQ(projectFiles(names, s, nullptr), names) << "no package boost version: every image";
    s.boostShown = false;
    EXPECT_EQ(projectFiles(names, s, nullptr), names) << "another board's files";
}

TEST(OneKeyStaging, TheScriptDecidesTheFilesItAnswersFor)
{
    const StagingFacts s = staging("Tarn262", "Halm20A", "6.1.0.0", "6.0.0.0", "6.1.0.0");
    const QStringList names{"Halm_SafeIO_ST_FOE.bin", "Halm_TerminalIO_RX_FOE.efw", "Halm_Servo_V9_FOE.bin"};
    // The script has three answers: false drops the file, true takes it even when its name is
    // unknown to the rules, and an empty optional leaves the choice to the built-in rules. The
    // return type must be written out, because false and an empty brace list give the compiler no
    // common type to deduce.
    const auto hook = [](const QString &name) -> COptional<bool> {
        if (name.contains("SafeIO"))
            return false;
        if (name.contains("V9"))
            return true;
        if (name.contains("TerminalIO"))
            return false;
        return {};
    };
    // Turned down by the script, the plain terminal is not taken by the Halm20A fallback either.
    EXPECT_EQ(projectFiles(names, s, hook), QStringList{"Halm_Servo_V9_FOE.bin"});
}

// What the service looks for per robot: a complete package serves every image; without one file
// the first image it lacks is named, in the order the service would write them.
TEST(OneKeyStaging, EveryBoardOfTheRobotNeedsItsFiles)
{
    // One safety board XML serves together with two firmware files, for chips A and B. The
    // feedback board has firmware but no XML here, and the set still counts as complete.
    const QStringList halmV2{"Halm_TerminalIO_RX_XML_v1.bin", "Halm_Servo_RX_XML_V2_v1.bin", "HalmV2_SCB_ST_XML_v1.bin",
                             "HalmV2_UniIO_RX_XML_v1.bin",    "Halm_TerminalIO_RX_FOE_v6.2.efw", "Halm_Servo_RX_FOE_v6.2.bin",
                             "HalmV2_SCBA_ST_FOE_v2.1.bin",   "HalmV2_SCBB_ST_FOE_v2.1.bin",  "Halm_FeedBack_FOE_v2.1.bin",
                             "HalmV2_UniIO_RX_FOE_v2.1.bin"};
    const QStringList halmV1{"Halm_TerminalIO_ST_XML_v1.bin", "Halm_Servo_ST_XML_3.0.0_v1.bin", "Halm_SafeIO_ST_XML_v1.bin",
                             "Halm_UniIO_ST_XML_v1.bin",      "Halm_TerminalIO_ST_FOE_v2.0.1.bin", "Halm5_Servo_ST_FOE_V4_v4.1.3.3.bin",
                             "Halm_SafeIO_ST_FOE_v2.0.1.bin", "Halm_FeedBack_FOE_v2.0.1.bin",  "Halm_UniIO_ST_FOE_v2.0.1.bin"};
    // The terminal mixes families on this cabinet: its XML is an ST file while its firmware is an
    // RX file. Tidying the two names to match would change what the complete row proves.
    const QStringList tarnBox{"SVX_TerminalIO_ST_XML_v1.bin", "SVX_Halm_Servo_ST_XML_V2_v1.bin", "TarnBOX_IO_XML_v1.bin",
                              "SVX_TerminalIO_RX_FOE_v6.1.efw", "Halm5_Servo_ST_FOE_V4_v4.1.3.3.bin", "TarnBOX_IO_FOE_v3.2.bin"};
    const QStringList tesk6{"Tesk6_TerminalIO_RX_XML_v1.bin", "Tesk6_Servo_RX_XML_V2_v1.bin", "Tesk6_UniIO_RX_XML_v1.bin",
                            "Tesk6_TerminalIO_RX_FOE_v1.4.efw", "Tesk6_Servo_RX_FOE_V2_v2.2.efw", "Tesk6_UniIO_RX_FOE_v1.4.efw"};
    // Takes the list by value, so the complete sets stay whole for the other rows. A misspelt name
    // removes nothing; the row then finds no missing image and fails at the assertion, so a typo
    // can't pass unnoticed.
    const auto without = [](QStringList names, const char *name) {
        names.removeAll(QLatin1String(name));
        return names;
    };
    // The robot is given as controller, cabinet type and cabinet version, in that order. Both the
    // board and the kind of image are checked, because a servo lacking its XML and a servo lacking
    // its firmware are different gaps. The Halm10H row stages the complete V2 set and still lacks
    // a servo XML, so a full set for one arm need not serve another. The last row needs no images
    // at all, so an empty staging folder is complete.
    struct Case {
        const char *what;
        OneKeyBoards::Robot robot;
        QStringList staged;
        QString missingBoard;  // empty: every image served
        bool missingXml;
    } cases[] = {
        {"Halm V2, complete", {"Halm5", "big", "V2"}, halmV2, "", false},
        {"Halm V2 without its servo firmware", {"Halm5", "big", "V2"}, without(halmV2, "Halm_Servo_RX_FOE_v6.2.bin"), "servo", false},
        {"Halm V2 without the universal IO image", {"Halm12A", "big", "V2"}, without(halmV2, "HalmV2_UniIO_RX_XML_v1.bin"),
         "universal IO", true},
        {"Halm V2 without chip B of the safety board", {"Halm5", "big", "V2"}, without(halmV2, "HalmV2_SCBB_ST_FOE_v2.1.bin"),
         "safety board B", false},
        {"Halm V2, an ST servo image only", {"Halm5", "big", "V2"},
         without(halmV2, "Halm_Servo_RX_XML_V2_v1.bin") << "Halm_Servo_ST_XML_v1.bin", "servo", true},
        {"Halm H reads TI servo images", {"Halm10H", "big", "V2"}, halmV2, "servo", true},
        {"Halm V1, complete", {"Halm5", "big", "V1"}, halmV1, "", false},
        {"Halm V1 without its feedback firmware", {"Halm5", "big", "V1"}, without(halmV1, "Halm_FeedBack_FOE_v2.0.1.bin"),
         "feedback", false},
        {"TarnBOX, complete", {"Halm5", "small", "V1"}, tarnBox, "", false},
        {"TarnBOX without its IO board firmware", {"Halm5", "small", "V1"}, without(tarnBox, "TarnBOX_IO_FOE_v3.2.bin"), "IO board",
         false},
        {"Orvik Jet6, complete", {"Orvik Jet6", "small", "V2"}, tesk6, "", false},
        {"Orvik Jet6 without its terminal image", {"Orvik Jet6", "small", "V2"}, without(tesk6, "Tesk6_TerminalIO_RX_XML_v1.bin"),
         "terminal IO", true},
        {"no update of the service for it", {"Halm5", "YELT", "V2"}, {}, "", false},
    };
    for (const Case &c : cases) {
        const QList<OneKeyBoards::Image> images = OneKeyBoards::neededImages(c.robot);
        // The result is an index into the image list, or -1 when every image is served.
        const int missing = OneKeyBoards::firstMissing(images, c.staged);
        if (c.missingBoard.isEmpty()) {
            EXPECT_EQ(missing, -1) << c.what << ": " << (missing >= 0 ? images.at(missing).board : QString());
            continue;
        }
        // This has to stop the test instead of just recording a failure: the next lines index the
        // list, and -1 is no valid position.
        ASSERT_GE(missing, 0) << c.what;
        EXPECT_EQ(images.at(missing).board, c.missingBoard) << c.what;
        EXPECT_EQ(images.at(missing).xml, c.missingXml) << c.what;
    }

    // The service's arm types of controller type names.
    const struct {
        // The number is dropped and a trailing letter kept, so Halm12A becomes HalmA and Halm5
        // becomes Halm. Orvik Jet6 and Tesk400 don't follow that pattern; both map to Tesk6.
        const char *controller, *type;
    } arms[] = {{"Halm5", "Halm"},      {"Halm12A", "HalmA"},     {"Halm20C", "HalmC"},  {"Halm7V", "HalmV"},
                {"KIBO3", "KIBO"},      {"Orvik Jet6", "Tesk6"},  {"Tesk400", "Tesk6"},  {"Sela10", "Sela"},
                {"SelaLite4", "SelaLite"}};
    for (const auto &a : arms)
        EXPECT_EQ(OneKeyBoards::armType(QLatin1String(a.controller)), QLatin1String(a.type)) << a.controller;
}

// The mirror against the modelled robots whose whole runs the real service carries out (the
// end-to-end tests): their packages serve every image, and without any file a slave takes, a
// firmware or an SII image, the package is short of a board.
TEST(OneKeyStaging, TheModelledRobotsNeedEveryFileTheirSlavesTake)
{
    for (const material::Robot &r : {material::tarn262("big", 6), material::tarn262("big7axis", 7), material::tarn162(),
                                      material::tarnBox(), material::orvikJet6()}) {
        const QString cabinet = QString::fromStdString(r.cabinet);
        // The cabinet words are derived from the cabinet name with no override, so this test also
        // ties those two functions to the image list. A wrong word would select another robot's
        // images.
        OneKeyBoards::Robot robot;
        robot.controller = QString::fromStdString(r.type);
        robot.cabType = cabType(COptional<QString>(), cabinet);
        robot.cabVersion = cabVersion(COptional<QString>(), cabinet);
        const QList<OneKeyBoards::Image> images = OneKeyBoards::neededImages(robot);
        // Without this check an unknown robot would pass the completeness test below, since an
        // empty image list has nothing missing.
        ASSERT_FALSE(images.isEmpty()) << r.what;
        QStringList staged;
        for (const std::string &f : r.staged)
            staged << QString::fromStdString(f);
        EXPECT_EQ(OneKeyBoards::firstMissing(images, staged), -1) << r.what;
        // Several slaves can take the same file, and a set makes sure it is tried once. Firmware
        // and SII images go into the same set because the loss of either has to be noticed.
        std::set<std::string> taken;
        for (const auto &f : r.fw)
            taken.insert(f.second);
        for (const auto &e : r.eeproms)
            taken.insert(e.second);
        for (const std::string &f : taken) {
            QStringList without = staged;
            // Exactly one removal proves that the slave's file was staged and staged once. With
            // zero removed, the next check would run on the complete set; with two, it would hide
            // a duplicate. The copy is made anew for each file, so one file is absent at a time.
            ASSERT_EQ(without.removeAll(QString::fromStdString(f)), 1) << r.what << " " << f;
            EXPECT_GE(OneKeyBoards::firstMissing(images, without), 0) << r.what << " without " << f;
        }
    }
}

TEST(OneKeyStaging, ControlSoftwareAndKernel)
{
    EXPECT_EQ(controlPackageEntry({"detail.txt", "Halm_update_4.5.3.0", "Halm_x86_64_update_4.6.0.0"}),
              QStringLiteral("Halm_update_4.5.3.0"));
    EXPECT_EQ(controlPackageEntry({"files", "servoCSV"}), QString());
    // Paths are built as the entry, then src, then the file. A list from the hook replaces the
    // built-in one instead of adding to it: the last Tarn262 row has no update.tar.gz. Subfolders
    // in the hook's names are kept, so b/c.sh becomes E/src/b/c.sh.
    struct Case {
        const char *cabinet;
        COptional<QStringList> hook;
        QStringList files;
    } cases[] = {
        {"Tarn162", {}, {"E/src/bin.tar.gz", "E/src/afterUpdate.sh"}},
        {"TarnBOX", {}, {"E/src/bin.tar.gz", "E/src/afterUpdate.sh"}},
        {"Tarn262", {}, {"E/src/update.tar.gz"}},
        {"Orvik Jet6", {}, {"E/src/update.tar.gz", "E/src/python_env.tar.gz"}},
        {"Tarn262", QStringList{"a.tar", "b/c.sh"}, {"E/src/a.tar", "E/src/b/c.sh"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cabinet);
        EXPECT_EQ(mainControlFiles("E", c.hook, c.cabinet), c.files);
    }
    // No entry must give no files. Joined blindly, an empty entry would lead to /src/update.tar.gz
    // at the root of the file system.
    EXPECT_TRUE(mainControlFiles(QString(), {}, "Tarn262").isEmpty());

    // Cabinet words of the requests: check, update, type.
    struct Words {
        // The check and update words look alike but can't be merged: for the Orvik Jet6 the check
        // says V2 and the kernel update says V1.
        const char *cabinet;
        const char *check, *update, *type;
    } words[] = {{"Tarn262", "V2", "V2", "big"}, {"Orvik Jet6", "V2", "V1", "small"}, {"Tarn162", "V1", "V1", "big"},
                 {"TarnBOX", "V1", "V1", "small"}, {"Tarn263", "V2", "V2", "big"}};
    for (const Words &w : words) {
        SCOPED_TRACE(w.cabinet);
        EXPECT_EQ(cabVersion({}, w.cabinet), QString(w.check));
        EXPECT_EQ(kernelUpdateCabVersion({}, w.cabinet), QString(w.update));
        EXPECT_EQ(cabType({}, w.cabinet), QString(w.type));
    }
    // A given word wins over the one derived from the cabinet and is passed on unchanged, even if
    // it is none of the words in the table above.
    EXPECT_EQ(cabVersion(QStringLiteral("V9"), "Tarn262"), QStringLiteral("V9"));
    EXPECT_EQ(kernelUpdateCabVersion(QStringLiteral("V8"), "Tarn262"), QStringLiteral("V8"));
    EXPECT_EQ(cabType(QStringLiteral("vrax"), "Tarn262"), QStringLiteral("vrax"));

    for (const char *v : {"4.5.0.0", "V4.5.0.0", "v4.5"})
        EXPECT_FALSE(stagingAsksKernel(v)) << v;
    // An empty version is treated like a version 3 controller, so the kernel is asked about when
    // the control version is unknown.
    for (const char *v : {"3.5.6.0", "V3.5.6.0", ""})
        EXPECT_TRUE(stagingAsksKernel(v)) << v;
    // Here both versions count: 3 to 3 asks, while 3 to 4 and 4 to 4 don't.
    EXPECT_TRUE(diskStepAsksKernel("V3.5.6.0", "3.5.8.0"));
    EXPECT_FALSE(diskStepAsksKernel("V3.5.6.0", "V4.4.0.0"));
    EXPECT_FALSE(diskStepAsksKernel("4.5.0.0", "V4.5.1.0"));
    EXPECT_FALSE(kernelDiffers("same"));
    // An empty answer counts as a difference, so a comparison that returned nothing is not
    // mistaken for an equal kernel.
    EXPECT_TRUE(kernelDiffers(""));
    EXPECT_TRUE(kernelDiffers("different"));
}

TEST(OneKeyStaging, ControllerFoldersAndTheirCommand)
{
    // A trailing slash is optional and a space is allowed, since the command quotes its folders.
    for (const char *good : {"/tmp/tUpdate/slave/", "/tmp/tUpdate/kernel", "/tmp/tUpdate/a b/"})
        EXPECT_TRUE(isControllerFolder(good)) << good;
    // These folders end up in rm -rf, so the check is strict. The base folder itself is refused
    // with and without its slash, as are relative paths and line breaks. A prefix test alone would
    // not do: /tmp/tUpdate/x/../../ starts correctly but resolves to /tmp/.
    for (const char *bad : {"", "/tmp/tUpdate/", "/tmp/tUpdate", "/tmp/tUpdate/../etc/", "/tmp/tUpdate/x/../../",
                            "/etc/", "tmp/tUpdate/slave/", "/tmp/tUpdate/a\nb/"})
        EXPECT_FALSE(isControllerFolder(bad)) << bad;
    // Both folders are removed before either is created, so a folder just made can't be deleted
    // again when one lies inside the other. The && chain stops at the first failing step, so
    // nothing is created after a failed removal.
    EXPECT_EQ(folderCommand("/tmp/tUpdate/slave/", "/tmp/tUpdate/kernel/"),
              QStringLiteral("rm -rf '/tmp/tUpdate/slave/' && rm -rf '/tmp/tUpdate/kernel/' && mkdir -p '/tmp/tUpdate/slave/' "
                             "&& mkdir -p '/tmp/tUpdate/kernel/'"));
    // A single quote can't be escaped inside single quotes in a shell, so the quoting ends, adds
    // an escaped quote and starts again. The $(x) stays plain text because single quotes suppress
    // substitution.
    EXPECT_EQ(shellQuoted("/tmp/tUpdate/it's $(x)/"), QStringLiteral("'/tmp/tUpdate/it'\\''s $(x)/'"));
}

// ---------------------------------------------------------------- start request
TEST(OneKeyRequest, StartAndStop)
{
    struct Case {
        const char *current, *package, *asked;
    } cases[] = {{"V3.5.6.0", "V4.4.0.0", "V4.4.0.0"},
                 {"V3.5.6.1-abc", "V3.5.6.1-abc", ""},
                 {"4.5.0.0", "", ""},
                 {"4.5.0.0", "V4.5.1.0-rc", "V4.5.1.0"}};
    for (const Case &c : cases)
        EXPECT_EQ(updateControlVersion(c.current, c.package), QString(c.asked)) << c.current << " " << c.package;

    Facts f = facts("Tarn262", "Halm5", "V4.5.0.0", "V4.5.1.0");
    // Set on purpose although the axis count is still the default: the request has to leave this
    // value out until the arm has seven axes.
    f.current.servo7 = QStringLiteral("7.0.0.0");
    f.current.unio = QStringLiteral("1.0");
    f.current.boost = QStringLiteral("2.0");
    // With both overrides empty, the words come from the cabinet: Tarn262 gives big and V2. The
    // second request below passes small and V1 for the same cabinet and must get those back.
    VelmoType::UpdateFirmware r = startRequest(f, {}, {});
    EXPECT_EQ(r.operation, QStringLiteral("start"));
    EXPECT_EQ(r.cabType, QStringLiteral("big"));
    EXPECT_EQ(r.cabVersion, QStringLiteral("V2"));
    EXPECT_EQ(r.currentVersion.servo7, QString()) << "a 6-axis arm sends no J7";
    EXPECT_EQ(r.currentVersion.unio, QStringLiteral("1.0"));
    EXPECT_EQ(r.currentVersion.boost, QStringLiteral("2.0"));
    EXPECT_EQ(r.updateControlVersion, QStringLiteral("V4.5.1.0"));
    f.axes = 7;
    r = startRequest(f, QStringLiteral("small"), QStringLiteral("V1"));
    EXPECT_EQ(r.currentVersion.servo7, QStringLiteral("7.0.0.0"));
    EXPECT_EQ(r.cabType, QStringLiteral("small"));
    EXPECT_EQ(r.cabVersion, QStringLiteral("V1"));

    const VelmoType::UpdateFirmware stop = stopRequest();
    EXPECT_EQ(stop.operation, QStringLiteral("stop"));
    // A stop carries the operation alone; the fields that describe a start stay empty.
    EXPECT_TRUE(stop.cabType.isEmpty() && stop.cabVersion.isEmpty() && stop.updateControlVersion.isEmpty()
                && stop.currentVersion.control.isEmpty());
}

// ---------------------------------------------------------------- status poll
TEST(OneKeyPoll, FoldOfFirmwareAndXml)
{
    // Columns are firmware, XML and the folded row. Equal codes stay as they are, and two
    // different codes from 0 to 2 give 1. A firmware code of -1 wins whatever the XML says, while
    // -1 from the XML alone becomes -2, so the row still tells which half it came from.
    const int table[][3] = {{2, 2, 2}, {2, 1, 1}, {0, 2, 1}, {1, -1, -2}, {-1, -1, -1}, {0, 0, 0}, {-1, 2, -1}, {0, -1, -2}};
    for (const auto &row : table)
        EXPECT_EQ(foldStatus(row[0], row[1]), row[2]) << row[0] << "," << row[1];
}

TEST(OneKeyPoll, RowsAndStoreFromAReply)
{
    // firmware slots 0..11 (+12), XML slots 0..8 (+9)
    const QList<int> fw{2, 1, 0, 2, 2, 2, 2, 2, 2, 2, 1, 2, 2};
    // For the later slots the matching XML entry lies three places before the firmware entry. Slot
    // 9 pairs 2 with XML slot 6, which is 1, and gives 1; slot 11 pairs 2 with XML slot 8, which
    // is 0, and also gives 1. The first pair, 2 with -1, gives -2.
    const QList<int> xml{-1, 2, 2, 2, 2, 2, 1, 2, 0, 1};
    // The cuts drop the last entry of both lists, which belongs to J7, and leave the lengths of a
    // 6-axis reply: 12 and 9.
    const QList<int> six = statusRows(fw.mid(0, 12), xml.mid(0, 9), 6);
    EXPECT_EQ(six, (QList<int>{-2, 1, 0, 2, 2, 2, 2, 2, 2, 1, 1, 1}));
    const QList<int> seven = statusRows(fw, xml, 7);
    EXPECT_EQ(seven.size(), 13);
    EXPECT_EQ(seven.at(12), 1) << "J7 folds firmware 12 with XML 9";
    // A reply shorter than the arm needs is not folded (and never read past its end).
    EXPECT_EQ(statusRows(fw.mid(0, 12), xml.mid(0, 9), 7), fw.mid(0, 12));
    EXPECT_EQ(statusRows(fw.mid(0, 12), xml, 7), fw.mid(0, 12)) << "a seven-axis XML list without J7's firmware";
    // Each list must be long enough by itself. These 12 firmware and 12 XML entries make 24, more
    // than the 23 of a full seven-axis reply, so a test of the total length would let this one
    // through and read past the firmware list.
    EXPECT_EQ(statusRows(fw.mid(0, 12), xml + QList<int>{2, 2}, 7), fw.mid(0, 12));
    EXPECT_EQ(statusRows(fw.mid(0, 5), xml, 6), fw.mid(0, 5));

    // The statuses outlive a single test, so they are set to a known 0 first. The later checks
    // that J7 is still 0 depend on it.
    CommonData::resetAllUpgradeStatus(0);
    storeStatuses(fw.mid(0, 12), xml.mid(0, 9), 6);
    // The store keeps the codes unfolded, with firmware and XML apart. The first slot is stored as
    // 2 and -1 here, although the same pair shows as -2 in the row.
    EXPECT_EQ(CommonData::getUniIOFOEStatus(), 2);
    EXPECT_EQ(CommonData::getTarnBOXXMLStatus(), -1);
    EXPECT_EQ(CommonData::getMainControlStatus(), 1);
    EXPECT_EQ(CommonData::getSafeBFOEStatus(), 2);
    EXPECT_EQ(CommonData::getServoJ6FOEStatus(), 1);
    // Comes from XML slot 6, the entry that also turns the J5 row into 1.
    EXPECT_EQ(CommonData::getServoJ5XMLStatus(), 1);
    EXPECT_EQ(CommonData::getTerminalXMLStatus(), 0);
    EXPECT_EQ(CommonData::getServoJ7FOEStatus(), 0) << "never on a 6-axis arm";
    storeStatuses(fw.mid(0, 12), xml.mid(0, 9), 7);
    EXPECT_EQ(CommonData::getServoJ7FOEStatus(), 0) << "not from a list without J7";
    storeStatuses(fw.mid(0, 12), xml, 7);
    EXPECT_EQ(CommonData::getServoJ7FOEStatus(), 0) << "not from a firmware list without J7";
    // The XML list did hold a J7 entry of 1 this time. It is still not stored, because J7 is taken
    // when both lists reach it.
    EXPECT_EQ(CommonData::getServoJ7XMLStatus(), 0);
    storeStatuses(fw, xml, 7);
    EXPECT_EQ(CommonData::getServoJ7FOEStatus(), 2);
    EXPECT_EQ(CommonData::getServoJ7XMLStatus(), 1);
}

TEST(OneKeyGates, VersionNumbers)
{
    // The parts are weighted 1000, 100, 10 and 1 and then added, with missing or unreadable parts
    // as 0. So 2.x.1 gives 2000 + 0 + 10 = 2010. A part of ten carries over: 2.3.10 gives 2000 +
    // 300 + 100 = 2400, the same as 2.4.0.0.
    const QPair<const char *, int> cases[] = {{"2.3.9.0", 2390}, {"2.4.0.0", 2400}, {"2.3.10", 2400}, {"2.3.0", 2300},
                                              {"2.3.1", 2310},   {"", 0},          {"2.x.1", 2010}};
    for (const auto &c : cases)
        EXPECT_EQ(gateNumber(c.first), c.second) << c.first;
}

} // namespace
