// Firmware images written to a slave by FoE: the step of one board, one chip of the safety
// board, one candidate keyword, and the write of one file.
#include <cstring>

#include "ec_master.h"
#include "engine_clock.h"
#include "general_tools.h"
#include "jungleLog.h"
#include "velmo_foe.h"

namespace {

constexpr int kInitCheckUs = 8000000;
constexpr int kStateCheckUs = 2000000;
constexpr int kFoeAnswerUs = 8000000;

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Which state counts as back in INIT after the write: 1 INIT or no answer yet, 2 and 3 INIT.
int nameClass(const std::string& name)
{
    for (const char* part : {"RX", "TarnBOX", "Tesk6", kSelaTerminalLegacyName}) {
        if (contains(name, part))
            return 1;
    }
    for (const char* part : {"ST", "GD", "FeedBack", "Halm5", "VRAX_SELT_", "VRAX_"}) {
        if (contains(name, part))
            return 2;
    }
    return contains(name, "TI") ? 3 : 0;
}

// One state request: the entry's state, the AL control write, a second's pause, the check.
uint16 requestState(uint16 slave, uint16 state, int timeoutUs)
{
    ec_slave[slave].state = state;
    ec_writestate(slave);
    engine::waitMs(1000);
    return ec_statecheck_new(slave, state, engine::timeoutUs(timeoutUs));
}

// A mailbox word of the SII EEPROM. 0 is what a read that ran out of time gives (a lost frame, a
// stalled slave): a sync manager set up with it has no mailbox, and the slave refuses BOOT.
uint32 readMailboxWord(uint16 slave, uint16 address)
{
    uint32 data = 0;
    for (int attempt = 0; attempt < 5 && data == 0; ++attempt)
        data = ec_readeeprom(slave, address, EC_TIMEOUTEEP);
    return data;
}

std::atomic<int>& fwSlot(int index)
{
    return VelmoInfo::instance().m_fwUpdateStatus[index - 1];
}

// 0x7007 when no file was found, unless another failure already holds the code.
void setNoFileCode()
{
    uint32_t code = g_ErrorCode.load();
    if (code == 0 || code == kErrFoeNotFound)
        g_ErrorCode = kErrNoFile;
}

// A code that tells why a board failed; 0 and the slave's refusals of a name that another name
// may cure say nothing of it.
bool isRealFailure(uint32_t code)
{
    return code != 0 && code != kErrFoeNotFound && code != kErrFoeNotBootstrap;
}

}  // namespace

