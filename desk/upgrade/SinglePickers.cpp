/*
 * Chooses image files purely by testing their names, without touching the files. The pickers pass
 * over names that lack the wanted pattern or are of the wrong kind, XML or firmware, and then
 * apply tests of their own that tie the name to the installed servo version or the controller.
 * tarn162 and tarnBox share one routine, and tarn262 treats the safety boards apart. When nothing
 * fits, the result holds empty names.
 */
#include "SinglePickers.h"

#include "Define.h"
#include "OneKeyRules.h"

namespace SinglePickers {

namespace {

bool has(const QString &name, const char *part) { return name.contains(QLatin1String(part)); }

// The first character of the joint-1 servo version is c (an empty version matches nothing).
bool servoIs(const Want &want, char c) { return want.servo1.startsWith(QLatin1Char(c)); }

// Works both ways: a firmware request also turns down names containing "XML".
bool xmlMatches(const QString &name, const Want &want) { return has(name, "XML") == want.xml; }

// Tarn162 and TarnBOX, which differ only in the prefix.
Picked prefixed(const QStringList &names, const Want &want, const char *prefix)
{
    for (const QString &n : names) {
        if (!n.contains(want.pattern) || !xmlMatches(n, want))
            continue;
        // The prefix ignores case, while the other name tests here are case-sensitive.
        const bool prefixOk = n.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
        bool taken = true;
        // V3 is the fallback: an installed version starting with neither 4 nor 2, even an empty
        // one, takes a V3 image. Servo XML and terminal images need only the prefix, and other
        // patterns have already passed.
        if (want.pattern == QLatin1String("Servo") && !want.xml) {
            taken = prefixOk
                && ((has(n, "V4") && servoIs(want, '4')) || (has(n, "V2") && servoIs(want, '2'))
                    || (has(n, "V3") && !servoIs(want, '4') && !servoIs(want, '2')));
        } else if (want.pattern == QLatin1String("Servo") || want.pattern == QLatin1String("Terminal")) {
            taken = prefixOk;
        }
        if (taken)
            return {n, QString()};
    }
    return {};
}

// The Halm20A terminal image: "Halm20" in packages newer than 4.5.0, else any "Halm".
bool halm20Terminal(const QString &n, const Want &want)
{
    const bool newer = CompareVersion(QStringLiteral("4.5.0"), want.family) < 0;
    return has(n, newer ? "Halm20" : "Halm");
}

} // namespace

Picked tarn162(const QStringList &names, const Want &want) { return prefixed(names, want, "Halm"); }

Picked tarnBox(const QStringList &names, const Want &want) { return prefixed(names, want, "SVX_"); }

Picked jet6(const QStringList &names, const Want &want)
{
    for (const QString &n : names) {
        if (!n.contains(want.pattern) || !xmlMatches(n, want))
            continue;
        // There is no fallback here: a version starting with 4 finds no servo file. The test
        // covers servo XML too, since the pattern is "Servo" for both kinds.
        if (want.pattern == QLatin1String("Servo")
            && !((has(n, "V3") && servoIs(want, '3')) || (has(n, "V2") && servoIs(want, '2'))))
            continue;
        return {n, QString()};
    }
    return {};
}

Picked tarn262(const QStringList &names, const Want &want)
{
    Picked picked;
    const bool halm20A = want.controller.contains(QLatin1String("Halm20A"));
    for (const QString &n : names) {
        // Safety board names are matched by their SCB marks alone, before and instead of the
        // pattern and XML tests below. Firmware fills two labels, SCBA the first and SCBB the
        // second; XML fills only the first.
        if (want.key.contains(QLatin1String("SafeIO"))) {
            if (want.key.contains(QLatin1String("XML"))) {
                if (has(n, "SCB_"))
                    picked.first = n;
            } else {
                if (has(n, "SCBA"))
                    picked.first = n;
                if (has(n, "SCBB"))
                    picked.second = n;
            }
            continue;
        }
        if (!n.contains(want.pattern) || !xmlMatches(n, want))
            continue;
        bool taken = true;
        // For a Halm20A the servo version plays no part. For other controllers Halm20 images are
        // excluded and the first digit must be 4 or 6: XML names show 6 by "RX" and 4 by its
        // absence, firmware names by "V6" and "V4".
        if (want.pattern == QLatin1String("Terminal")) {
            if (halm20A)
                taken = halm20Terminal(n, want);
            else if (want.xml)
                taken = !has(n, "Halm20") && ((has(n, "RX") && servoIs(want, '6')) || (!has(n, "RX") && servoIs(want, '4')));
            else
                taken = !has(n, "Halm20") && ((has(n, "V4") && servoIs(want, '4')) || (has(n, "V6") && servoIs(want, '6')));
        } else if (!want.xml && want.pattern.contains(QLatin1String("Servo"))) {
            taken = OneKeyRules::isJointFirmware(n, want.cabinet, want.servo1, want.servo1)
                || ((has(n, "V4") || has(n, "V6")) && servoIs(want, '0'));
        }
        if (taken)
            picked.first = n;
    }
    return picked;
}

} // namespace SinglePickers
