/*
 * Serves a Model over HTTP on a service port and offers a control port that inspects and changes
 * the same simulator. A service request is copied into a record, matched against the scripted
 * faults, logged, and then either answered at once or parked as a Pending whose timer finishes it.
 * The control port works on the same model, fault list and log, so a change made there shows in
 * later answers. Both ports are callbacks of one event loop, so listen() comes before run() and no
 * locks are taken here.
 */
#include "sim_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <rapidjson/document.h>

namespace ctrlsim {

namespace {

// Steady clock, so two stamps can be subtracted or ordered even if the wall clock is set in
// between; the value is no date.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The text goes into the record and on to takeFault and Model::handle, so its spelling has to
// match the scripted faults and the model's routes.
const char* methodName(evhttp_cmd_type cmd)
{
    switch (cmd) {
    case EVHTTP_REQ_GET: return "GET";
    case EVHTTP_REQ_POST: return "POST";
    case EVHTTP_REQ_HEAD: return "HEAD";
    case EVHTTP_REQ_PUT: return "PUT";
    case EVHTTP_REQ_DELETE: return "DELETE";
    case EVHTTP_REQ_OPTIONS: return "OPTIONS";
    case EVHTTP_REQ_TRACE: return "TRACE";
    case EVHTTP_REQ_CONNECT: return "CONNECT";
    case EVHTTP_REQ_PATCH: return "PATCH";
    }
    return "?";
}

// A scripted fault may use any status number; one not listed still gets a phrase, for example 418
// goes out as "418 Status".
const char* reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    }
    return "Status";
}

// Copies by length and leaves the input buffer undrained, so zero bytes inside a body survive.
std::string bodyOf(evhttp_request* req)
{
    evbuffer* in = evhttp_request_get_input_buffer(req);
    size_t n = evbuffer_get_length(in);
    std::string body(n, '\0');
    if (n)
        evbuffer_copyout(in, &body[0], n);
    return body;
}

// evhttp_send_reply hands the request back to libevent, so no caller may touch req after this
// returns.
void send(evhttp_request* req, int status, const std::string& body,
          const std::vector<std::pair<std::string, std::string>>& headers)
{
    evkeyvalq* out = evhttp_request_get_output_headers(req);
    for (const auto& h : headers)
        evhttp_add_header(out, h.first.c_str(), h.second.c_str());
    evbuffer* buf = evbuffer_new();
    evbuffer_add(buf, body.data(), body.size());
    evhttp_send_reply(req, status, reasonFor(status), buf);
    // Sending has moved the bytes to the connection's output; the emptied buffer still belongs to
    // this function.
    evbuffer_free(buf);
}

void sendJson(evhttp_request* req, int status, const std::string& body)
{
    send(req, status, body, {{"Content-Type", "application/json"}});
}

// The object is built with RapidJSON so that quotes in the text, such as a member name echoed by
// readFault, are escaped.
void sendError(evhttp_request* req, int status, const std::string& error)
{
    rapidjson::Document d(rapidjson::kObjectType);
    d.AddMember("error", rapidjson::Value(error.c_str(), d.GetAllocator()), d.GetAllocator());
    sendJson(req, status, toJson(d));
}

// Fills f over its defaults, member by member. Type checks are part of each condition, so a known
// name with a wrong value, such as "delayMs": -5, ends in the last branch and is refused by name.
// On false, f may be half filled and must be dropped.
bool readFault(const rapidjson::Value& v, Fault& f, std::string& error)
{
    if (!v.IsObject()) {
        error = "a fault is a JSON object";
        return false;
    }
    for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
        const std::string name = it->name.GetString();
        const rapidjson::Value& x = it->value;
        if (name == "method" && x.IsString())
            f.method = x.GetString();
        else if (name == "path" && x.IsString())
            f.path = x.GetString();
        else if (name == "delayMs" && x.IsInt() && x.GetInt() >= 0)
            f.delayMs = x.GetInt();
        else if (name == "close" && x.IsBool())
            f.close = x.GetBool();
        else if (name == "status" && x.IsInt()) {
            f.status = x.GetInt();
            f.reply = true;
        } else if (name == "body" && x.IsString()) {
            f.body.assign(x.GetString(), x.GetStringLength());
            f.reply = true;
        } else if (name == "empty" && x.IsBool()) {
            // ORed, so "empty": false does not cancel a reply that "status" or "body" asked for,
            // whatever the order of the members. With true alone the defaults go out: 200 and no
            // body.
            f.reply = f.reply || x.GetBool();
        } else if (name == "headers" && x.IsObject()) {
            for (auto h = x.MemberBegin(); h != x.MemberEnd(); ++h) {
                if (!h->value.IsString()) {
                    error = "header values are texts";
                    return false;
                }
                f.headers.emplace_back(h->name.GetString(), h->value.GetString());
            }
        } else if (name == "times" && x.IsInt()) {
            f.times = x.GetInt();
        } else {
            error = "unknown or mistyped fault member " + name;
            return false;
        }
    }
    if (f.times == 0) {
        error = "times must be positive, or -1 for every request";
        return false;
    }
    return true;
}

}  // namespace

