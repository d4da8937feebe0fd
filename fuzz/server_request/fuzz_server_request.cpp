// PraxaServer's request entry: method, path, headers and body of one request go through the
// route table to the handlers. Shell runs, the update worker and the EtherCAT read are stubbed
// (linker wraps below); files the handlers write stay in the virtual controller. Without a
// running loop, replies that would wait are made at once.
//
// Input: an optional first line "#STATUS OUTPUT" (what every stubbed shell run answers), then
// "METHOD TARGET", header lines "Name: value", an empty line and the body.
#include <event2/buffer.h>
#include <event2/http.h>
#include <event2/http_struct.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "general_tools.h"
#include "http_server.h"
#include "processes.h"
#include "velmo_info.h"

namespace {

int g_shellStatus = 0;
std::string g_shellOutput;

bool takeLine(const char *&p, const char *end, std::string &line)
{
    if (p >= end)
        return false;
    const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const char *stop = nl ? nl : end;
    line.assign(p, stop);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    p = nl ? nl + 1 : end;
    return true;
}

evhttp_cmd_type methodOf(const std::string &name)
{
    static const std::pair<const char *, evhttp_cmd_type> methods[] = {
        {"GET", EVHTTP_REQ_GET},       {"POST", EVHTTP_REQ_POST},       {"HEAD", EVHTTP_REQ_HEAD},
        {"PUT", EVHTTP_REQ_PUT},       {"DELETE", EVHTTP_REQ_DELETE},   {"OPTIONS", EVHTTP_REQ_OPTIONS},
        {"TRACE", EVHTTP_REQ_TRACE},   {"CONNECT", EVHTTP_REQ_CONNECT}, {"PATCH", EVHTTP_REQ_PATCH},
    };
    for (const auto &m : methods)
        if (name == m.first)
            return m.second;
    return EVHTTP_REQ_GET;
}

} // namespace

// Stubs for the wrapped functions (see CMakeLists.txt).
extern "C" {
int __wrap__ZN12GeneralTools18runCmdAndReturnRetERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERS5_Pi(
    const std::string &, std::string &result, int *exitStatus)
{
    result = g_shellOutput;
    if (exitStatus)
        *exitStatus = g_shellStatus;
    return g_shellStatus == 0 ? 0 : 1;
}
int __wrap__ZN12GeneralTools8runShellERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(const std::string &)
{
    return g_shellStatus;
}
int __wrap__ZN12GeneralTools7runArgvERKSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS6_EE(
    const std::vector<std::string> &)
{
    return g_shellStatus;
}
int __wrap__ZN12GeneralTools9runToFileERKSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS6_EEixiRS6_(
    const std::vector<std::string> &, int, long long, int, std::string &errorLine)
{
    errorLine = g_shellOutput;
    return g_shellStatus;
}
int __wrap__ZN12GeneralTools19pkillCodesysControlEv() { return g_shellStatus == 0 ? 0 : -1; }
int __wrap__ZN9VelmoInfo15createUpdateThdEb(void *, bool) { return g_shellStatus == 0 ? 0 : -1; }
int __wrap__ZN8VelmoFoe17readXmlFromEEPromEPKc(void *, const char *) { return g_shellStatus; }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    processes::plcStopPauseMs = 0;
    VelmoInfo::instance().m_toolStatus = kToolIdle;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = p + size;
    std::string line;
    g_shellStatus = 0;
    g_shellOutput.clear();
    if (size > 0 && *p == '#' && takeLine(p, end, line)) {
        g_shellStatus = std::atoi(line.c_str() + 1) & 0xff;
        const size_t blank = line.find(' ');
        if (blank != std::string::npos)
            g_shellOutput = line.substr(blank + 1);
    }
    if (!takeLine(p, end, line))
        return 0;
    const size_t blank = line.find(' ');
    const std::string method = line.substr(0, blank);
    const std::string target = blank == std::string::npos ? std::string() : line.substr(blank + 1);

    evhttp_request *request = evhttp_request_new(nullptr, nullptr);
    if (!request)
        return 0;
    request->kind = EVHTTP_REQUEST;
    request->type = methodOf(method);
    request->uri = strdup(target.c_str());
    while (takeLine(p, end, line) && !line.empty()) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        evhttp_add_header(evhttp_request_get_input_headers(request), line.substr(0, colon).c_str(), value.c_str());
    }
    evbuffer_add(evhttp_request_get_input_buffer(request), p, static_cast<size_t>(end - p));

    // A reply frees a request without a connection at once; keep it until it has been looked at.
    request->flags |= EVHTTP_REQ_DEFER_FREE;
    g_ErrorCode = 0;
    HttpServer::httpCallback(request, &HttpServer::instance());
    if (request->flags & EVHTTP_REQ_NEEDS_FREE) {
        // Every reply carries one of the service's status codes and the reason phrase "OK".
        const int code = request->response_code;
        if ((code != 200 && code != 400 && code != 405 && code != 500) || !request->response_code_line ||
            strcmp(request->response_code_line, "OK") != 0) {
            std::fprintf(stderr, "reply %d %s\n", code, request->response_code_line ? request->response_code_line : "");
            std::abort();
        }
    }
    request->flags &= ~(EVHTTP_REQ_DEFER_FREE | EVHTTP_REQ_NEEDS_FREE);
    evhttp_request_free(request);
    return 0;
}