int VelmoFoe::processFWUpdate(const char* slaveName, uint16_t slaveId, int index)
{
    LOGI("ready to update firmware of %s,slaveId=%d,index=%d", slaveName, slaveId, index);
    if (stopRequested()) {
        LOGW("request to stop update firmware.");
        endRun();
    }
    std::atomic<int>& slot = fwSlot(index);
    if (slot == kFinishUpdate) {
        LOGW("This slave has been updated successfully");
        return 1;
    }
    LOGI("ready to update, slaveName = %s.", slaveName);
    slot = kIsUpdating;
    const auto& names = VelmoInfo::instance().m_desiredFWNameKeyMap;
    auto it = names.find(slaveName);
    if (it == names.end()) {
        LOGE("failed to find spacify file.");
        slot = kFailUpdate;
        endRun();
    }
    const std::vector<std::string>& candidates = it->second;
    LOGI("find the key in map:%s.", slaveName);
    LOGI("tmp.fileNameCount = %d.", static_cast<int>(candidates.size()));
    for (const std::string& name : candidates)
        LOGI("file Name:%s", name.c_str());

    int result = -1;
    bool fileFound = false;
    uint32_t firstFailure = 0;  // the first real failure of the board stands
    // The code of a failed try is kept here while other names are tried: a poll meanwhile shows
    // no failure for a board that may still be written.
    const uint32_t codeBefore = g_ErrorCode.load();
    uint32_t lastCode = codeBefore;
    for (size_t i = 0; i < candidates.size() && !stopRequested(); ++i) {
        result = findAndUpdateSlaveFW(slaveName, candidates[i].c_str(), slaveId);
        if (result == 1) {
            LOGI("the result of update firmware of %s is success.index=%d.", slaveName, index);
            g_ErrorCode = codeBefore;
            slot = kFinishUpdate;
            engine::waitMs(1000);
            return 1;
        }
        const uint32_t code = g_ErrorCode.load();
        if (result != -2) {
            fileFound = true;
            if (firstFailure == 0 && isRealFailure(code))
                firstFailure = code;
        }
        if (code != codeBefore)
            lastCode = i + 1 < candidates.size() && code == kErrFoeNotBootstrap ? codeBefore : code;
        if (i + 1 < candidates.size() && code != codeBefore) {
            LOGI("the code 0x%x of a failed try is kept back while other names are tried.", code);
            g_ErrorCode = codeBefore;
        }
        LOGW("failed to update, continue ...");
        engine::waitMs(500);
    }
    if (firstFailure != 0) {
        // Later keywords that match no file (or fail on a lost link) do not replace it.
        g_ErrorCode = firstFailure;
        LOGE("g_ErrorCode=0x%x\n", g_ErrorCode.load());
    } else if (result == -2 && !fileFound) {
        setNoFileCode();
        LOGE("g_ErrorCode=0x%x\n", g_ErrorCode.load());
    } else if (g_ErrorCode == codeBefore) {
        g_ErrorCode = lastCode;  // the last try's own code (a name without a file has none)
    }
    LOGE("failed to update, exit this thread");
    slot = kFailUpdate;
    endRun();
}

int VelmoFoe::findAndUpdateSafeIOAB(uint16_t slaveId, int scbNum, int index, const std::string& safeFirmAName,
                                    const std::string& safeFirmBName)
{
    std::atomic<int>& slot = fwSlot(index);
    if (slot == kFinishUpdate) {
        LOGW("This slave has been updated successfully");
        return 1;
    }
    slot = kIsUpdating;
    int result = -1;
    const std::string* keyword = scbNum == 1 ? &safeFirmAName : scbNum == 2 ? &safeFirmBName : nullptr;
    if (keyword)
        result = findAndUpdateSlaveFW("safeio", keyword->c_str(), slaveId);
    if (result != 1)
        LOGE("failed to update %s, ret=%d.", keyword ? keyword->c_str() : "", result);
    if (result == 1) {
        slot = kFinishUpdate;
        return 1;
    }
    if (result == -2) {
        setNoFileCode();
        LOGE("can't find the update file.g_ErrorCode=0x%x\n", g_ErrorCode.load());
    }
    slot = kFailUpdate;
    endRun();
}

int VelmoFoe::findAndUpdateSlaveFW(const char* slaveName, const char* fileNameKey, uint16_t slaveId)
{
    LOGI("<--- enter this function to update %s.", slaveName);
    std::string versionKey = slaveName;
    if (versionKey.compare(0, 5, "servo") == 0 && versionKey.size() > 6 && versionKey[5] >= '1' &&
        versionKey[5] <= '7') {
        versionKey.resize(6);
        LOGI("Converted slaveName from %s to %s", slaveName, versionKey.c_str());
    }
    const std::string file = GeneralTools::findSpecifyFile(fileNameKey, m_updateFiles);
    if (file.empty()) {
        LOGE("failed to find the update file by keyword %s.", fileNameKey);
        return -2;
    }
    LOGI("Find file %s by keyword %s successfully.", file.c_str(), fileNameKey);
    auto version = m_req.currentVersionMap.find(versionKey);
    if (version == m_req.currentVersionMap.end()) {
        LOGE("failed to find spacify version.");
        return -1;
    }
    const std::string fileVersion = GeneralTools::getVersionFromFileName(file);
    LOGI("fileNameVersion=%s,currentVersion=%s.", fileVersion.c_str(), version->second.c_str());
    if (GeneralTools::comVersion(fileVersion, version->second) == 0) {
        LOGW("The firmware version is the same, slave%d no need to update %s.", slaveId, file.c_str());
        return 1;
    }
    int ret = updateSlaveFW(slaveId, file.c_str()) == 1 ? 1 : -1;
    LOGI("<--- exit this function.");
    return ret;
}

