// PraxaServer: the maintenance service of the robot controller (HTTP/JSON on port 22002).
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "ec_master.h"
#include "engine_clock.h"
#include "file_sync.h"
#include "general_tools.h"
#include "http_server.h"
#include "jungleLog.h"
#include "processes.h"
#include "run_record.h"
#include "velmo_foe.h"
#include "velmo_info.h"

typedef struct _HttpInitInfo {
    std::string ip;
    int port;
} HttpInitInfo;

static void StartHttpServer(void* arg)
{
    HttpInitInfo* info = static_cast<HttpInitInfo*>(arg);
    HttpServer::instance().start(info->ip.c_str(), info->port);
}

// The EtherCAT master's lines go to the service log.
static void masterLog(int level, const char* text)
{
    static const LOGLEVEL levels[] = {LOG_LEVEL_DEBUG, LOG_LEVEL_INFO, LOG_LEVEL_WARNING, LOG_LEVEL_ERROR};
    writeLog(levels[level >= 0 && level <= 3 ? level : 1], "ec_master", "ethercat", 0, "%s", text);
}

// Tests run the service with shorter update waits, the virtual controller with scale 1 (the
// waits as they are, the floors below for its simulated segment); a real controller never sets this.
static void applyTestWaitScale()
{
    const char* text = getenv("PRAXA_TEST_WAIT_SCALE");
    if (!text)
        return;
    char* end = nullptr;
    double scale = strtod(text, &end);
    if (end == text || *end || !(scale > 0 && scale <= 1)) {
        LOGW("ignored the wait scale %s.", text);
        return;
    }
    engine::setWaitScale(scale);
    // A tenth of a second at least: a runtime that its supervisor brings back must have the time
    // to come back before the stop looks again, also on a busy machine.
    processes::plcStopPauseMs = std::max(100, static_cast<int>(1000 * scale));
    // The tests' simulated segment shares a busy machine: a wait for the bus made for a real
    // segment (2 to 20 ms) may pass before the simulator is scheduled at all. A slave's mailbox
    // answer was seen to take longer than a quarter second under the sanitizers on two busy
    // processors; waits that run out in the normal course (state checks) keep the shorter floor.
    ec_set_timeout_floor(250000);
    ec_set_mailbox_timeout_floor(1000000);
    LOGW("update waits scaled by %f.", scale);
}

// A client that goes away while its reply is written must not end the service. An empty
// handler (rather than SIG_IGN) leaves SIGPIPE at its default in the programs we start.
static void onBrokenPipe(int) {}

int main(int argc, char* argv[])
{
    (void)argc;
    (void)argv;
    signal(SIGPIPE, onBrokenPipe);

    // The folder holds the log, so it comes first; made root's alone before the log opens its
    // files there, so that no other user can put anything in their way any more.
    int rc = system("mkdir -p /PraxaServer");
    (void)rc;
    runrecord::keepFolderOwn();
    // It runs and reads what lies in its folder as root: what others left there is moved aside.
    setAsideForeign(kServiceFolderPath);

    ec_set_log(masterLog);
    applyTestWaitScale();
    g_ToolVersion = GeneralTools::getToolVersion();
    LOGI("This is Praxa server, version is %s.", g_ToolVersion.c_str());

    VelmoInfo& info = VelmoInfo::instance();
    if (GeneralTools::getScriptCorrespondence(info.m_shellCorrespondenceMap) != 0) {
        LOGE("failed to get script correspondence.");
        exit(-1);
    }
    GeneralTools::getActulArmType(info.m_actulArmType, info.m_actulArmName);
    GeneralTools::getCPUType(info.m_cpuType);
    info.m_toolStatus = kToolIdle;
    LOGI("get arm type is : %s", info.m_actulArmType.c_str());
    LOGI("get arm name is : %s", info.m_actulArmName.c_str());
    LOGI("get cpu type is : %s", info.m_cpuType.c_str());
    // What another user put in their place is moved aside now, not found by the first run.
    std::string why;
    prepareUpdateFolders(why);
    info.recoverDeadRun();

    HttpInitInfo httpInfo{"0.0.0.0", 22002};
    std::thread httpThread(StartHttpServer, &httpInfo);
    GeneralTools::setSchedPolicy(httpThread, "toolServer", SCHED_FIFO, 10);

    for (;;)
        sleep(1);
}
