// The firmware update engine: the worker bodies of an update run, the EtherCAT bring-up, the
// firmware (FoE) and SII EEPROM image writes, the control-software script run and the servo
// reset. One process-wide instance; only the update worker (and, for the slave identities, the
// HTTP thread while no worker exists) uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velmo_info.h"

class VelmoFoe {
public:
    static VelmoFoe& instance();

    // EtherCAT bring-up before every run: 0 done (also after three scans with a wrong slave
    // count), -1 the PLC runtime could not be stopped, -2 no port on eth0, -3 no slave found.
    int init();

    // Worker bodies, started by VelmoInfo::createUpdateThd; each ends its thread.
    void allUpdateThdFunc();
    void singleUpdateThdFunc();
    void singleUpdateControlThdFunc();

    // Firmware over FoE.
    int processFWUpdate(const char* slaveName, uint16_t slaveId, int index);
    int findAndUpdateSafeIOAB(uint16_t slaveId, int scbNum, int index, const std::string& safeFirmAName,
                              const std::string& safeFirmBName);
    int findAndUpdateSlaveFW(const char* slaveName, const char* fileNameKey, uint16_t slaveId);
    int updateSlaveFW(uint16_t slave, const char* updateFileName);

    // SII EEPROM images.
    int processXMLUpdate(const char* fileName, uint16_t slaveId, int index);
    int updateSlaveXml(int slave, const char* updateFilename);
    // 1 every word written; 0 refused, or at the first word that could not be written.
    int eepromWrite(int slave, int start, int length);
    // 1 read; 0 refused or a word could not be read; -1 stopped on request.
    int eepromRead(int slave, int start, int length);
    // The slaves' identities for the XML version route: 0 recorded, 1 no port or no slave,
    // -1 the PLC runtime could not be stopped.
    int readXmlFromEEProm(const char* ifname);

    // Control software and servo reset.
    int updateControl(int index);
    int sendRSToServoByCodesys();
    int sendRSToServoBySDO(int slave);
    int writeSDOData(int slave, int index, int subIndex, int data);

    // The request of the running worker (copied at its start) and the staged file list.
    const UpdateRequest& request() const { return m_req; }
    void setRequest(const UpdateRequest& req) { m_req = req; }
    std::vector<std::string>& updateFiles() { return m_updateFiles; }

    // Ends the run of the calling worker (exitUpdateThd); never returns.
    [[noreturn]] static void endRun();
    // The run's code fits its statuses: a failed run has one (the catch-all or the stop code
    // when no step set one), a run without a failure none.
    static void settleOutcome();

    static constexpr int kBufferSize = 8388608;

private:
    VelmoFoe();
    VelmoFoe(const VelmoFoe&) = delete;
    VelmoFoe& operator=(const VelmoFoe&) = delete;

    // The start of every body: the request copied, the staging folders checked.
    bool beginRun(int toolStatus);
    // The code and log line of a failed bring-up.
    static void reportInitFailure(int ret);
    int expectedSlaveCount() const;
    enum class EepromFit { Fits, TooLarge, Unreadable, Stopped };
    EepromFit eepromFit(int slave);
    bool stopRequested() const;
    // Servo reset signal through the PLC runtime, which is stopped in between: 0, or -1 when
    // it could not be stopped.
    int resetSignalAndStopPlc();
    // The control update script run shared by both control forms: 0 done, else the run ended.
    int runControlScript(int index, bool wholeRun);

    UpdateRequest m_req;
    std::vector<std::string> m_updateFiles;
    char m_writeFilebuffer[kBufferSize];
    char m_readFilebuffer[kBufferSize];
    bool m_isFinishInit = false;
    int m_filesize = 0;
};

// Staging folders below /tmp/tUpdate: made root-owned with mode 0700. Whatever else lies at
// one of their paths (another user's folder, file or link) is moved aside or removed, logged,
// and a fresh folder put there. False, with the first reason, when one had to be replaced
// (nothing staged there is to be trusted) or cannot be made.
bool prepareUpdateFolders(std::string& reason);

// The update error code table.
enum UpdateErrorCode : uint32_t {
    kErrFoeRequest = 0x7000,
    kErrFoeNoAnswer = 0x7001,
    kErrFileRead = 0x7002,
    kErrPlcStop = 0x7003,
    kErrEthInit = 0x7004,
    kErrSlaveConfig = 0x7005,
    kErrNoFile = 0x7007,
    kErrNoScript = 0x7008,
    kErrFileName = 0x7009,
    kErrInitState = 0x700A,
    kErrSlaveId = 0x700B,
    kErrBootState = 0x700C,
    kErrToolUtils = 0x700D,
    kErrRunShMissing = 0x700E,
    kErrImageSize = kImageSizeCode,
    kErrXmlWrite = 0x7011,
    kErrRunInterrupted = kRunInterruptedCode,
    kErrRunFailed = 0x7013,
    kErrStopped = 0x7014,
    kErrFoeBusy = 0x7015,
    kErrScriptFailed = 0xFFFF,
    kErrFoeNotFound = 0x8005,
    kErrFoeNotBootstrap = 0x8009,
};