// A service request whose answer waits for its timer. While it waits it is listed in m_pending;
// onDelayed or onConnectionClosed, whichever comes first, takes it off the list and deletes it.
struct SimServer::Pending {
    SimServer* server;
    evhttp_request* req;
    evhttp_connection* conn;
    event* timer;
    Fault fault;
    RecordedRequest record;  // its own copy: the log may be cleared while it waits
};

SimServer::SimServer(Model& model, bool serveModel) : m_model(model), m_serveModel(serveModel) {}

SimServer::~SimServer()
{
    for (Pending* p : m_pending) {
        event_free(p->timer);
        delete p;
    }
}

// Passes this as the callbacks' argument, so the server must stay at its address while the loop
// runs.
bool SimServer::listen(const std::string& address, uint16_t servicePort, uint16_t controlPort)
{
    return m_http.listen("ctrlsim", address, servicePort, controlPort,
                         EVHTTP_REQ_GET | EVHTTP_REQ_POST | EVHTTP_REQ_PUT | EVHTTP_REQ_DELETE | EVHTTP_REQ_HEAD |
                             EVHTTP_REQ_PATCH | EVHTTP_REQ_OPTIONS,
                         onService, onControl, this);
}

int SimServer::run() { return m_http.run(); }

void SimServer::onService(evhttp_request* req, void* arg)
{
    SimServer* self = static_cast<SimServer*>(arg);
    RecordedRequest rec;
    rec.atMs = nowMs();
    rec.method = methodName(evhttp_request_get_command(req));
    const char* uri = evhttp_request_get_uri(req);
    rec.uri = uri ? uri : "";
    // Without a '?' find() gives npos and the whole URI is the path. Percent escapes stay as they
    // are.
    rec.path = rec.uri.substr(0, rec.uri.find('?'));
    for (evkeyval* h = evhttp_request_get_input_headers(req)->tqh_first; h; h = h->next.tqe_next)
        rec.headers.emplace_back(h->key, h->value);
    rec.body = bodyOf(req);

    Fault fault;
    const bool scripted = simhttp::takeFault(self->m_faults, rec.method, rec.path, fault);
    // The label names the final effect: a fault with delayMs 1500 and status 500 is logged as
    // "reply", and "delay" is left for one that neither closes nor replies.
    if (scripted)
        rec.fault = fault.close ? "close" : fault.reply ? "reply" : "delay";
    // Logged before answering, so the log also shows requests that are still waiting or will be
    // dropped.
    self->m_requests.push_back(rec);

    if (scripted && (fault.delayMs > 0 || fault.close)) {
        // Answered later from the event loop (a connection is never freed inside its own callback).
        Pending* p = new Pending{self, req, evhttp_request_get_connection(req), nullptr, fault,
                                 rec};
        p->timer = evtimer_new(self->m_http.base(), onDelayed, p);
        // If the client leaves before the timer fires, req and conn go away with the connection;
        // this callback then cancels the wait.
        evhttp_connection_set_closecb(p->conn, onConnectionClosed, p);
        self->m_http.startDelay(p->timer, fault.delayMs);
        self->m_pending.insert(p);
        return;
    }
    self->answer(req, rec, scripted ? &fault : nullptr);
}

// The client went first: event_free also cancels the timer, so onDelayed cannot run on the deleted
// Pending. Nothing is sent.
void SimServer::onConnectionClosed(evhttp_connection*, void* arg)
{
    Pending* p = static_cast<Pending*>(arg);
    p->server->m_pending.erase(p);
    event_free(p->timer);
    delete p;
}

void SimServer::onDelayed(int, short, void* arg)
{
    Pending* p = static_cast<Pending*>(arg);
    SimServer* self = p->server;
    self->m_pending.erase(p);
    // The callback has to go first: evhttp_connection_free would call it and delete p a second
    // time, and a kept-alive connection would later call it with a dead pointer.
    evhttp_connection_set_closecb(p->conn, nullptr, nullptr);
    event_free(p->timer);
    if (p->fault.close)
        evhttp_connection_free(p->conn);
    else
        self->answer(p->req, p->record, &p->fault);
    // Comes last because answer() reads the record and the fault by reference out of p.
    delete p;
}

