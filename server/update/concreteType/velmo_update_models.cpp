/*
 * Defines for each robot model which image goes to which board, as overrides of the default steps.
 * A model's updateAllXml() fills an XmlPlan for allXml(), and its firmware steps pass a key, a
 * slave position and a status slot to fw() or safetyChips(). Boards that a model lacks are marked
 * finished. Models whose order or conditions differ bring their own execute(). The SelaLite steps
 * send their firmware to the safety board's position, and for the terminal and the drives they
 * first select the target there.
 */
#include "velmo_update_models.h"

#include <cctype>

#include "engine_clock.h"
#include "general_tools.h"
#include "jungleLog.h"
#include "update_names.h"
#include "velmo_foe.h"

namespace {

// The safety board's chips take a moment before the next board is addressed.
void afterSafetyChips()
{
    engine::waitMs(3);
}

bool isDigit(char c)
{
    // std::isdigit is undefined for negative values other than EOF, which a plain char can hold
    // for non-ASCII bytes; hence the cast.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

// ---- Halm V1 ----

int VelmoUpdateHalmv1::updateSafeIO()
{
    int ret = fw("safeio", positions().safeioId, kFWSafeioAIndex);
    // This board gets a single image, reported in chip A's slot. Chip B's slot is closed here,
    // since no other step of this strategy would finish it.
    skipFW({kFWSafeioBIndex});
    return ret;
}

int VelmoUpdateHalmv1::updateUniIO()
{
    return fw("unio", positions().uniioId, kFWUniioIndex);
}

int VelmoUpdateHalmv1::updateAllXml()
{
    using namespace halmv1_update;
    return allXml({HalmTerminalSTXmlName, [this] { return xmlServoLoop(HalmServoSTXmlName); }, HalmSafeioSTXmlName,
                   false, HalmUniioSTXmlName, positions().uniioId});
}

int VelmoUpdateHalmv1Tarnbox::updateSafeIO()
{
    return skipSafety();
}

int VelmoUpdateHalmv1Tarnbox::updateUniIO()
{
    return fw("tarnbox", positions().mcuId, kFWUniioIndex);
}

int VelmoUpdateHalmv1Tarnbox::updateFeedback()
{
    return skipFeedback();
}

int VelmoUpdateHalmv1Tarnbox::updateAllXml()
{
    using namespace halmv1_update;
    // The null safety keyword makes allXml() mark the safety board's XML slot finished. The
    // universal IO image goes to mcuId, the position that updateUniIO() uses too.
    return allXml({HalmTerminalSTXmlName, [this] { return xmlServoLoop(HalmServoSTXmlName); }, nullptr, false,
                   sela_update::TarnBoxIOXmlNameName, positions().mcuId});
}

// ---- Halm V2 ----

int VelmoUpdateHalmv2::updateSafeIO()
{
    int ret = safetyChips("HalmV2_SCBA_ST_FOE", "HalmV2_SCBB_ST_FOE");
    afterSafetyChips();
    return ret;
}

int VelmoUpdateHalmv2::updateUniIO()
{
    return fw("unio", positions().uniioId, kFWUniioIndex);
}

const char* VelmoUpdateHalmv2::halmV2TerminalXml() const
{
    using namespace halmv2_update;
    // Reads the arm name kept in VelmoInfo, not the m_armName given to the constructor.
    if (VelmoInfo::instance().m_actulArmName != "Halm20A")
        return HalmV2TerminalRXXmlName;
    const std::string file = GeneralTools::findSpecifyFile(Halm20TerminalRXXmlName_440, VelmoFoe::instance().updateFiles());
    // The keyword has 17 characters, so a name that contains it passes this length check, while an
    // empty result selects the _450 name.
    return file.size() < 11 ? Halm20TerminalRXXmlName_450 : Halm20TerminalRXXmlName_440;
}

int VelmoUpdateHalmv2::updateAllXml()
{
    using namespace halmv2_update;
    return allXml({halmV2TerminalXml(), [this] { return xmlServoLoop(HalmV2ServoRXXmlName); }, HalmV2SafeioSTXmlName,
                   false, HalmV2UniioRXXmlName, positions().uniioId});
}

// ---- Halm H ----

bool VelmoUpdateHalmH::isHalmHRobot(const std::string& armName)
{
    // Tries each "Halm" in the name, not just the first: in "Halm5-Halm10H" the first is followed
    // by "5-" and fails, the second succeeds.
    for (size_t at = armName.find("Halm"); at != std::string::npos; at = armName.find("Halm", at + 1)) {
        size_t end = at + 4;
        while (end < armName.size() && isDigit(armName[end]))
            ++end;
        // Needs at least one digit and then 'H' at once. "Halm10H" stops at index 6 on 'H' and
        // passes; "HalmH" has no digit and "Halm10" ends after its digits, so both fail. Text
        // after the 'H' does not matter.
        if (end > at + 4 && end < armName.size() && armName[end] == 'H')
            return true;
    }
    return false;
}

int VelmoUpdateHalmH::execute()
{
    int ret = updateAllXml();
    ret |= updateTerminal();
    ret |= updateServo();
    if (m_cabType == "big") {
        ret |= updateSafeIO();
    } else {
        skipXML({kXMLSafeioIndex});
        ret |= skipSafety();
    }
    // Here the universal IO comes before control and feedback; the inherited execute() has it
    // last.
    ret |= updateUniIO();
    ret |= updateControl();
    ret |= m_cabType == "big" ? updateFeedback() : skipFeedback();
    return ret;
}

// Each drive gets its CPU1 image, then its CPU2 image; the slot carries the second outcome.
int VelmoUpdateHalmH::updateServo()
{
    return forEachServo([](int position, int joint, int fwSlot, int) {
        // Joint 3 asks for "servo3cpu1" and then "servo3cpu2". Both images of a drive are sent
        // before forEachServo() moves on to the next lower joint.
        const std::string key = "servo" + std::to_string(joint);
        int ret = fw(key + "cpu1", position, fwSlot);
        // Both images share one slot, so it is set back to ready before the second. The first
        // image's result then lives on only in ret.
        VelmoInfo::instance().m_fwUpdateStatus[fwSlot - 1] = kReadyUpdate;
        return ret | fw(key + "cpu2", position, fwSlot);
    });
}

int VelmoUpdateHalmH::updateAllXml()
{
    using namespace halmv2_update;
    return allXml({halmV2TerminalXml(), [this] { return xmlServoLoop(halmh_update::HalmHServoTIXmlName); },
                   HalmV2SafeioSTXmlName, false, HalmV2UniioRXXmlName, positions().uniioId});
}

// ---- Halm V2, small cabinet ----

int VelmoUpdateHalmV2TarnBOX::updateSafeIO()
{
    return skipSafety();
}

int VelmoUpdateHalmV2TarnBOX::updateFeedback()
{
    return skipFeedback();
}

int VelmoUpdateHalmV2TarnBOX::updateAllXml()
{
    using namespace halmv2_update;
    // Uses the terminal keyword directly, without the arm name check of halmV2TerminalXml().
    return allXml({HalmV2TerminalRXXmlName, [this] { return xmlServoLoop(HalmV2ServoRXXmlName); }, nullptr, false,
                   sela_update::TarnBoxIOXmlNameName, positions().mcuId});
}

// ---- Halm, VRAX cabinet ----

int VelmoUpdateHalmv2VRAX::updateSafeIO()
{
    int ret = safetyChips(vrax_update::kVRAXSafeioSTScbA, vrax_update::kVRAXSafeioSTScbB);
    afterSafetyChips();
    return ret;
}

int VelmoUpdateHalmv2VRAX::updateUniIO()
{
    // The universal IO firmware goes to the safety board's position in this cabinet, but its
    // outcome still lands in the universal IO's slot.
    return fw("unio", positions().safeioId, kFWUniioIndex);
}

// "Halm", digits, then exactly one of the endings.
const char* VelmoUpdateHalmv2VRAX::servoXmlName(const std::string& armName)
{
    auto endsAs = [&armName](const char* ending) {
        // For a name shorter than four characters compare() just reports a difference, so short
        // and empty names end here.
        if (armName.compare(0, 4, "Halm") != 0)
            return false;
        size_t end = 4;
        while (end < armName.size() && isDigit(armName[end]))
            ++end;
        // The whole rest after the digits must equal the ending. For "Halm20W SE" the digits stop
        // at index 6 and the rest is "W SE", which matches neither "W" nor "WL".
        return end > 4 && armName.compare(end, std::string::npos, ending) == 0;
    };
    const bool vr2 = endsAs("VR2");
    const bool w = endsAs("W") || endsAs("WL");
    const bool wse = endsAs("W SE");
    const bool solva = endsAs("V-Solva");
    const bool vp = endsAs("VP");
    LOGI("isHalmVR2:%d, isHalmW:%d, isHalmWSE:%d, isHalmVSolva:%d, isHalmVP:%d", vr2, w, wse, solva, vp);
    // A name with none of the endings, such as "Halm10", gets the RX keyword.
    return vr2 || w || wse || solva || vp ? halmvr2_update::HalmVR2ServoTIXmlName : halmv2_update::HalmV2ServoRXXmlName;
}

int VelmoUpdateHalmv2VRAX::updateAllXml()
{
    const char* servo = servoXmlName(VelmoInfo::instance().m_actulArmName);
    // No universal IO image: the flag marks its XML slot finished before the safety board's
    // transfer, and the position 0 is not read.
    return allXml({halmV2TerminalXml(), [this, servo] { return xmlServoLoop(servo); }, vrax_update::kVRAXSafeioSTXmlName,
                   true, nullptr, 0});
}

// ---- KIBO, YELT cabinet ----

int VelmoUpdateKIBO::execute()
{
    // The inherited execute() would skip the safety board for this cabinet, as "YELT" is neither
    // "big" nor "vrax". Here the safety step runs without a condition.
    int ret = updateAllXml();
    ret |= updateTerminal();
    ret |= updateServo();
    ret |= updateSafeIO();
    ret |= updateUniIO();
    ret |= updateControl();
    return ret | skipFeedback();
}

// The drive's CPU1 image, five seconds, its CPU2 image; the other joints' slots follow it.
int VelmoUpdateKIBO::updateServo()
{
    VelmoInfo& info = VelmoInfo::instance();
    const int first = positions().firstServoId;
    // Only the first servo position is addressed, so forEachServo() is not used.
    int ret = fw("servo1cpu1", first, kFWServo1Index);
    // Set back to ready so that the status read after the second transfer does not stem from the
    // first.
    info.m_fwUpdateStatus[kFWServo1Index - 1] = kReadyUpdate;
    LOGI("CPU1 firmware update success, wait 5s before CPU2.");
    engine::waitMs(5000);
    ret |= fw("servo1cpu2", first, kFWServo1Index);
    // Any status other than finished counts as failed. Slots 2 to 6 get this outcome because no
    // transfer of their own would ever set them.
    const int outcome = info.m_fwUpdateStatus[kFWServo1Index - 1] == kFinishUpdate ? kFinishUpdate : kFailUpdate;
    for (int slot = kFWServo2Index; slot <= kFWServo6Index; ++slot)
        info.m_fwUpdateStatus[slot - 1] = outcome;
    return ret;
}

int VelmoUpdateKIBO::updateSafeIO()
{
    return safetyChips(kibo_update::kKIBOSafeioSTScbA, kibo_update::kKIBOSafeioSTScbB);
}

int VelmoUpdateKIBO::updateUniIO()
{
    return fw("unio", positions().uniioId, kFWUniioIndex);
}

int VelmoUpdateKIBO::updateAllXml()
{
    using namespace kibo_update;
    // The same pattern as in updateServo(): one transfer to the first servo position, its outcome
    // copied to the XML slots of joints 2 to 6.
    auto servoImage = [] {
        VelmoInfo& info = VelmoInfo::instance();
        int ret = xml(KKIBOServoXmlName, positions().firstServoId, kXMLServo1Index);
        const int outcome = info.m_xmlUpdateStatus[kXMLServo1Index - 1] == kFinishUpdate ? kFinishUpdate : kFailUpdate;
        for (int slot = kXMLServo2Index; slot <= kXMLServo6Index; ++slot)
            info.m_xmlUpdateStatus[slot - 1] = outcome;
        return ret;
    };
    return allXml({KKIBOTerminalXmlName, servoImage, kKIBOSafeioSTXmlName, false, KKIBOUniioXmlName,
                   positions().uniioId});
}

// ---- Tesk6 and Sela, small cabinet ----

int VelmoUpdateTesk6::updateSafeIO()
{
    // With a small cabinet the inherited execute() marks these slots itself and does not call this
    // step; a direct call has the same effect.
    return skipSafety();
}

int VelmoUpdateTesk6::updateFeedback()
{
    return skipFeedback();
}

int VelmoUpdateTesk6::updateAllXml()
{
    using namespace tesk6_update;
    // The universal IO image goes to mcuId, as does the inherited updateUniIO().
    return allXml({Tesk6TerminalXmlName, [this] { return xmlServoLoop(Tesk6ServoXmlName); }, nullptr, false,
                   Tesk6UniioXmlName, positions().mcuId});
}

int VelmoUpdateSela::updateSafeIO()
{
    return skipSafety();
}

int VelmoUpdateSela::updateFeedback()
{
    return skipFeedback();
}

int VelmoUpdateSela::updateAllXml()
{
    using namespace sela_update;
    // The null safety keyword closes that XML slot without a transfer, as the small cabinet's
    // strategies do.
    return allXml({SelaTerinalXmlName, [this] { return xmlServoLoop(SelaServoRXXmlName); }, nullptr, false,
                   TarnBoxIOXmlNameName, positions().mcuId});
}

// ---- Sela, VRAX cabinet ----

int VelmoUpdateSelaVRAX::updateSafeIO()
{
    int ret = safetyChips(vrax_update::kVRAXSafeioSTScbA, vrax_update::kVRAXSafeioSTScbB);
    afterSafetyChips();
    return ret;
}

int VelmoUpdateSelaVRAX::updateUniIO()
{
    // Sent to the safety board's position, as in the Halm strategy for this cabinet.
    return fw("unio", positions().safeioId, kFWUniioIndex);
}

int VelmoUpdateSelaVRAX::updateAllXml()
{
    using namespace sela_update;
    return allXml({SelaTerinalXmlName, [this] { return xmlServoLoop(SelaServoRXXmlName); },
                   vrax_update::kVRAXSafeioSTXmlName, true, nullptr, 0});
}

// ---- SelaLite, VRAX cabinet: every file through the safety board ----

int VelmoUpdateSelaLiteVRAX::updateTerminal()
{
    // One bit per slave position, counted from 1: position 8 gives 1 << 7 = 128. A position of 0
    // would shift by -1, which is undefined.
    select(1 << (positions().termiminalIoId - 1));
    return fw("terminal", positions().safeioId, kFWTerminalioIndex);
}

int VelmoUpdateSelaLiteVRAX::updateServo()
{
    return forEachServo([](int position, int joint, int fwSlot, int) {
        // The select must come before the transfer. Each drive's file goes to the same safety
        // board position, so only this mask tells the drives apart: position 3 gives 4.
        select(1 << (position - 1));
        return fw("servo" + std::to_string(joint), positions().safeioId, fwSlot);
    });
}

int VelmoUpdateSelaLiteVRAX::updateSafeIO()
{
    select(positions().safeioId);
    int ret = safetyChips(vrax_update::kVRAXSelaLiteSafeioSTScbA, vrax_update::kVRAXSelaLiteSafeioSTScbB);
    afterSafetyChips();
    return ret;
}

int VelmoUpdateSelaLiteVRAX::updateUniIO()
{
    // Makes no select of its own, so moving this step changes which of the strategy's selects came
    // last before it. In execute() that is the one in updateSafeIO().
    return fw("unio", positions().safeioId, kFWUniioIndex);
}

int VelmoUpdateSelaLiteVRAX::updateAllXml()
{
    // The only XML transfer of this strategy; the slots of the other boards are just marked
    // finished below, so allXml() is not used.
    int ret = xml(vrax_update::kVRAXSelaLiteSafeioSTXmlName, positions().safeioId, kXMLSafeioIndex);
    skipXML({kXMLUniioIndex});
    // The range ends at joint 7's slot on a 7-axis arm and at the terminal's slot otherwise, so
    // the numeric order of these constants decides which boards are shown as finished.
    for (int slot = kXMLServo1Index; slot <= (positions().sevenAxis ? kXMLServo7Index : kXMLTerminalioIndex); ++slot)
        VelmoInfo::instance().m_xmlUpdateStatus[slot - 1] = kFinishUpdate;
    return ret;
}
