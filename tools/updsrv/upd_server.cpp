/*
 * Serves the files below one folder over HTTP and spoils chosen replies as scripted through a
 * second, control port. Each service request is recorded and matched with a fault; it is then
 * answered at once, held back by a timer, or sent in timed steps. The control handler fills and
 * clears the same fault and record lists that the service handler uses, all from one event loop.
 * listen() has to come before run(), as it resolves the root that file paths are checked against.
 * Requests waiting on a timer are tracked until they finish or their client leaves.
 */
#include "upd_server.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace updsrv {

namespace {

// From the steady clock, so a change of the system time does not disturb it; only differences
// between two values mean something.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Without a question mark find gives npos and substr keeps the whole text. The path is still
// percent-encoded here.
std::string pathOf(evhttp_request* req)
{
    const char* uri = evhttp_request_get_uri(req);
    std::string path = uri ? uri : "";
    return path.substr(0, path.find('?'));
}

// libevent copies the headers and takes the content out of the buffer, so the buffer itself is
// still freed here.
void reply(evhttp_request* req, int status, const std::string& body,
           const std::vector<std::pair<std::string, std::string>>& headers = {})
{
    evkeyvalq* out = evhttp_request_get_output_headers(req);
    for (const auto& h : headers)
        evhttp_add_header(out, h.first.c_str(), h.second.c_str());
    evbuffer* buf = evbuffer_new();
    evbuffer_add(buf, body.data(), body.size());
    evhttp_send_reply(req, status, status < 400 ? "OK" : "Error", buf);
    evbuffer_free(buf);
}

void replyJson(evhttp_request* req, int status, const std::string& json)
{
    reply(req, status, json, {{"Content-Type", "application/json"}});
}

std::string jsonText(const rapidjson::Value& v)
{
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    v.Accept(w);
    return sb.GetString();
}

// The file below root that a decoded request path names; empty when it leaves the root.
std::string fileFor(const std::string& root, const std::string& rawPath)
{
    size_t length = 0;
    // The 0 leaves a plus sign as it is. The length is asked for because the decoded text may hold
    // a NUL byte, which the check below has to see.
    char* decoded = evhttp_uridecode(rawPath.c_str(), 0, &length);
    if (!decoded)
        return {};
    std::string path(decoded, length);
    std::free(decoded);
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return {};
    // Goes from slash to slash and refuses any segment "..", also where the path would end inside
    // the root again: "/a/../b" gives "a", then "..", and stops.
    for (size_t at = 0; at != std::string::npos;) {
        const size_t next = path.find('/', at + 1);
        const std::string segment = path.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (segment == "..")
            return {};
        at = next;
    }
    // Resolves symbolic links, so the comparison below sees where the file really lies. It fails
    // for a name that does not exist.
    char* real = realpath((root + path).c_str(), nullptr);
    if (!real)
        return {};
    std::string file(real);
    std::free(real);
    // The slash belongs to the comparison: with the root /srv/up, the file /srv/upd/x would
    // otherwise pass. root has to be resolved already, as listen() does.
    return file.compare(0, root.size() + 1, root + "/") == 0 ? file : std::string();
}

// Fills f from the members of v. On false f may be partly filled, and the caller discards it.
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
        else if (name == "drop" && x.IsBool())
            f.drop = x.GetBool();
        else if (name == "status" && x.IsInt() && x.GetInt() >= 100 && x.GetInt() <= 599) {
            f.status = x.GetInt();
            // status, body and a true "empty" make the fault a complete reply, so that no file is
            // read; headers alone do not.
            f.reply = true;
        } else if (name == "body" && x.IsString()) {
            // Taken with its length, so a NUL byte within the body is kept.
            f.body.assign(x.GetString(), x.GetStringLength());
            f.reply = true;
        } else if (name == "empty" && x.IsBool()) {
            // Needs no body of its own. A false value does not undo a reply that another member
            // has asked for.
            f.reply = f.reply || x.GetBool();
        } else if (name == "headers" && x.IsObject()) {
            for (auto h = x.MemberBegin(); h != x.MemberEnd(); ++h) {
                if (!h->value.IsString()) {
                    error = "header values are texts";
                    return false;
                }
                f.headers.emplace_back(h->name.GetString(), h->value.GetString());
            }
        } else if (name == "redirect" && x.IsString()) {
            f.redirect = x.GetString();
        } else if (name == "truncateAt" && x.IsInt64() && x.GetInt64() >= 0) {
            // 0 is a valid position and sends no body byte; a negative value stands for not set,
            // as kindOf and serve test it.
            f.truncateAt = x.GetInt64();
        } else if (name == "stallAt" && x.IsInt64() && x.GetInt64() >= 0) {
            f.stallAt = x.GetInt64();
        } else if (name == "rateKiBps" && x.IsInt() && x.GetInt() > 0) {
            f.rateKiBps = x.GetInt();
        } else if (name == "times" && x.IsInt() && x.GetInt() != 0) {
            f.times = x.GetInt();
        } else {
            // Also reached by a known name with a wrong type or range, so a mistyped script fails
            // instead of being ignored.
            error = "unknown or mistyped fault member " + name;
            return false;
        }
    }
    return true;
}

