// PraxaDesk's reading of controller replies: every protocol call of the control service (22000)
// and of PraxaServer (22002) gets the input as its reply body. The HTTP layer is replaced by
// the one below; nothing leaves the process.
//
// Input: one byte choosing the call, one byte choosing the HTTP status of calls that look at it
// (even: 200, odd: 400), then the reply body.
#include "CommonData.h"
#include "VelmoHttpCurlManager.h"
#include "VelmoProtocol.h"

#include <QCoreApplication>

#include <cstdint>

#include "DeskFuzzSupport.h"

namespace {

// Both globals are rewritten for each input before the protocol call, and the HTTP functions below
// read them. They are the only way the input reaches the protocol code as a reply.
QByteArray g_reply;
int g_status = 200;

// The HTTP functions below ignore their address argument, so this value only has to satisfy the
// callers and is never connected to.
const QString kIp = QStringLiteral("192.168.5.1");

class FuzzProtocol : public VelmoProtocol {
protected:
    COptional<QHash<QString, bool>> showFirmAdvanceUI() override { return {}; }
    // Ties this answer to the status bit: 400 gives true, 200 gives false. Both ways are thus
    // reachable without spending another input byte, though the answer cannot vary independently
    // of the status.
    COptional<bool> servoIdAndIndexNeedSpecialHandle() override { return COptional<bool>(g_status != 200); }
    // Returns at once, so code that waits here between polls costs an input no time.
    void servoPollWait(int) override {}
};

VelmoType::StructSettingsServoParams servoParams()
{
    VelmoType::StructSettingsServoParams params;
    // Two entries with the same key and value but different joints. J7 goes past a count of six
    // axes and fits a count of seven, both of which the input can select.
    for (const char *joint : {"J1", "J7"}) {
        VelmoType::StructServoParam p;
        p.servoNum = QString::fromLatin1(joint);
        p.key = QStringLiteral("addr0A0B01");
        p.value = 3.5;
        params.servoParams.append(p);
    }
    return params;
}

} // namespace

// This and the two definitions below stand in for the class's own, so linking its regular source
// as well would define them twice. The overloads without a status pointer return the body even
// when g_status is 400.
QByteArray VelmoHttpCurlManager::httpManagerGet(QString, int) { return g_reply; }

QByteArray VelmoHttpCurlManager::httpManagerPost(QString, QString, int) { return g_reply; }

// A 400 returns an empty array and hands the body over through errorBody; a 200 returns the body
// and leaves errorBody untouched. Either pointer may be null.
QByteArray VelmoHttpCurlManager::httpManagerPost(QString, QString, int, int *status, QByteArray *errorBody)
{
    if (status)
        *status = g_status;
    if (g_status != 200) {
        if (errorBody)
            *errorBody = g_reply;
        return QByteArray();
    }
    return g_reply;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    DeskFuzz::startApplication<QCoreApplication>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Both selector bytes must exist before they are read. An input of exactly two bytes passes
    // and tests an empty reply.
    if (size < 2)
        return 0;
    const int call = data[0];
    g_status = (data[1] & 1) ? 400 : 200;
    g_reply = QByteArray(reinterpret_cast<const char *>(data + 2), static_cast<int>(size - 2));
    // Bit 1 of the second byte picks the axis count, beside the status in bit 0: 2 means 200 with
    // seven axes, 3 means 400 with seven. The count is static, so it is set every time to keep the
    // last input's choice from leaking in.
    CommonData::setAxisCount((data[1] & 2) ? 7 : 6);

    FuzzProtocol p;
    // Bytes wrap around, so 0, 40 and 80 all pick case 0. Changing the modulus for a new case
    // remaps the saved inputs whose first byte is 40 or more.
    switch (call % 40) {
    case 0: p.postUpdateDiskCheck(kIp); break;
    case 1: p.postUpdateCheckKernelVersion(kIp, QStringLiteral("V1")); break;
    case 2: p.getUpdateCheckPartitionOccupancy(kIp); break;
    case 3: p.postUpdateKernel(kIp, QStringLiteral("V2")); break;
    case 4: p.postFileSavePos(kIp, QStringLiteral("{}")); break;
    case 5: p.getFileSavePos(kIp); break;
    case 6: p.postFaultRepair(kIp, QStringLiteral("{}"), QStringLiteral("00:11:22:33:44:55"), QStringLiteral("2024-01-02"),
                              QStringLiteral("03:04:05"), QStringLiteral("V1"));
        break;
    case 7: p.postFaultCheck(kIp, QStringLiteral("{}")); break;
    case 8: p.postFaultCheck(kIp, FaultCheckData(), 3000); break;
    case 9: p.getNetworkCardMac(kIp); break;
    case 10: p.getProtocolVersion(kIp); break;
    case 11: p.postUpdateHalmFwAndXml(kIp, VelmoType::UpdateFirmware()); break;
    case 12: p.getUpdateHalmStatus(kIp); break;
    case 13: p.postUpdateHalmSingleFwAndXml(kIp, VelmoType::StructHalmSingleFwAndXml()); break;
    case 14: p.getUpdateSingleStatus(kIp); break;
    case 15: p.postUpdateKestaProSingleFwAndXml(kIp, VelmoType::StructKestaProSingleFwAndXml()); break;
    case 16: p.postUpdateTesk400SingleFwAndXml(kIp, VelmoType::StructTesk400SingleFwAndXml()); break;
    case 17: p.postUpdateContinue(kIp); break;
    case 18: p.getXmlVersion(kIp); break;
    case 19: p.getConnectionState(kIp); break;
    case 20: p.getSettingsVersion(kIp); break;
    case 21: p.postSettingsVersion(kIp, QStringLiteral("{}")); break;
    case 22: p.getPropertiesAxis(kIp); break;
    case 23: p.getControllerType(kIp); break;
    case 24: p.getPropertiesCabinetType(kIp); break;
    case 25: p.postSettingsControlMode(kIp, QStringLiteral("manual")); break;
    case 26: p.getSettingsControlMode(kIp); break;
    case 27: p.getSettingsProductInfoHardwareInfo(kIp); break;
    case 28: p.getSettingsProductInfoControllerSn(kIp, 3000); break;
    case 29: p.postSettingsProductInfoControllerSn(kIp, ControllerSnData(), 3000); break;
    case 30: p.postV3SettingsProductInfoControllerSn(kIp, V3ControllerSnData(), 3000); break;
    case 31: p.postSettingsProductInfoRobotArmSn(kIp, RobotArmSnData(), 3000); break;
    case 32: p.postInterfaceClearAlarms(kIp, 3000); break;
    case 33: p.getInterfaceWifiConfig(kIp, 3000); break;
    case 34: p.postInterfaceWifiConfig(kIp, VelmoType::WifiConfig(), 3000); break;
    case 35: p.postFactoryCalibrationMode(kIp, 1, 3000); break;
    case 36: p.getProtocolExchange(kIp); break;
    case 37:
        // The post and the get run on the same object and receive the same body, so one input has
        // to serve as both replies.
        p.postSettingsReadServoParams(kIp, servoParams());
        p.getSettingsReadServoParams(kIp);
        break;
    case 38:
        p.postSettingsModifyServoParams(kIp, servoParams());
        p.getSettingsModifyServoParams(kIp);
        break;
    // Reached only by remainder 39, for example from byte 79.
    default: p.getReadServoValueDianjixinghao(kIp); break;
    }
    return 0;
}
