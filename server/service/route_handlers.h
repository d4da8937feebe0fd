// The handlers of the service's routes, one for each route of the table in http_server.cpp, with
// the checks, repairs and reply builders that only they use. HttpServer takes them over as its own
// static members (HttpServer::updateFunc_diskCheck, HttpServer::checkDNS ...); they are defined
// beside their routes: handlers_disk.cpp, handlers_fault.cpp, handlers_info.cpp,
// handlers_update.cpp and save_pos.cpp.
//
// A handler runs on the HTTP thread for the request the server's dispatchers give it, `arg` being
// the server; it answers the request once through HttpServer::replyUpdateResult, at once or later
// from the loop (work that runs programs or waits goes through HttpServer::runInTurn and
// HttpServer::whenReady), or leaves it unanswered (HttpServer::leaveUnanswered). It returns the
// status it sent, which nobody reads.
#pragma once

#include <string>

#include <rapidjson/document.h>

struct evhttp_request;

class RouteHandlers {
public:
    // Disk, partition and kernel
    static int updateFunc_diskCheck(evhttp_request* request, void* arg);
    static int updateFunc_checkKernelVersion(evhttp_request* request, void* arg);
    static int updateFunc_updateKernel(evhttp_request* request, void* arg);
    static int updateFunc_checkPartitionOccupancy(evhttp_request* request, void* arg);
    static int updateFunc_killAllProcess(evhttp_request* request, void* arg);

    // Version, tool status, log packing, network cards
    static int protocolFunc_getVersion(evhttp_request* request, void* arg);
    static int toolFunc_getStatus(evhttp_request* request, void* arg);
    static int toolFunc_compressLogs(evhttp_request* request, void* arg);
    static int controlFunc_NetworkCardMAC(evhttp_request* request, void* arg);

    // Fault check and repair
    static int faultFunc_check(evhttp_request* request, void* arg);
    static int faultFunc_repair(evhttp_request* request, void* arg);
    static int checkDNS(const std::string& control);
    static int checkMAC(const char* ethName);
    // The script's status; -2 when it is not one root may run, with why in refused.
    static int checkFiles(const std::string& control, std::string* refused = nullptr);
    static int repairDNS(const std::string& control);
    static int repairMAC(const std::string& macAddress);
    // refused, when given, says why a source is not copied (it is not root's alone).
    static int repairOverTurn(const std::string& mode, std::string* refused = nullptr);
    static int repairDefaultIp(const std::string& control);
    static int syncTime(const std::string& date, const std::string& time);
    static int repairConfigParam();

    // Saved joint positions
    static int fileFunc_savePos(evhttp_request* request, void* arg);

    // Update requests, status and information
    static int updateFunc_HalmAllFwAndXml(evhttp_request* request, void* arg);
    static int updateFunc_HalmSingleFwAndXml(evhttp_request* request, void* arg);
    // The rest of a start request, once no worker runs: its keys checked, the worker started.
    static int startWholeUpdate(evhttp_request* request, void* arg, const rapidjson::Document& doc);
    static int startSingleUpdate(evhttp_request* request, void* arg, const rapidjson::Document& doc);
    static int updateFunc_HalmAllStatus(evhttp_request* request, void* arg);
    static int updateFunc_singleStatus(evhttp_request* request, void* arg);
    static int updateFunc_getActualXmlVersion(evhttp_request* request, void* arg);
    static int updateFunc_getUSBContent(evhttp_request* request, void* arg);
    // The slave identities are read first, off the HTTP thread, once no update runs; a refusal or
    // failure is answered there, else the handler answers.
    static int readSlaveIdentities(evhttp_request* request, void* arg);

    // Reply builders of the status, XML-version and USB-content routes
    static void packUpdateStatus(std::string& retStr);
    static void packActualXmlVersion(std::string& retStr);
    static void packUSBContent(std::string& retStr);

protected:
    RouteHandlers() = default;
    ~RouteHandlers() = default;
};

// Expected kernel identification of a V1 cabinet; the host name is the controller's.
constexpr const char* kKernelHostName = "velmo";
constexpr const char* kKernelIdent =
    "4.1.15-rt18 #7 SMP PREEMPT RT Sat Jul 16 11:46:31 HKT 2022 armv7l GNU/Linux";