// Names the fault by the first property that applies, so one with stallAt and rateKiBps counts as
// "stall". A fault with none of them is a "delay".
const char* kindOf(const Fault& f)
{
    if (f.drop)
        return "drop";
    if (f.reply)
        return "reply";
    if (!f.redirect.empty())
        return "redirect";
    if (f.truncateAt >= 0)
        return "truncate";
    if (f.stallAt >= 0)
        return "stall";
    if (f.rateKiBps > 0)
        return "rate";
    return "delay";
}

}  // namespace

// A body sent in steps from a timer: rateKiBps / 10 KiB every 100 ms, up to end.
struct Server::Stream {
    Server* server;
    evhttp_request* req;
    // Set to null when the client has closed it, which tells endStream to leave it alone.
    evhttp_connection* conn;
    event* timer;
    // Owned by the stream and closed when the stream ends.
    int fd;
    long long offset;
    // Where sending stops. It is below size when a fault holds back the rest, and the reply is
    // then not finished.
    long long end;
    long long size;
    long long step;
};

// A request held back by delayMs or waiting to be dropped. It lives in m_pending until its timer
// fires, its client leaves or the server is destroyed; each of these frees the timer and the
// object.
struct Server::Pending {
    Server* server;
    evhttp_request* req;
    evhttp_connection* conn;
    event* timer;
    std::string path;
    Fault fault;
};

Server::Server(std::string root) : m_root(std::move(root)) {}

// Frees what is still waiting. endStream is not used here because it would erase from the set
// while the loop walks it.
Server::~Server()
{
    for (Stream* st : m_streams) {
        event_free(st->timer);
        close(st->fd);
        delete st;
    }
    for (Pending* p : m_pending) {
        event_free(p->timer);
        delete p;
    }
}

bool Server::listen(const std::string& address, uint16_t port, uint16_t controlPort)
{
    // Writing to a connection that the client has closed would otherwise end the process by
    // signal.
    std::signal(SIGPIPE, SIG_IGN);
    char* real = realpath(m_root.c_str(), nullptr);
    if (!real) {
        std::fprintf(stderr, "updsrv: no folder %s\n", m_root.c_str());
        return false;
    }
    // fileFor compares resolved paths, so a root given as a relative path or through a link has to
    // be resolved once here.
    m_root = real;
    std::free(real);
    return m_http.listen("updsrv", address, port, controlPort, EVHTTP_REQ_GET | EVHTTP_REQ_HEAD, onService, onControl,
                         this);
}

int Server::run() { return m_http.run(); }

// Records the request, takes a matching fault and chooses between answering now and later.
void Server::onService(evhttp_request* req, void* arg)
{
    Server* self = static_cast<Server*>(arg);
    Record rec;
    rec.atMs = nowMs();
    rec.method = evhttp_request_get_command(req) == EVHTTP_REQ_HEAD ? "HEAD" : "GET";
    const char* uri = evhttp_request_get_uri(req);
    rec.uri = uri ? uri : "";
    rec.path = pathOf(req);
    // Walks libevent's list, so repeated headers and their order are kept.
    for (evkeyval* h = evhttp_request_get_input_headers(req)->tqh_first; h; h = h->next.tqe_next)
        rec.headers.emplace_back(h->key, h->value);
    Fault fault;
    const bool scripted = simhttp::takeFault(self->m_faults, rec.method, rec.path, fault);
    if (scripted)
        rec.fault = kindOf(fault);
    // Recorded before any answer, so a dropped or stalled request is in the list as well.
    self->m_records.push_back(rec);
    // A drop goes through the timer even without a delay, since it frees the connection.
    if (scripted && (fault.delayMs > 0 || fault.drop))
        self->later(req, rec.path, fault);
    else
        self->serve(req, rec.path, scripted ? &fault : nullptr);
}

// Answered from the event loop: a connection is never freed inside its own callback.
void Server::later(evhttp_request* req, const std::string& path, const Fault& fault)
{
    Pending* p = new Pending{this, req, evhttp_request_get_connection(req), nullptr, path, fault};
    p->timer = evtimer_new(m_http.base(), onDelayed, p);
    // The client may leave during the delay; without this the timer would later use a request that
    // is gone.
    evhttp_connection_set_closecb(p->conn, onConnectionClosed, p);
    m_http.startDelay(p->timer, fault.delayMs);
    m_pending.insert(p);
}

