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
constexpr int kOneAddressByteMax = 2048;  // EEPROMs of up to 16 Kbit take one address byte
constexpr int kWordAddressMax = 0x20000;  // bytes that 16-bit word addresses reach
constexpr int kSizeWordOffset = 124;  // word 0x003E: size in Kibit minus 1
constexpr int kHeaderBytes = 128;  // the first read of the read-back, and the size probe
constexpr int kCountTimeoutUs = 20000;
constexpr int kWordWriteTimeoutUs = 200000;
constexpr int kWordReadTimeoutUs = 20000;
// A word whose write or read fails is tried again, twice: a bus held up past the time-out (a busy
// controller) fails a word once, an EEPROM that cannot take or give it every time.
constexpr int kWordTries = 3;
constexpr uint16 kEepromStatus8Byte = 0x40;
constexpr uint8 kEepromTwoAddressBytes = 0x80;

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

int writeWord(uint16 aiadr, int offset, uint16 value)
{
    int ret = 0;
    for (int t = 0; t < kWordTries && ret != 1; ++t)
        ret = ec_writeeepromAP(aiadr, static_cast<uint16>(offset / 2), value, kWordWriteTimeoutUs);
    return ret;
}

bool readWords(uint16 aiadr, int offset, uint64* value)
{
    for (int t = 0; t < kWordTries; ++t) {
        if (ec_readeepromAP_ok(aiadr, static_cast<uint16>(offset / 2), kWordReadTimeoutUs, value) == 1)
            return true;
    }
    return false;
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

// Whether the image in the write buffer fits the slave's EEPROM, told by the EEPROM itself: the
// size word inside it is only what the last image written there claimed.
VelmoFoe::EepromFit VelmoFoe::eepromFit(int slave)
{
    const uint16 aiadr = static_cast<uint16>(1 - slave);
    eepromToMaster(aiadr);
    uint8 status[2] = {0, 0};
    if (ec_APRD(aiadr, ECT_REG_EEPSTAT, sizeof status, status, EC_TIMEOUTRET) <= 0) {
        LOGE("the EEPROM status of slave %d cannot be read.", slave);
        return EepromFit::Unreadable;
    }
    // The ESC's address algorithm is chosen by its wiring for the EEPROM it has; the master's
    // word addresses reach no further than 128 KiB.
    const int most = (status[0] & kEepromTwoAddressBytes) ? kWordAddressMax : kOneAddressByteMax;
    if (m_filesize > most) {
        LOGE("the EEPROM of slave %d holds at most %d bytes.", slave, most);
        return EepromFit::TooLarge;
    }
    if (m_filesize <= kHeaderBytes)
        return EepromFit::Fits;
    // An EEPROM ignores the address bits above its size: one smaller than the image's power of
    // two shows its first bytes again at half of it, or does not answer there.
    int half = kHeaderBytes;
    while (half * 2 < m_filesize)
        half *= 2;
    int ret = eepromRead(slave, 0, kHeaderBytes);
    if (ret != 1)
        return ret < 0 ? EepromFit::Stopped : EepromFit::Unreadable;
    const char* first = m_readFilebuffer;
    if (std::all_of(first, first + kHeaderBytes, [first](char c) { return c == first[0]; })) {
        LOGW("the first bytes of the EEPROM of slave %d are all alike: its size cannot be told.", slave);
        return EepromFit::Fits;
    }
    ret = eepromRead(slave, half, kHeaderBytes);
    if (ret < 0)
        return EepromFit::Stopped;
    if (ret == 0) {
        LOGE("the EEPROM of slave %d does not answer at byte %d.", slave, half);
        return EepromFit::TooLarge;
    }
    if (memcmp(first, m_readFilebuffer + half, kHeaderBytes) == 0) {
        LOGE("the EEPROM of slave %d shows its first bytes again at byte %d.", slave, half);
        return EepromFit::TooLarge;
    }
    return EepromFit::Fits;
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
    auto stopped = [slave](const char* what) {
        LOGW("request to stop, slave %d: %s.", slave, what);
        setCodeOnce(kErrStopped);
        return -1;
    };
    auto failed = [] {
        LOGE("failed to update slave xml end!");
        setCodeOnce(kErrXmlWrite);
        return -1;
    };
    // An image that the EEPROM cannot hold is refused before its first word.
    const EepromFit fit = m_filesize == 0 ? EepromFit::TooLarge : slave > 0 ? eepromFit(slave) : EepromFit::Fits;
    if (fit == EepromFit::Stopped)
        return stopped("the image is not begun");
    if (fit == EepromFit::Unreadable)
        return failed();
    if (fit == EepromFit::TooLarge) {
        g_ErrorCode = kErrImageSize;
        LOGE("the image %s has %d bytes, more than the EEPROM of slave %d holds.g_ErrorCode=0x%x", updateFilename,
             m_filesize, slave, g_ErrorCode.load());
        return -1;
    }

    // Once its first word is written an image is written to its end, whatever is asked meanwhile:
    // a stop takes effect after it. A word that cannot be written or read ends the image.
    for (int i = 0; i < 4; ++i) {
        if (stopRequested())
            return stopped(i == 0 ? "the image is not begun" : "no further attempt at the image");
        memset(m_readFilebuffer, 0, sizeof m_readFilebuffer);
        auto start = std::chrono::steady_clock::now();
        if (eepromWrite(slave, 0, m_filesize) != 1) {
            engine::waitUs(500);
            LOGW("eeprom write fail, i = %d", i);
            return failed();
        }
        LOGI("eeprom write success, i = %d. using time: %ldms.", i, elapsedMs(start));
        if (stopRequested())
            return stopped("the image is written whole, its read-back is left undone");
        engine::waitMs(1000);
        if (ec_init("eth0") <= 0) {
            engine::waitMs(500);
            LOGE("while failed to eth0.");
            continue;
        }
        int ret = 0;
        int claimed = 0, length = 0;
        if (countSlaves(wkc) > 0) {
            start = std::chrono::steady_clock::now();
            ret = eepromRead(slave, 0, kHeaderBytes);
            if (ret == 1) {
                LOGI("read addr 0x0000 eeprom success, i = %d", i);
                uint16_t word = 0;
                memcpy(&word, m_readFilebuffer + kSizeWordOffset, sizeof word);
                claimed = std::min((word + 1) * 128, kEepromMax);
                // Beyond the image nothing decides: an image verifies only at the size it claims.
                length = std::max(std::min(claimed, m_filesize), kHeaderBytes);
                if (length > kHeaderBytes)
                    ret = eepromRead(slave, kHeaderBytes, length - kHeaderBytes);
            }
            if (ret < 0)
                return stopped("the read-back ends");
            if (ret == 0) {
                LOGW("slave %d eeprom read fail, i = %d. wkc = %d", slave, i, wkc);
                return failed();
            }
        }
        if (ret == 1) {
            LOGI("read eeprom success, i = %d. using time: %ldms.", i, elapsedMs(start));
            // The read-back is kept for the record; the image in memory is what it must equal.
            GeneralTools::outputReadbin(m_readFilebuffer, length);
            if (claimed == m_filesize &&
                memcmp(m_readFilebuffer, m_writeFilebuffer, static_cast<size_t>(m_filesize)) == 0) {
                LOGI("success-update slave xml end!");
                return 1;
            }
        }
        engine::waitMs(500);
        LOGW("slave %d eeprom read fail, i = %d. wkc = %d", slave, i, wkc);
    }
    return failed();
}

int VelmoFoe::eepromWrite(int slave, int start, int length)
{
    LOGI("<--- enter this function");
    if (slave <= 0 || slave > ec_slavecount || start < 0 || length < 0 || start + length > kEepromMax)
        return 0;
    const uint16 aiadr = static_cast<uint16>(1 - slave);
    eepromToMaster(aiadr);
    for (int offset = start; offset < start + length; offset += 2) {
        const uint16 word = static_cast<uint16>(static_cast<uint8>(m_writeFilebuffer[offset]) |
                                                static_cast<uint8>(m_writeFilebuffer[offset + 1]) << 8);
        const int ret = writeWord(aiadr, offset, word);
        if (ret != 1) {
            LOGE("failed to writeeepromAP at word 0x%x, ret = %d", offset / 2, ret);
            return 0;
        }
    }
    LOGI("write eeprom success.");
    return 1;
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
        if (stopRequested())
            return -1;
        uint64 value = 0;
        if (!readWords(aiadr, offset, &value)) {
            LOGE("failed to read the EEPROM of slave %d at word 0x%x.", slave, offset / 2);
            return 0;
        }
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