int VelmoFoe::updateSlaveFW(uint16_t slave, const char* updateFileName)
{
    const std::string name = updateFileName ? updateFileName : "";
    const int cls = nameClass(name);
    if (cls == 0) {
        g_ErrorCode = kErrFileName;
        LOGE("Unable to recognize this name:%s.g_ErrorCode=0x%x", name.c_str(), g_ErrorCode.load());
        return -1;
    }
    ec_dcsync0(slave, FALSE, 8000, 0);
    if (slave == 0 || slave > ec_slavecount) {
        g_ErrorCode = kErrSlaveId;
        LOGE("The count of salve is wrong, update salve id is %d, actul salve count is %d.g_ErrorCode=0x%x", slave,
             ec_slavecount, g_ErrorCode.load());
        return -1;
    }
    LOGI("starting update firmware of slave:%d using file:%s.", slave, name.c_str());
    LOGI("change slave[%d] state to init=1.", slave);
    uint16 state = 0;
    for (int attempt = 0; attempt < 5 && state != EC_STATE_INIT; ++attempt)
        state = requestState(slave, EC_STATE_INIT, kInitCheckUs);
    if (state != EC_STATE_INIT) {
        g_ErrorCode = kErrInitState;
        LOGE("failed to switch state to init, actual state=%d.g_ErrorCode=0x%x", state, g_ErrorCode.load());
        return -1;
    }

    // The standard mailbox from the SII EEPROM, written to SM0 and SM1.
    ec_slavet& entry = ec_slave[slave];
    uint32 data = readMailboxWord(slave, ECT_SII_RXMBXADR);
    LOGI("sm0 data=0x%x.", data);
    entry.SM[0].StartAddr = entry.mbx_wo = static_cast<uint16>(data);
    entry.SM[0].SMlength = entry.mbx_l = static_cast<uint16>(data >> 16);
    data = readMailboxWord(slave, ECT_SII_TXMBXADR);
    LOGI("sm1 data=0x%x.", data);
    entry.SM[1].StartAddr = entry.mbx_ro = static_cast<uint16>(data);
    entry.SM[1].SMlength = entry.mbx_rl = static_cast<uint16>(data >> 16);
    LOGI("SM0 A:%4.4x L:%4d F:%8.8x.", entry.SM[0].StartAddr, entry.SM[0].SMlength, entry.SM[0].SMflags);
    LOGI("SM1 A:%4.4x L:%4d F:%8.8x.", entry.SM[1].StartAddr, entry.SM[1].SMlength, entry.SM[1].SMflags);
    ec_FPWR(entry.configadr, ECT_REG_SM0, sizeof(ec_smt), &entry.SM[0], EC_TIMEOUTRET);
    ec_FPWR(entry.configadr, ECT_REG_SM1, sizeof(ec_smt), &entry.SM[1], EC_TIMEOUTRET);

    LOGI("change slave[%d] state to boot=3.", slave);
    state = requestState(slave, EC_STATE_BOOT, kStateCheckUs);
    if (state != EC_STATE_BOOT) {
        g_ErrorCode = kErrBootState;
        LOGE("failed to switch state to boot, actual state=%d.g_ErrorCode=0x%x", state, g_ErrorCode.load());
        return -1;
    }
    LOGI("change slave[%d] state to init=1.", slave);
    state = requestState(slave, EC_STATE_INIT, kStateCheckUs);
    if (state == EC_STATE_INIT)
        LOGI("switch state to init successfully.");
    else
        LOGW("failed to switch state to init, actual state=%d.", state);
    LOGI("change slave[%d] state to boot=3.", slave);
    state = requestState(slave, EC_STATE_BOOT, kStateCheckUs);
    if (state == EC_STATE_BOOT)
        LOGI("switch state to boot successfully.");
    else
        LOGE("failed to switch state to boot=3, actual state=%d.", state);
    if (state != EC_STATE_BOOT || stopRequested()) {
        engine::waitMs(1000);
        LOGE("slave [%d] can't change state to Boot.", slave);
        return -1;
    }

    if (GeneralTools::readSpecifyFile(name.c_str(), m_filesize, m_writeFilebuffer, kBufferSize) != 1) {
        LOGE("File not read OK.");
        return -1;
    }
    if (m_filesize == 0) {
        // An empty transfer never ends a file on the slave: no image is no success.
        g_ErrorCode = kErrImageSize;
        LOGE("the file %s is empty.g_ErrorCode=0x%x", name.c_str(), g_ErrorCode.load());
        return -1;
    }
    LOGI("File read OK,name:%s, %d bytes.", name.c_str(), m_filesize);
    LOGI("start FoE write....,updateFileName=%s,filesize=%d.", name.c_str(), m_filesize);
    std::string foeName = name;
    int wkc = ec_FOEwrite(slave, &foeName[0], 0, m_filesize, m_writeFilebuffer, engine::timeoutUs(kFoeAnswerUs));
    bool written = wkc == 1;
    LOGI("foe write result is %s.g_TempFoeWriteErrCode=%d", written ? "success" : "failed", g_TempFoeWriteErrCode);
    // The first real failure stands: a write under another name that fails for another reason
    // (the request not placed once the link is gone) does not replace it.
    uint32_t firstFailure = !written && isRealFailure(g_TempFoeWriteErrCode) ? g_TempFoeWriteErrCode : 0;
    if (!written) {
        // The slave may know the image under another of its board's names.
        const std::string key = GeneralTools::getSlaveNameFromFile(name);
        const auto& names = VelmoInfo::instance().m_desiredFWNameKeyMap;
        auto it = names.find(key);
        const std::vector<std::string> none;
        const std::vector<std::string>& retries = it == names.end() ? none : it->second;
        LOGI("tmpSlaveName=%s,tryCount=%d.", key.c_str(), static_cast<int>(retries.size()));
        for (size_t i = 0; i < retries.size() && g_TempFoeWriteErrCode != 0 && !written; ++i) {
            LOGI("try %d time with name %s.", static_cast<int>(i + 1), retries[i].c_str());
            foeName = retries[i];
            wkc = ec_FOEwrite(slave, &foeName[0], 0, m_filesize, m_writeFilebuffer, engine::timeoutUs(kFoeAnswerUs));
            written = wkc == 1;
            LOGI("foe write result is %s.", written ? "success" : "failed");
            if (!written && firstFailure == 0 && isRealFailure(g_TempFoeWriteErrCode))
                firstFailure = g_TempFoeWriteErrCode;
        }
    }
    if (!written) {
        g_ErrorCode = firstFailure != 0 ? firstFailure : g_TempFoeWriteErrCode;
        g_TempFoeWriteErrCode = 0;
        return -1;
    }

    LOGI("after write file, changing slave %d state to init.", slave);
    auto accepted = [cls](uint16 s) { return s == EC_STATE_INIT || (cls == 1 && s == EC_STATE_NONE); };
    state = ec_statecheck_new(slave, EC_STATE_INIT, engine::timeoutUs(kStateCheckUs));
    if (state == EC_STATE_INIT)
        LOGI("switch state to init successfully.");
    else
        LOGW("failed to switch state to init, actual state=%d.", state);
    for (int attempt = 0; attempt < 4 && !stopRequested(); ++attempt) {
        state = requestState(slave, EC_STATE_INIT, kStateCheckUs);
        if (state == EC_STATE_INIT)
            LOGI("switch state to init successfully.");
        else
            LOGW("failed to switch state to init, actual state=%d.", state);
        if (accepted(state))
            return 1;
    }
    LOGE("failed to change slave [%d] state to init.", slave);
    return -1;
}
