// SII EEPROM images of the slaves and their identities.
#include "jungleLog.h"
#include "velmo_foe.h"

int VelmoFoe::processXMLUpdate(const char* fileName, uint16_t slaveId, int index)
{
    LOGE("update xml of slave %s, slaveId=%d, index=%d: not supported yet", fileName, slaveId, index);
    VelmoInfo::instance().m_xmlUpdateStatus[index - 1] = kFailUpdate;
    endRun();
}

int VelmoFoe::updateSlaveXml(int slave, const char* updateFilename)
{
    LOGE("xml image %s for slave %d: not supported yet", updateFilename, slave);
    return -1;
}

int VelmoFoe::eepromWrite(int, int, int)
{
    return 0;
}

int VelmoFoe::eepromRead(int, int, int)
{
    return 0;
}

int VelmoFoe::readXmlFromEEProm(const char* ifname)
{
    LOGE("No socket connection on %s", ifname);
    return 1;
}
