#include "ecat_frame_recorder.h"

#include <atomic>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine_clock.h"
#include "general_tools.h"
#include "jungleLog.h"

namespace {

// A capture started by this process is running. Only the worker starts and ends captures.
std::atomic<bool> s_ecatFrameRecording{false};

bool tcpdumpRunning()
{
    std::string out;
    return GeneralTools::runCmdAndReturnRet("pstree | grep tcpdump", out) == 0 ||
           GeneralTools::runCmdAndReturnRet("busybox pstree | grep tcpdump", out) == 0;
}

constexpr const char* kTcpdumpLog = "/PraxaServer/tcpdump.log";

off_t fileSize(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_size : 0;
}

// tcpdump says "listening on" once it captures; frames before that would be missing from the
// file. Waits up to two seconds for the line after `from` in its log.
bool waitUntilListening(off_t from)
{
    for (int i = 0; i < 100; ++i) {
        std::ifstream in(kTcpdumpLog);
        in.seekg(from);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("listening on") != std::string::npos)
            return true;
        usleep(20000);
    }
    return false;
}

}  // namespace

EcatFrameRecorder::EcatFrameRecorder()
{
    if (startRecordEcatFrame() != 0) {
        LOGE("startRecordEcatFrame fail");
        return;
    }
    m_started = true;
}

EcatFrameRecorder::~EcatFrameRecorder()
{
    stop();
}

void EcatFrameRecorder::stop()
{
    if (!m_started)
        return;
    m_started = false;
    int ret = endRecordEcatFrame();
    if (ret != 0)
        LOGE("endRecordEcatFrame fail, ret=%d", ret);
}

int EcatFrameRecorder::stopIfRecording()
{
    return endRecordEcatFrame();
}

int EcatFrameRecorder::startRecordEcatFrame()
{
    if (s_ecatFrameRecording) {
        LOGW("ecat frame recording already started.");
        return 0;
    }
    if (GeneralTools::pkillCodesysControl() == -1) {
        LOGE("failed to kill codesyscontrol.");
        return -1;
    }
    time_t now = time(nullptr);
    struct tm local {};
    if (now == static_cast<time_t>(-1) || !localtime_r(&now, &local)) {
        LOGE("failed to get local time for pcap filename.");
        return -3;
    }
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // Every frame is taken and written as it comes, so the file is whole up to the end.
    char cmd[256];
    snprintf(cmd, sizeof cmd,
             "nohup %stcpdump --immediate-mode -U -i eth0 -w %sresult_%s.pcap >>%stcpdump.log 2>&1 &",
             kServiceFolder, kServiceFolder, stamp, kServiceFolder);
    LOGI("run the cmd:%s", cmd);
    const off_t logSize = fileSize(kTcpdumpLog);
    if (GeneralTools::runShell(cmd) != 0) {
        LOGE("failed to start tcpdump.");
        return -5;
    }
    s_ecatFrameRecording = true;
    if (!waitUntilListening(logSize))
        LOGW("tcpdump has not begun to capture yet.");
    return 0;
}

int EcatFrameRecorder::endRecordEcatFrame()
{
    if (!s_ecatFrameRecording.exchange(false))
        return 0;
    std::string out;
    // First tcpdump is asked to end, so that it writes out the frames it holds.
    if (tcpdumpRunning()) {
        GeneralTools::runCmdAndReturnRet("pkill tcpdump", out);
        for (int i = 0; i < 20 && tcpdumpRunning(); ++i)
            usleep(50000);
    }
    for (int round = 0; round < 10; ++round) {
        if (!tcpdumpRunning()) {
            LOGI("pkill -9 tcpdump successfully.");
            return 0;
        }
        LOGI("tcpdump process found, killing it.");
        GeneralTools::runCmdAndReturnRet("pkill -9 tcpdump", out);
        engine::waitMs(1000);
    }
    if (tcpdumpRunning()) {
        LOGE("failed to kill -9 tcpdump");
        return -1;
    }
    LOGI("pkill -9 tcpdump successfully.");
    return 0;
}