// The client left first: the timer is freed before it can fire, and the request is not touched, as
// it goes with its connection.
void Server::onConnectionClosed(evhttp_connection*, void* arg)
{
    Pending* p = static_cast<Pending*>(arg);
    p->server->m_pending.erase(p);
    event_free(p->timer);
    delete p;
}

void Server::onDelayed(int, short, void* arg)
{
    Pending* p = static_cast<Pending*>(arg);
    Server* self = p->server;
    self->m_pending.erase(p);
    // Cleared before anything else happens to the connection: freeing it would call
    // onConnectionClosed and delete p twice, and serve may set a callback of its own.
    evhttp_connection_set_closecb(p->conn, nullptr, nullptr);
    event_free(p->timer);
    if (p->fault.drop)
        evhttp_connection_free(p->conn);
    else
        self->serve(p->req, p->path, &p->fault);
    // Deleted last, because serve works on references into p.
    delete p;
}

// A scripted reply comes first, then a redirect, then the file with whatever limits the fault
// sets. fault is null for a plain request.
void Server::serve(evhttp_request* req, const std::string& path, const Fault* fault)
{
    if (fault && fault->reply) {
        reply(req, fault->status, fault->body, fault->headers);
        return;
    }
    if (fault && !fault->redirect.empty()) {
        reply(req, 302, std::string(), {{"Location", fault->redirect}});
        return;
    }
    const std::string file = fileFor(m_root, path);
    const int fd = file.empty() ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A folder can be opened for reading too, so the type is checked; it gets the same 404 as a
    // missing file.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        reply(req, 404, "not found\n");
        return;
    }
    evkeyvalq* out = evhttp_request_get_output_headers(req);
    evhttp_add_header(out, "Content-Type", "application/octet-stream");
    // The whole length is announced also when a fault sends only part of the body (and HEAD).
    const long long size = st.st_size;
    // With the length set, libevent sends the body plain instead of chunked, also when it goes out
    // in pieces.
    evhttp_add_header(out, "Content-Length", std::to_string(size).c_str());
    long long sent = size;
    if (fault && (fault->truncateAt >= 0 || fault->stallAt >= 0)) {
        // A position beyond the end is capped at the file size. For 300000 bytes and truncateAt
        // 1000, sent is 1000.
        sent = std::min(size, fault->truncateAt >= 0 ? fault->truncateAt : fault->stallAt);
        if (fault->truncateAt >= 0)
            evhttp_add_header(out, "Connection", "close");
    }
    // Also keeps a HEAD request out of the timed sending below, which needs something to send.
    if (evhttp_request_get_command(req) == EVHTTP_REQ_HEAD)
        sent = 0;
    if (fault && fault->rateKiBps > 0 && sent > 0) {
        // The stream takes over fd. At 1000 KiB/s a step is 1000 * 1024 / 10 = 102400 bytes; the
        // lower bound of 1 keeps a step from being empty.
        Stream* st = new Stream{this, req, evhttp_request_get_connection(req), nullptr, fd, 0, sent, size,
                                std::max<long long>(1, fault->rateKiBps * 1024LL / 10)};
        st->timer = evtimer_new(m_http.base(), onStreamTick, st);
        evhttp_connection_set_closecb(st->conn, onStreamClosed, st);
        m_streams.insert(st);
        // The headers go out at once, the first bytes of the body only with the first tick, 100 ms
        // later.
        evhttp_send_reply_start(req, 200, "OK");
        const timeval step{0, 100000};
        evtimer_add(st->timer, &step);
        return;
    }
    evbuffer* buf = evbuffer_new();
    if (sent > 0)
        evbuffer_add_file(buf, fd, 0, sent);  // owns fd from here
    else
        close(fd);
    if (fault && fault->stallAt >= 0) {
        // Started but never ended, so the connection stays open after the bytes up to stallAt.
        evhttp_send_reply_start(req, 200, "OK");
        evhttp_send_reply_chunk(req, buf);  // the rest never comes
    } else {
        evhttp_send_reply(req, 200, "OK", buf);
    }
    evbuffer_free(buf);
}

// Sends one step and sets the timer again while bytes are left, as it fires only once per setting.
void Server::onStreamTick(int, short, void* arg)
{
    Stream* st = static_cast<Stream*>(arg);
    // The last step is what remains: 300000 bytes go as 102400, 102400 and 95200.
    const long long n = std::min(st->step, st->end - st->offset);
    std::vector<char> chunk(static_cast<size_t>(n));
    const ssize_t got = pread(st->fd, chunk.data(), chunk.size(), st->offset);
    if (got <= 0) {
        st->server->endStream(st);
        return;
    }
    evbuffer* buf = evbuffer_new();
    evbuffer_add(buf, chunk.data(), static_cast<size_t>(got));
    evhttp_send_reply_chunk(st->req, buf);
    evbuffer_free(buf);
    // Advances by what was read and not by what was asked, so a short read is made up for by the
    // next tick.
    st->offset += got;
    if (st->offset < st->end) {
        const timeval step{0, 100000};
        evtimer_add(st->timer, &step);
    } else if (st->end == st->size) {
        evhttp_send_reply_end(st->req);
        st->server->endStream(st);
    }
    // Short of the whole file (stallAt): nothing more is sent.
}

