/*
 * Picks the strategy object for an arm and its cabinet and provides the default update steps that
 * the strategies override. updaterFactory() compares the name strings; execute() then calls the
 * virtual steps, XML images first and firmware board by board after them. The steps end in the
 * VelmoFoe singleton, or in a skip that only writes a finished status into VelmoInfo. Results are
 * joined with '|' and not tested in between, so a returned error alone does not keep the next step
 * from being called. Slot numbers count from 1, while the status arrays count from 0.
 */
#include "velmo_update.h"

#include <cstring>

#include "jungleLog.h"
#include "velmo_foe.h"
#include "velmo_update_models.h"

// The four keywords set here serve only the default updateAllXml(); the strategies that override
// it pass constants of their own.
VelmoUpdate::VelmoUpdate(std::string armType, std::string cabType, std::string cabVersion, std::string armName)
    : m_armType(std::move(armType)),
      m_cabType(std::move(cabType)),
      m_cabVersion(std::move(cabVersion)),
      m_armName(std::move(armName)),
      m_terminalXmlName("Halm_TerminalIO_ST_XML"),
      m_servoXmlName("Halm_Servo_ST_XML"),
      m_uniIOXmlName("Halm_UniIO_ST_XML"),
      m_safeIOXmlName("Halm_SafeIO_ST_XML")
{
}

const UpdateRequest& VelmoUpdate::positions()
{
    return VelmoFoe::instance().request();
}

int VelmoUpdate::fw(const char* key, int position, int slot)
{
    return VelmoFoe::instance().processFWUpdate(key, static_cast<uint16_t>(position), slot);
}

int VelmoUpdate::xml(const char* keyword, int position, int slot)
{
    return VelmoFoe::instance().processXMLUpdate(keyword, static_cast<uint16_t>(position), slot);
}

int VelmoUpdate::safetyChips(const char* chipA, const char* chipB)
{
    VelmoFoe& foe = VelmoFoe::instance();
    const uint16_t s = static_cast<uint16_t>(positions().safeioId);
    // Chip A first, then chip B: two statements, as the operands of '|' have no order.
    int ret = foe.findAndUpdateSafeIOAB(s, 1, kFWSafeioAIndex, chipA, chipB);
    // Chip B is addressed whatever chip A returned; '|=' keeps a nonzero result of either.
    ret |= foe.findAndUpdateSafeIOAB(s, 2, kFWSafeioBIndex, chipA, chipB);
    return ret;
}

int VelmoUpdate::select(int value)
{
    // The value goes to the safety board's own position, whichever board it selects.
    return VelmoFoe::instance().writeSDOData(positions().safeioId, 0x5801, 0, value);
}

void VelmoUpdate::skipFW(std::initializer_list<int> slots)
{
    // Slots count from 1 and the array from 0, so slot 5 is element 4; a slot of 0 would write in
    // front of the array.
    for (int slot : slots)
        VelmoInfo::instance().m_fwUpdateStatus[slot - 1] = kFinishUpdate;
}

void VelmoUpdate::skipXML(std::initializer_list<int> slots)
{
    for (int slot : slots)
        VelmoInfo::instance().m_xmlUpdateStatus[slot - 1] = kFinishUpdate;
}

int VelmoUpdate::skipSafety()
{
    // Covers the two firmware slots only. The safety board's XML slot is separate and needs its
    // own skipXML(), as in execute().
    skipFW({kFWSafeioAIndex, kFWSafeioBIndex});
    return kExecuteSuccess;
}

int VelmoUpdate::skipFeedback()
{
    skipFW({kFWFeedbackIndex});
    return kExecuteSuccess;
}

int VelmoUpdate::forEachServo(const std::function<int(int, int, int, int)>& step)
{
    const UpdateRequest& p = positions();
    int ret = 0;
    // Goes from the highest position down. With firstServoId 2 and lastServoId 7 the steps get
    // joints 6, 5, 4, 3, 2, 1; when lastServoId is below firstServoId no step runs and the result
    // is 0.
    for (int position = p.lastServoId; position >= p.firstServoId; --position) {
        const int joint = position - p.firstServoId + 1;
        // Joint 7 has slot constants of its own, while joints 1 to 6 are counted up from the first
        // slot, so those six must stay consecutive: joint 3 gets kFWServo1Index + 2.
        const int fwSlot = joint == 7 ? kFWServo7Index : kFWServo1Index + joint - 1;
        const int xmlSlot = joint == 7 ? kXMLServo7Index : kXMLServo1Index + joint - 1;
        ret |= step(position, joint, fwSlot, xmlSlot);
    }
    return ret;
}

int VelmoUpdate::servoLoop()
{
    return forEachServo([](int position, int joint, int fwSlot, int) {
        // The firmware key carries the joint number, not the slave position: joint 3 asks for
        // "servo3" wherever the arm begins on the bus.
        return fw("servo" + std::to_string(joint), position, fwSlot);
    });
}

int VelmoUpdate::xmlServoLoop(const char* keyword)
{
    // Every drive gets the image of the same keyword; only position and slot differ.
    return forEachServo([keyword](int position, int, int, int xmlSlot) { return xml(keyword, position, xmlSlot); });
}