// A scripted reply wins; a fault that only delayed falls through to the model. The model is asked
// at this moment, so a delayed request sees state changes made while it waited.
void SimServer::answer(evhttp_request* req, const RecordedRequest& rec, const Fault* fault)
{
    if (fault && fault->reply) {
        send(req, fault->status, fault->body, fault->headers);
        return;
    }
    if (!m_serveModel) {
        send(req, 404, std::string(), {});
        return;
    }
    Reply r = m_model.handle(rec.method, rec.path, rec.body);
    send(req, r.status, r.body, r.headers);
}

// Control requests are neither logged nor matched against faults, so a test's own steering does
// not appear in the log it checks.
void SimServer::onControl(evhttp_request* req, void* arg)
{
    SimServer* self = static_cast<SimServer*>(arg);
    const std::string method = methodName(evhttp_request_get_command(req));
    const char* uri = evhttp_request_get_uri(req);
    std::string path = uri ? uri : "";
    path = path.substr(0, path.find('?'));
    const std::string body = bodyOf(req);
    std::string error;

    if (method == "GET" && path == "/state") {
        sendJson(req, 200, self->m_model.stateJson());
    } else if (method == "POST" && path == "/state") {
        if (self->m_model.merge(body, error))
            sendJson(req, 200, "{\"result\":\"ok\"}");
        else
            sendError(req, 400, error);
    } else if (method == "POST" && path == "/reset") {
        // Requests already waiting are not dropped; they keep their own copies of fault and record
        // and finish after the reset.
        self->m_model.reset();
        self->m_faults.clear();
        self->m_requests.clear();
        sendJson(req, 200, "{\"result\":\"ok\"}");
    } else if (method == "POST" && (path == "/faults" || path == "/faults/clear")) {
        self->controlFaults(req, path == "/faults" ? "add" : "clear", body);
    } else if (method == "GET" && path == "/requests") {
        sendJson(req, 200, self->requestsJson());
    } else if (method == "POST" && path == "/requests/clear") {
        self->m_requests.clear();
        sendJson(req, 200, "{\"result\":\"ok\"}");
    } else {
        sendError(req, 404, "unknown control request");
    }
}

// Adding is all or nothing: faults are collected in a local list first, so one bad element of an
// array leaves m_faults unchanged.
void SimServer::controlFaults(evhttp_request* req, const std::string& what, const std::string& body)
{
    if (what == "clear") {
        m_faults.clear();
        sendJson(req, 200, "{\"result\":\"ok\"}");
        return;
    }
    rapidjson::Document doc;
    doc.Parse(body.c_str(), body.size());
    std::vector<Fault> added;
    std::string error = doc.HasParseError() ? "invalid JSON" : "";
    if (error.empty()) {
        if (doc.IsArray()) {
            for (const auto& v : doc.GetArray()) {
                Fault f;
                if (!readFault(v, f, error))
                    break;
                added.push_back(f);
            }
        } else {
            // Anything but an array is read as a single fault; a bare number or text then fails
            // readFault's object check.
            Fault f;
            if (readFault(doc, f, error))
                added.push_back(f);
        }
    }
    if (!error.empty()) {
        sendError(req, 400, error);
        return;
    }
    m_faults.insert(m_faults.end(), added.begin(), added.end());
    sendJson(req, 200, "{\"result\":\"ok\"}");
}

// Headers are written as [name, value] pairs rather than as an object, which keeps repeated names
// and their order.
std::string SimServer::requestsJson() const
{
    rapidjson::Document d(rapidjson::kArrayType);
    auto& a = d.GetAllocator();
    for (const RecordedRequest& r : m_requests) {
        rapidjson::Value o(rapidjson::kObjectType);
        o.AddMember("method", rapidjson::Value(r.method.c_str(), a), a);
        o.AddMember("uri", rapidjson::Value(r.uri.c_str(), a), a);
        o.AddMember("path", rapidjson::Value(r.path.c_str(), a), a);
        rapidjson::Value headers(rapidjson::kArrayType);
        for (const auto& h : r.headers) {
            rapidjson::Value pair(rapidjson::kArrayType);
            pair.PushBack(rapidjson::Value(h.first.c_str(), a), a);
            pair.PushBack(rapidjson::Value(h.second.c_str(), a), a);
            headers.PushBack(pair, a);
        }
        o.AddMember("headers", headers, a);
        o.AddMember("body", rapidjson::Value(r.body.data(), static_cast<rapidjson::SizeType>(r.body.size()), a), a);
        o.AddMember("atMs", r.atMs, a);
        o.AddMember("fault", rapidjson::Value(r.fault.c_str(), a), a);
        d.PushBack(o, a);
    }
    return toJson(d);
}

}  // namespace ctrlsim