// Also the way a stalled stream ends, since its timer is not set again.
void Server::onStreamClosed(evhttp_connection*, void* arg)
{
    Stream* st = static_cast<Stream*>(arg);
    // The connection is already being closed; endStream must not set a callback on it any more.
    st->conn = nullptr;
    st->server->endStream(st);
}

// Takes the callback off first, so that a later close of the connection does not reach the deleted
// stream.
void Server::endStream(Stream* st)
{
    if (st->conn)
        evhttp_connection_set_closecb(st->conn, nullptr, nullptr);
    m_streams.erase(st);
    event_free(st->timer);
    close(st->fd);
    delete st;
}

// Reads or changes the lists of faults and records. Every path but /requests needs a POST.
void Server::onControl(evhttp_request* req, void* arg)
{
    Server* self = static_cast<Server*>(arg);
    const bool post = evhttp_request_get_command(req) == EVHTTP_REQ_POST;
    const std::string path = pathOf(req);
    evbuffer* in = evhttp_request_get_input_buffer(req);
    std::string body(evbuffer_get_length(in), '\0');
    if (!body.empty())
        evbuffer_copyout(in, &body[0], body.size());
    const std::string ok = "{\"result\":\"ok\"}";

    if (!post && path == "/requests") {
        replyJson(req, 200, self->recordsJson());
    } else if (post && path == "/requests/clear") {
        // Leaves the faults in place, while /reset empties both lists.
        self->m_records.clear();
        replyJson(req, 200, ok);
    } else if (post && path == "/reset") {
        self->m_faults.clear();
        self->m_records.clear();
        replyJson(req, 200, ok);
    } else if (post && path == "/faults/clear") {
        self->m_faults.clear();
        replyJson(req, 200, ok);
    } else if (post && path == "/faults") {
        rapidjson::Document doc;
        doc.Parse(body.c_str(), body.size());
        std::string error = doc.HasParseError() ? "invalid JSON" : "";
        // Collected first and added only when the whole list is valid, so a bad entry leaves the
        // active faults unchanged.
        std::vector<Fault> added;
        if (error.empty()) {
            const rapidjson::Value* items = &doc;
            // Lets a single fault run through the same loop as a list. It is declared outside the
            // if because items may point to it.
            rapidjson::Value single(rapidjson::kArrayType);
            if (!doc.IsArray()) {
                single.PushBack(rapidjson::Value(doc, doc.GetAllocator()), doc.GetAllocator());
                items = &single;
            }
            for (const auto& v : items->GetArray()) {
                Fault f;
                if (!readFault(v, f, error))
                    break;
                added.push_back(f);
            }
        }
        if (!error.empty()) {
            replyJson(req, 400, "{\"error\":\"" + error + "\"}");
            return;
        }
        // Appended behind the faults already there, in the order given.
        self->m_faults.insert(self->m_faults.end(), added.begin(), added.end());
        replyJson(req, 200, ok);
    } else {
        replyJson(req, 404, "{\"error\":\"unknown control request\"}");
    }
}

// Builds the answer to /requests. The texts are copied into the document's allocator.
std::string Server::recordsJson() const
{
    rapidjson::Document d(rapidjson::kArrayType);
    auto& a = d.GetAllocator();
    for (const Record& r : m_records) {
        rapidjson::Value o(rapidjson::kObjectType);
        o.AddMember("method", rapidjson::Value(r.method.c_str(), a), a);
        o.AddMember("uri", rapidjson::Value(r.uri.c_str(), a), a);
        o.AddMember("path", rapidjson::Value(r.path.c_str(), a), a);
        // Name and value pairs in a list instead of an object, so a header sent twice appears
        // twice and the order is kept.
        rapidjson::Value headers(rapidjson::kArrayType);
        for (const auto& h : r.headers) {
            rapidjson::Value pair(rapidjson::kArrayType);
            pair.PushBack(rapidjson::Value(h.first.c_str(), a), a);
            pair.PushBack(rapidjson::Value(h.second.c_str(), a), a);
            headers.PushBack(pair, a);
        }
        o.AddMember("headers", headers, a);
        // The service port takes only GET and HEAD, and onService stores no body, so this is an
        // empty text.
        o.AddMember("body", "", a);
        o.AddMember("atMs", r.atMs, a);
        o.AddMember("fault", rapidjson::Value(r.fault.c_str(), a), a);
        d.PushBack(o, a);
    }
    return jsonText(d);
}

}  // namespace updsrv
