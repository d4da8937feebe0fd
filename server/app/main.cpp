// PraxaServer: the maintenance service of the robot controller (HTTP/JSON on port 22002).
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "general_tools.h"
#include "http_server.h"
#include "jungleLog.h"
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

// A client that goes away while its reply is written must not end the service. An empty
// handler (rather than SIG_IGN) leaves SIGPIPE at its default in the programs we start.
static void onBrokenPipe(int) {}

int main(int argc, char* argv[])
{
    (void)argc;
    (void)argv;
    signal(SIGPIPE, onBrokenPipe);

    // The folder holds the log, so it comes first.
    int rc = system("mkdir -p /PraxaServer");
    (void)rc;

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

    HttpInitInfo httpInfo{"0.0.0.0", 22002};
    std::thread httpThread(StartHttpServer, &httpInfo);
    GeneralTools::setSchedPolicy(httpThread, "toolServer", SCHED_FIFO, 10);

    for (;;)
        sleep(1);
}