int VelmoUpdate::allXml(const XmlPlan& plan)
{
    int ret = xml(plan.terminal, positions().termiminalIoId, kXMLTerminalioIndex);
    ret |= plan.servos();
    // Marks the slot before the safety board's transfer starts. With uniio null and this flag
    // false, nothing here would touch the universal IO's slot.
    if (plan.skipUniFirst)
        skipXML({kXMLUniioIndex});
    if (plan.safety)
        ret |= xml(plan.safety, positions().safeioId, kXMLSafeioIndex);
    else
        skipXML({kXMLSafeioIndex});
    // uniPosition is read only when there is an image, so plans without one can pass 0.
    if (plan.uniio)
        ret |= xml(plan.uniio, plan.uniPosition, kXMLUniioIndex);
    return ret;
}

int VelmoUpdate::execute()
{
    // A virtual call, like the steps below it: the strategy's override supplies the keywords and
    // positions.
    int ret = updateAllXml();
    ret |= updateTerminal();
    ret |= updateServo();
    // A "vrax" cabinet gets the safety step but, further down, no feedback step. Any other type
    // but "big" has the safety slots marked finished without updateSafeIO() being called.
    if (m_cabType == "big" || m_cabType == "vrax") {
        ret |= updateSafeIO();
    } else {
        skipXML({kXMLSafeioIndex});
        ret |= skipSafety();
    }
    ret |= m_cabType == "big" ? updateFeedback() : skipFeedback();
    ret |= updateControl();
    ret |= updateUniIO();
    return ret;
}

int VelmoUpdate::updateTerminal()
{
    return fw("terminal", positions().termiminalIoId, kFWTerminalioIndex);
}

int VelmoUpdate::updateServo()
{
    return servoLoop();
}

int VelmoUpdate::updateSafeIO()
{
    return fw("safeio", positions().safeioId, kFWSafeioAIndex);
}

int VelmoUpdate::updateUniIO()
{
    return fw("tarnbox", positions().mcuId, kFWUniioIndex);
}

int VelmoUpdate::updateControl()
{
    return VelmoFoe::instance().updateControl(kFWControlIndex);
}

int VelmoUpdate::updateFeedback()
{
    return fw("feedback", positions().safeioId, kFWFeedbackIndex);
}

int VelmoUpdate::updateAllXml()
{
    // The plan is filled by position, so the values must follow the field order of XmlPlan. The
    // c_str() pointers stay valid because the members outlive the call.
    return allXml({m_terminalXmlName.c_str(), [this] { return xmlServoLoop(m_servoXmlName.c_str()); },
                   m_safeIOXmlName.c_str(), false, m_uniIOXmlName.c_str(), positions().mcuId});
}

namespace {

bool has(const std::string& text, const char* part)
{
    // A case-sensitive search anywhere in the text, so "SelaLite" also counts as "Sela".
    return text.find(part) != std::string::npos;
}

template <typename T>
std::shared_ptr<VelmoUpdate> make(const char* name, const std::string& armType, const std::string& cabType,
                                  const std::string& cabVersion, const std::string& armName)
{
    LOGI("return %s", name);
    return std::make_shared<T>(armType, cabType, cabVersion, armName);
}

}  // namespace

std::shared_ptr<VelmoUpdate> updaterFactory(std::string armType, std::string cabType, std::string cabVersion,
                                            std::string armName)
{
    LOGI("armType : %s; cabType : %s, cabVersion : %s, armName : %s", armType.c_str(), cabType.c_str(),
         cabVersion.c_str(), armName.c_str());
    const bool halm = has(armType, "Halm");
#define VELMO_MAKE(Class) make<Class>(#Class, armType, cabType, cabVersion, armName)
    // The first match wins, so the order of these tests is part of the rule. KIBO may stand in
    // either the arm type or the arm name.
    if (cabType == "YELT" && (has(armType, "KIBO") || has(armName, "KIBO")))
        return VELMO_MAKE(VelmoUpdateKIBO);
    // Has to come before the V1 and V2 tests: an H arm on a big cabinet would otherwise be taken
    // by its cabinet version, which this test ignores.
    if (halm && cabType == "big" && VelmoUpdateHalmH::isHalmHRobot(armName))
        return VELMO_MAKE(VelmoUpdateHalmH);
    if (halm && cabType == "big" && cabVersion == "V1")
        return VELMO_MAKE(VelmoUpdateHalmv1);
    if (halm && cabType == "big" && cabVersion == "V2")
        return VELMO_MAKE(VelmoUpdateHalmv2);
    if (halm && cabType == "small" && cabVersion == "V2")
        return VELMO_MAKE(VelmoUpdateHalmV2TarnBOX);
    if (halm && cabType == "small" && cabVersion == "V1")
        return VELMO_MAKE(VelmoUpdateHalmv1Tarnbox);
    if (has(armType, "Sela") && cabType == "small")
        return VELMO_MAKE(VelmoUpdateSela);
    if (has(armType, "Tesk6") && cabType == "small")
        return VELMO_MAKE(VelmoUpdateTesk6);
    if (halm && cabType == "vrax")
        return VELMO_MAKE(VelmoUpdateHalmv2VRAX);
    // Must stay ahead of the plain "Sela" test below, which a SelaLite arm would pass too.
    if (has(armType, "SelaLite") && cabType == "vrax")
        return VELMO_MAKE(VelmoUpdateSelaLiteVRAX);
    if (has(armType, "Sela") && cabType == "vrax")
        return VELMO_MAKE(VelmoUpdateSelaVRAX);
#undef VELMO_MAKE
    LOGE("updater not found! armType=%s, cabType=%s, cabVersion=%s, armName=%s", armType.c_str(), cabType.c_str(),
         cabVersion.c_str(), armName.c_str());
    // Throws a std::string, which a handler for std::exception does not catch.
    throw std::string("updater not found!");
}
