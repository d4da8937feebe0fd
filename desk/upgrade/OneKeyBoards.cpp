/*
 * Predicts which files an upgrade will need and tells whether the staged ones cover them.
 * neededImages reduces the controller name to an arm type with armType, then picks one fixed list
 * by arm, cabinet and cabinet version; firstMissing walks that list against the staged names. List
 * order is write order, so the index it returns tells which boards come before the gap. File names
 * are matched by case-sensitive substring, and nothing is kept between calls apart from constant
 * word lists and compiled patterns.
 */
#include "OneKeyBoards.h"

#include <QRegularExpression>

namespace OneKeyBoards {

namespace {

// Firmware name words of each board.
const QStringList kSafety{QStringLiteral("Halm_SafeIO_ST_FOE"), QStringLiteral("Halm5_SafeIO_FOE")};
// These lists mix words of several arm families, and neededImages does not narrow them by model. A
// match shows that a file for this kind of board is staged, not that it suits this arm.
const QStringList kFeedback{QStringLiteral("Halm_FeedBack_FOE"), QStringLiteral("HalmV2_FeedBack_FOE"),
                            QStringLiteral("HalmV2_FeedBack_GD_FOE"), QStringLiteral("Halm5_FeedBack_FOE")};
const QStringList kUniversal{QStringLiteral("Halm_UniIO_ST_FOE"), QStringLiteral("HalmV2_UniIO_RX_FOE"),
                             QStringLiteral("Halm5_UniIO_FOE"), QStringLiteral("VRAX_UniIO_FOE")};
const QStringList kTerminal{QStringLiteral("Halm_TerminalIO_ST_FOE"),   QStringLiteral("Halm_TerminalIO_RX_FOE"),
                            QStringLiteral("SVX_TerminalIO_RX_FOE"),    QStringLiteral("SVX_TerminalIO_FOE.efw"),
                            QStringLiteral("Tesk6_TerminalIO_RX_FOE"),  QStringLiteral("Halm5_TerminalIO_FOE"),
                            QStringLiteral("Tesk6_TerminalIO_FOE"),     QStringLiteral("Halm20_TerminalIO_RX_FOE"),
                            QStringLiteral("VRAX_SELT_TerminalIO_FOE")};
const QStringList kIoBoard{QStringLiteral("TarnBOX_IO_FOE"), QStringLiteral("Tesk6_UniIO_RX_FOE"), QStringLiteral("Tesk6_UniIO_FOE")};
const QStringList kServo{QStringLiteral("Halm5_Servo_ST_FOE"), QStringLiteral("SVX_Servo_RX_FOE"),       QStringLiteral("Halm_Servo_RX_FOE"),
                         QStringLiteral("Tesk6_Servo_RX_FOE"), QStringLiteral("Tesk6_Servo_FOE"),        QStringLiteral("Svx_Servo_RX_FOE"),
                         QStringLiteral("SELT_Servo_RX_FOE"),  QStringLiteral("VRAX_SELT_Servo_RX_FOE"), QStringLiteral("Halm_Servo_TI_FOE")};
// Split per CPU so that each half is looked for by itself. The kServo word Halm_Servo_TI_FOE is
// also contained in Halm_Servo_TI_FOE_CPU1, so kServo would accept one half alone.
const QStringList kServoCpu1{QStringLiteral("Halm_Servo_TI_FOE_CPU1"), QStringLiteral("HalmH_Servo_TI_FOE_CU1")};
const QStringList kServoCpu2{QStringLiteral("Halm_Servo_TI_FOE_CPU2"), QStringLiteral("HalmH_Servo_TI_FOE_CU2")};

Image xml(const char *board, const char *word) { return {QLatin1String(board), true, {QLatin1String(word)}}; }
Image firmware(const char *board, const QStringList &words) { return {QLatin1String(board), false, words}; }

// A Halm arm name: "Halm", one or more digits, then exactly one of the endings.
bool halmDigitsThen(const QString &name, const QStringList &endings)
{
    // The digits are matched greedily and the rest is compared whole: Halm12WL captures WL, while
    // Halm12WLX captures WLX and fails although it begins with a listed ending.
    static const QRegularExpression re(QStringLiteral("^Halm[0-9]+(.*)$"));
    const QRegularExpressionMatch m = re.match(name);
    return m.hasMatch() && endings.contains(m.captured(1));
}

// Some "Halm", digits, then "H".
bool isHalmH(const QString &name)
{
    // Unanchored, so text before or after is allowed: Halm10H-x matches, HalmH does not because it
    // has no digit.
    static const QRegularExpression re(QStringLiteral("Halm[0-9]+H"));
    return re.match(name).hasMatch();
}

// The boards every Halm V2 model of the big cabinet shares after its servos; the H arms write
// the universal IO board before the feedback board.
QList<Image> halmV2BigRest(bool universalFirst)
{
    QList<Image> rest{firmware("safety board A", {QStringLiteral("HalmV2_SCBA_ST_FOE")}),
                      firmware("safety board B", {QStringLiteral("HalmV2_SCBB_ST_FOE")})};
    if (universalFirst)
        return rest << firmware("universal IO", kUniversal) << firmware("feedback", kFeedback);
    return rest << firmware("feedback", kFeedback) << firmware("universal IO", kUniversal);
}

} // namespace

QString armType(const QString &controller)
{
    // Removing the digits lets one test cover all model numbers: Halm20A becomes HalmA. Jet6 is
    // looked for in the unchanged name, because its digit is gone from the stripped one.
    QString digitFree = controller;
    digitFree.remove(QRegularExpression(QStringLiteral("[0-9]")));
    for (const char *type : {"HalmA", "HalmC", "HalmV", "KIBO"})
        if (digitFree.contains(QLatin1String(type)))
            return QLatin1String(type);
    // A name that nothing recognises, even an empty one, ends as Halm. Halm12 gives Halm, Jet6
    // gives Tesk6, and a Sela name gives SelaLite when it also holds Lite.
    if (!digitFree.contains(QLatin1String("Sela")))
        return controller.contains(QLatin1String("Jet6")) || digitFree.contains(QLatin1String("Tesk")) ? QStringLiteral("Tesk6")
                                                                                                        : QStringLiteral("Halm");
    return digitFree.contains(QLatin1String("Lite")) ? QStringLiteral("SelaLite") : QStringLiteral("Sela");
}

// The first branch that fits returns, so branch order is part of the rules: special cases stand
// before wider ones that would also accept them. Within each list the SII images come before the
// firmware.
QList<Image> neededImages(const Robot &robot)
{
    const QString type = armType(robot.controller);
    const QString &cab = robot.cabType;
    const bool halm = type.contains(QLatin1String("Halm"));
    const bool big = cab == QLatin1String("big"), small = cab == QLatin1String("small"), vrax = cab == QLatin1String("vrax");
    const bool v1 = robot.cabVersion == QLatin1String("V1"), v2 = robot.cabVersion == QLatin1String("V2");

    // The raw name is tested as well because armType stops at the first type it finds: a name
    // holding both HalmA and KIBO comes back as HalmA.
    if (cab == QLatin1String("YELT") && (type.contains(QLatin1String("KIBO")) || robot.controller.contains(QLatin1String("KIBO"))))
        return {xml("terminal IO", "TerminalIO_RX_XML"),
                xml("servo", "WEXA_6Axis"),
                xml("safety board", "HalmV2_SCB_ST_XML"),
                xml("universal IO", "HalmV2_UniIO_RX_XML"),
                firmware("terminal IO", kTerminal),
                firmware("servo CPU1", kServoCpu1 + QStringList{QStringLiteral("WEXA_Servo_GD_FOE_CPU1")}),
                firmware("servo CPU2", kServoCpu2 + QStringList{QStringLiteral("WEXA_Servo_GD_FOE_CPU2")}),
                firmware("safety board A", {QStringLiteral("HalmV2_SCBA_ST_FOE")}),
                firmware("safety board B", {QStringLiteral("HalmV2_SCBB_ST_FOE")}),
                firmware("universal IO", kUniversal)};
    // Must precede the V1 and V2 branches: it ignores the cabinet version, so an H arm such as
    // Halm10H gets the two-CPU servo files under either one.
    if (halm && big && isHalmH(robot.controller))
        return QList<Image>{xml("terminal IO", "TerminalIO_RX_XML"), xml("servo", "Halm_Servo_TI_XML"),
                            xml("safety board", "HalmV2_SCB_ST_XML"), xml("universal IO", "HalmV2_UniIO_RX_XML"),
                            firmware("terminal IO", kTerminal), firmware("servo CPU1", kServoCpu1),
                            firmware("servo CPU2", kServoCpu2)}
               + halmV2BigRest(true);
    if (halm && big && v1)
        return {xml("terminal IO", "TerminalIO_ST_XML"), xml("servo", "Halm_Servo_ST_XML"),
                xml("safety board", "Halm_SafeIO_ST_XML"), xml("universal IO", "Halm_UniIO_ST_XML"),
                firmware("terminal IO", kTerminal), firmware("servo", kServo),
                firmware("safety board", kSafety), firmware("feedback", kFeedback),
                firmware("universal IO", kUniversal)};
    if (halm && big && v2)
        return QList<Image>{xml("terminal IO", "TerminalIO_RX_XML"), xml("servo", "Halm_Servo_RX_XML"),
                            xml("safety board", "HalmV2_SCB_ST_XML"), xml("universal IO", "HalmV2_UniIO_RX_XML"),
                            firmware("terminal IO", kTerminal), firmware("servo", kServo)}
               + halmV2BigRest(false);
    if (halm && small && (v1 || v2))
        return {xml("terminal IO", v1 ? "TerminalIO_ST_XML" : "TerminalIO_RX_XML"),
                xml("servo", v1 ? "Halm_Servo_ST_XML" : "Halm_Servo_RX_XML"), xml("IO board", "TarnBOX_IO_XML"),
                firmware("terminal IO", kTerminal), firmware("servo", kServo), firmware("IO board", kIoBoard)};
    if (type.contains(QLatin1String("Sela")) && small)
        return {xml("terminal IO", "TerminalIO_RX_XML"), xml("servo", "SVX_Servo_RX_XML"), xml("IO board", "TarnBOX_IO_XML"),
                firmware("terminal IO", kTerminal), firmware("servo", kServo), firmware("IO board", kIoBoard)};
    if (type.contains(QLatin1String("Tesk6")) && small)
        return {xml("terminal IO", "TerminalIO_RX_XML"), xml("servo", "Tesk6_Servo_RX_XML"), xml("IO board", "Tesk6_UniIO_RX_XML"),
                firmware("terminal IO", kTerminal), firmware("servo", kServo), firmware("IO board", kIoBoard)};
    // Shared by the Halm and plain Sela branches below; SelaLite needs different safety board
    // words and builds its own list.
    const QList<Image> vraxFirmware{firmware("terminal IO", kTerminal), firmware("servo", kServo),
                                    firmware("safety board A", {QStringLiteral("VRAX_SCBA_ST_FOE")}),
                                    firmware("safety board B", {QStringLiteral("VRAX_SCBB_ST_FOE")}),
                                    firmware("universal IO", kUniversal)};
    if (halm && vrax) {
        // The ending changes the servo SII image alone, as kServo already holds both TI and RX
        // words. Halm5WL asks for the TI image, Halm5 for the RX one.
        const bool ti = halmDigitsThen(robot.controller, {QStringLiteral("VR2"), QStringLiteral("W"), QStringLiteral("WL"),
                                                          QStringLiteral("W SE"), QStringLiteral("V-Solva"), QStringLiteral("VP")});
        return QList<Image>{xml("terminal IO", "TerminalIO_RX_XML"), xml("servo", ti ? "Halm_Servo_TI_XML" : "Halm_Servo_RX_XML"),
                            xml("safety board", "VRAX_SCB_ST_XML")}
               + vraxFirmware;
    }
    // Has to come before the Sela branch, since SelaLite contains Sela and would be taken there.
    // The small cabinet has no such split, so SelaLite uses the Sela list on it.
    if (type.contains(QLatin1String("SelaLite")) && vrax)
        return {xml("safety board", "VRAX_SELT_SCB_ST_XML"), firmware("terminal IO", kTerminal), firmware("servo", kServo),
                firmware("safety board A", {QStringLiteral("VRAX_SELT_SCBA_ST_FOE")}),
                firmware("safety board B", {QStringLiteral("VRAX_SELT_SCBB_ST_FOE")}), firmware("universal IO", kUniversal)};
    if (type.contains(QLatin1String("Sela")) && vrax)
        return QList<Image>{xml("terminal IO", "TerminalIO_RX_XML"), xml("servo", "SVX_Servo_RX_XML"),
                            xml("safety board", "VRAX_SCB_ST_XML")}
               + vraxFirmware;
    // Reached for combinations without a list, such as Tesk6 on a big cabinet. firstMissing
    // answers -1 for an empty list, so a caller has to tell this case apart itself.
    return {};
}

int firstMissing(const QList<Image> &images, const QStringList &stagedNames)
{
    // The service also copies some files to older names before it looks; each such copy's
    // source already serves the same board, so the staged names tell it all.
    for (int i = 0; i < images.size(); ++i) {
        // One staged file may serve several images, as names are not used up. An image with no
        // words would never be served.
        bool served = false;
        for (const QString &word : images.at(i).words)
            for (const QString &name : stagedNames)
                served = served || name.contains(word);
        if (!served)
            return i;
    }
    return -1;
}

} // namespace OneKeyBoards
