// SII EEPROM images ("xml") of the slaves: the XML step of a whole run, the write of one image
// with its read-back verification, and the slaves' identities for the XML version route.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "ec_master.h"
#include "engine_clock.h"
#include "general_tools.h"
#include "jungleLog.h"
#include "velmo_foe.h"

namespace {

constexpr int kEepromMax = 0x80000;  // bytes the EEPROM commands can address
constexpr int kSizeWordOffset = 124;  // word 0x003E: size in Kibit minus 1
constexpr int kCountTimeoutUs = 20000;
constexpr int kWordWriteTimeoutUs = 200000;
constexpr int kWordReadTimeoutUs = 20000;
constexpr uint16 kEepromStatus8Byte = 0x40;

long elapsedMs(std::chrono::steady_clock::time_point since)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// The slaves on eth0, counted by a broadcast read; the count becomes the master's slave count.
int countSlaves(int& wkc)
{
    uint8 type[4] = {0};
    wkc = ec_BRD(0, ECT_REG_TYPE, sizeof type, type, kCountTimeoutUs);
    LOGI("ec_BRD wkc:%d.", wkc);
    if (wkc < 1)
        return 0;
    ec_slavecount = wkc;
    LOGI("%d slaves found", wkc);
    return wkc;
}

// The EEPROM to the master, by auto-increment address.
void eepromToMaster(uint16 aiadr)
{
    uint8 byte = 2;
    ec_APWR(aiadr, ECT_REG_EEPCFG, 1, &byte, EC_TIMEOUTRET);
    byte = 0;
    ec_APWR(aiadr, ECT_REG_EEPCFG, 1, &byte, EC_TIMEOUTRET);
}

// Bytes the slave's EEPROM holds, from its size word; 0 when the word cannot be read.
int eepromCapacity(int slave)
{
    const uint16 aiadr = static_cast<uint16>(1 - slave);
    eepromToMaster(aiadr);
    const uint64 value = ec_readeepromAP(aiadr, kSizeWordOffset / 2, kWordReadTimeoutUs);
    if (value == 0)
        return 0;  // a failed read (a size word and version of 0 are no EEPROM's)
    return std::min((static_cast<int>(value & 0xFFFF) + 1) * 128, kEepromMax);
}

// The code of a failed image write, unless an earlier failure set one.
void setCodeOnce(uint32_t code)
{
    uint32_t none = 0;
    g_ErrorCode.compare_exchange_strong(none, code);
}

}  // namespace

int VelmoFoe::processXMLUpdate(const char* fileName, uint16_t slaveId, int index)
{
    LOGI("update xml of slave %s, slaveId=%d, index=%d", fileName, slaveId, index);
    if (stopRequested()) {
        LOGW("request to stop update xml.");
        endRun();
    }
    std::atomic<int>& slot = VelmoInfo::instance().m_xmlUpdateStatus[index - 1];
    if (slot == kFinishUpdate) {
        LOGI("the xml of slave%d has been updated.", slaveId);
        return 1;
    }
    const std::string file = GeneralTools::findSpecifyFile(fileName, m_updateFiles);
    if (file.size() <= 9) {
        g_ErrorCode = kErrNoFile;
        LOGE("can't find the file:%s.g_ErrorCode=0x%x", fileName, g_ErrorCode.load());
        slot = kFailUpdate;
        endRun();
    }
    slot = kIsUpdating;
    if (updateSlaveXml(slaveId, file.c_str()) == 1) {
        slot = kFinishUpdate;
        return 1;
    }
    slot = kFailUpdate;
    endRun();
}

int VelmoFoe::updateSlaveXml(int slave, const char* updateFilename)
{
    LOGI("<--- enter this function");
    engine::waitMs(1000);
    if (ec_init("eth0") <= 0) {
        LOGE("failed to eth0.");
        setCodeOnce(kErrEthInit);
        return -1;
    }
    int wkc = 0;
    const int count = countSlaves(wkc);
    if (count < 1) {
        LOGE("No slaves found!.");
        setCodeOnce(kErrSlaveConfig);
        return -1;
    }
    if (slave < 0 || slave > count) {
        LOGE("slave %d is not on the bus of %d slaves.", slave, count);
        setCodeOnce(kErrSlaveId);
        return -1;
    }
    memset(m_writeFilebuffer, 0, sizeof m_writeFilebuffer);
    if (GeneralTools::readSpecifyFile(updateFilename, m_filesize, m_writeFilebuffer, kBufferSize) != 1) {
        LOGE("failed to read file, stop update.");
        return -1;
    }
    LOGI("read file %s success, slave %d busy...", updateFilename, slave);
    // An image that the EEPROM cannot hold is refused before its first word.
    const int capacity = slave > 0 ? eepromCapacity(slave) : 0;
    if (m_filesize == 0 || (capacity > 0 && m_filesize > capacity)) {
        g_ErrorCode = kErrImageSize;
        LOGE("the image %s has %d bytes, the EEPROM of slave %d holds %d.g_ErrorCode=0x%x", updateFilename,
             m_filesize, slave, capacity, g_ErrorCode.load());
        return -1;
    }

    for (int i = 0; i < 4; ++i) {
        memset(m_readFilebuffer, 0, sizeof m_readFilebuffer);
        auto start = std::chrono::steady_clock::now();
        if (eepromWrite(slave, 0, m_filesize) != 1) {
            engine::waitUs(500);
            LOGW("eeprom write fail, i = %d", i);
            if (stopRequested())
                return -1;
            continue;
        }
        LOGI("eeprom write success, i = %d. using time: %ldms.", i, elapsedMs(start));
        engine::waitMs(1000);
        if (ec_init("eth0") <= 0) {
            engine::waitMs(500);
            LOGE("while failed to eth0.");
            continue;
        }
        bool read = false;
        int size = 0;
        if (countSlaves(wkc) > 0) {
            start = std::chrono::steady_clock::now();
            if (eepromRead(slave, 0, 128) == 1) {
                LOGI("read addr 0x0000 eeprom success, i = %d", i);
                uint16_t word = 0;
                memcpy(&word, m_readFilebuffer + kSizeWordOffset, sizeof word);
                size = std::min((word + 1) * 128, kEepromMax);
                read = size <= 128 || eepromRead(slave, 128, size - 128) == 1;
            }
        }
        if (read) {
            LOGI("read eeprom success, i = %d. using time: %ldms.", i, elapsedMs(start));
            // The read-back is kept for the record; the image in memory is what it must equal.
            GeneralTools::outputReadbin(m_readFilebuffer, size);
            if (size == m_filesize && memcmp(m_readFilebuffer, m_writeFilebuffer, static_cast<size_t>(size)) == 0) {
                LOGI("success-update slave xml end!");
                return 1;
            }
        }
        engine::waitMs(500);
        LOGW("slave %d eeprom read fail, i = %d. wkc = %d", slave, i, wkc);
        if (stopRequested())
            return -1;
    }
    LOGE("failed to update slave xml end!");
    setCodeOnce(kErrXmlWrite);
    return -1;
}

