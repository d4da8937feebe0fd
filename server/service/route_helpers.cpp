/*
 * Turns what a route handler worked out into an HTTP reply and reads JSON requests for it.
 * replyInTurn hands work to HttpServer::runInTurn and sends the finished Reply from the second
 * callback. readJsonBody answers a bad body itself, so a handler may go on, for instance to
 * stringMember, only when it returned 0.
 */
#include "route_helpers.h"

#include <memory>
#include <sched.h>

#include <event2/http.h>

#include "http_server.h"
#include "jungleLog.h"
#include "velmo_info.h"

namespace route {

int replyResult(evhttp_request* request, void* arg, int status, const char* text)
{
    std::string ret;
    HttpServer::packUpdateResult(text, ret);
    HttpServer::replyUpdateResult(request, arg, status, ret);
    LOGD("return url:%s.", evhttp_request_get_uri(request));
    return status;
}

int replyText(evhttp_request* request, void* arg, int status, const std::string& text)
{
    // replyUpdateResult only reads the text.
    HttpServer::replyUpdateResult(request, arg, status, const_cast<std::string&>(text));
    return status;
}

int replyInTurn(evhttp_request* request, void* arg, const char* name, std::function<Reply()> work, bool apartFromRuns)
{
    // Stays empty for work that may run beside an update. Otherwise it serves twice: for a run
    // found now, and, through runInTurn, for one found when the turn comes.
    std::function<void()> duringRun;
    if (apartFromRuns) {
        duringRun = [request, arg] { replyResult(request, arg, 200, kDuringRunText); };
        if (VelmoInfo::instance().m_IsExistUpdateThread) {
            LOGW("an update is running: %s is not begun.", name);
            duringRun();
            return 200;
        }
    }
    // Shared by both callbacks, because this function returns before work has filled it.
    auto reply = std::make_shared<Reply>();
    static_cast<HttpServer*>(arg)->runInTurn(
        request, name, SCHED_OTHER, 0, [reply, work] { *reply = work(); },
        [request, arg, reply] {
            if (!reply->raw) {
                replyResult(request, arg, reply->status, reply->text.c_str());
                return;
            }
            replyText(request, arg, reply->status, reply->text);
            LOGD("return url:%s.", evhttp_request_get_uri(request));
        },
        std::move(duringRun));
    // Says only that the request was taken: work that ends in a 500 still sends 500 later.
    return 200;
}

int readJsonBody(evhttp_request* request, void* arg, rapidjson::Document& doc)
{
    HttpServer* server = static_cast<HttpServer*>(arg);
    size_t length = server->readPostBody(request);
    if (length == 0) {
        replyText(request, arg, 500, std::string());
        LOGD("return url:%s.", evhttp_request_get_uri(request));
        return 500;
    }
    // The iterative parser keeps its state on the heap, so a deeply nested body cannot exhaust the
    // thread's stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(server->m_reqContent, length);
    if (doc.HasParseError()) {
        LOGE("request current error.");
        return replyResult(request, arg, 400, "request current error.");
    }
    return 0;
}

bool stringMember(const rapidjson::Document& doc, const char* key, std::string& value)
{
    // FindMember requires an object; a body such as [1] is valid JSON and would break that. On
    // false, value is left untouched.
    if (!doc.IsObject())
        return false;
    auto it = doc.FindMember(key);
    if (it == doc.MemberEnd() || !it->value.IsString())
        return false;
    value.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

}  // namespace route
