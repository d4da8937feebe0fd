// HTTP side of the control-service simulator: the service port answered by the model (or by a
// scripted fault), every request recorded, and a control port for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "http_pair.h"
#include "sim_model.h"

struct evhttp;
struct evhttp_request;
struct evhttp_connection;
struct event_base;
struct event;

namespace ctrlsim {

// A scripted answer for the requests of one route, used before the model is asked.
struct Fault {
    std::string method = "*";  // "*" matches every method
    std::string path = "*";    // "*" matches every path
    int delayMs = 0;           // wait this long first
    bool close = false;        // then drop the connection without a reply
    bool reply = false;        // then send status/body/headers instead of the model's answer
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int times = -1;  // how many requests it serves; -1 for all
};

struct RecordedRequest {
    std::string method;
    std::string uri;  // as sent, undecoded
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int64_t atMs = 0;  // when it arrived, steady clock
    std::string fault; // what was scripted for it: "", "reply", "close", "delay"
};

class SimServer {
public:
    SimServer(Model& model, bool serveModel);
    ~SimServer();

    // Binds both ports on the address; false with a message on standard error.
    bool listen(const std::string& address, uint16_t servicePort, uint16_t controlPort);
    // Runs until SIGTERM or SIGINT.
    int run();
    // The server's event loop, for other ports served in it.
    event_base* base() const { return m_http.base(); }

private:
    struct Pending;

    static void onService(evhttp_request* req, void* arg);
    static void onControl(evhttp_request* req, void* arg);
    static void onDelayed(int fd, short what, void* arg);
    static void onConnectionClosed(evhttp_connection* conn, void* arg);

    void serve(evhttp_request* req, const RecordedRequest& rec, const Fault* fault);
    void answer(evhttp_request* req, const RecordedRequest& rec, const Fault* fault);
    void dropConnection(evhttp_request* req);

    void controlFaults(evhttp_request* req, const std::string& method, const std::string& body);
    std::string requestsJson() const;

    Model& m_model;
    bool m_serveModel;
    simhttp::HttpPair m_http;
    std::deque<Fault> m_faults;
    std::vector<RecordedRequest> m_requests;
    std::set<Pending*> m_pending;
};

}  // namespace ctrlsim