int VelmoFoe::eepromWrite(int slave, int start, int length)
{
    LOGI("<--- enter this function");
    if (slave <= 0 || slave > ec_slavecount || start < 0 || length < 0 || start + length > kEepromMax)
        return 0;
    const uint16 aiadr = static_cast<uint16>(1 - slave);
    eepromToMaster(aiadr);
    int ret = 0;
    for (int offset = start; offset < start + length; offset += 2) {
        if (stopRequested()) {
            LOGW("request to stop: the EEPROM write of slave %d ends at byte %d.", slave, offset);
            return 0;
        }
        const uint16 word = static_cast<uint16>(static_cast<uint8>(m_writeFilebuffer[offset]) |
                                                static_cast<uint8>(m_writeFilebuffer[offset + 1]) << 8);
        ret = ec_writeeepromAP(aiadr, static_cast<uint16>(offset / 2), word, kWordWriteTimeoutUs);
    }
    if (ret == 1)
        LOGI("write eeprom success.");
    else
        LOGE("failed to writeeepromAP, ret = %d", ret);
    return ret;
}

int VelmoFoe::eepromRead(int slave, int start, int length)
{
    LOGI("<--- enter this function");
    LOGI("ec_slavecount = %d, salve = %d, start + length = %d, maxbuf = %d", ec_slavecount, slave, start + length,
         kEepromMax);
    if (slave <= 0 || slave > ec_slavecount || start < 0 || length < 0 || start + length > kEepromMax) {
        LOGE("failed to read xml");
        return 0;
    }
    LOGI("ready to read xml");
    const uint16 aiadr = static_cast<uint16>(1 - slave);
    eepromToMaster(aiadr);
    uint8 status[2] = {0, 0};
    ec_APRD(aiadr, ECT_REG_EEPSTAT, sizeof status, status, EC_TIMEOUTRET);
    const int step = (status[0] & kEepromStatus8Byte) ? 8 : 4;
    for (int offset = start; offset < start + length; offset += step) {
        uint64 value = ec_readeepromAP(aiadr, static_cast<uint16>(offset / 2), kWordReadTimeoutUs);
        for (int b = 0; b < step; ++b)
            m_readFilebuffer[offset + b] = static_cast<char>((value >> (8 * b)) & 0xFF);
    }
    LOGI("end reading xml");
    return 1;
}

int VelmoFoe::readXmlFromEEProm(const char* ifname)
{
    if (GeneralTools::pkillCodesysControl() == -1)
        return -1;
    if (ec_init(ifname) <= 0) {
        LOGE("No socket connection on %s", ifname);
        return 1;
    }
    LOGI("ec_init on %s succeeded", ifname);
    VelmoInfo& info = VelmoInfo::instance();
    for (XmlInfo& record : info.m_xmlActualVersion)
        record = XmlInfo{0, 0};
    static char ioMap[4096];
    memset(ioMap, 0, sizeof ioMap);
    if (ec_config(FALSE, ioMap) <= 0) {
        LOGE("No slaves found!");
        return 1;
    }
    ec_configdc();
    while (ec_iserror())
        printf("%s", ec_elist2string());
    LOGI("%d slaves found and configured", ec_slavecount);
    ec_readstate();
    LOGI("start to print info");
    info.m_actualSlaveCount = ec_slavecount;
    for (int p = 1; p <= ec_slavecount && p <= kIdentitySlots; ++p) {
        LOGI("%d-pid:%d", p, static_cast<int>(ec_slave[p].eep_id));
        LOGI("%d-rev:%d", p, static_cast<int>(ec_slave[p].eep_rev));
        info.m_xmlActualVersion[p - 1] = XmlInfo{static_cast<int>(ec_slave[p].eep_id), static_cast<int>(ec_slave[p].eep_rev)};
    }
    fflush(stdout);
    return 0;
}
