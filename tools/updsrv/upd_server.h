// The update server of the tests: serves the files of one folder over HTTP (GET and HEAD) and
// answers scripted faults per path. A control port (the same control requests as ctrlsim's)
// adds and drops faults and reads the record of every request.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "http_pair.h"

namespace updsrv {

constexpr uint16_t kServicePort = 22080;
constexpr uint16_t kControlPort = 22180;

// What a fault does to a request whose method and path match ("*" matches all).
struct Fault {
    std::string method = "*";
    std::string path = "*";
    int delayMs = 0;               // wait first
    bool drop = false;             // then close the connection without a reply
    bool reply = false;            // then answer status/body/headers instead of the file
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string redirect;          // then answer 302 with this Location
    long long truncateAt = -1;     // then send the file's length but only these bytes, and close
    long long stallAt = -1;        // then send the file's length and these bytes, then nothing more
    int rateKiBps = 0;             // then send the file at this rate (KiB per second), in 100 ms steps
    int times = -1;                // requests it serves, -1 for all
};

struct Record {
    std::string method;
    std::string uri;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    int64_t atMs = 0;
    std::string fault;  // "", "delay", "drop", "reply", "redirect", "truncate", "stall"
};

class Server {
public:
    explicit Server(std::string root);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool listen(const std::string& address, uint16_t port, uint16_t controlPort);
    int run();

private:
    struct Pending;
    struct Stream;

    static void onService(evhttp_request* req, void* arg);
    static void onControl(evhttp_request* req, void* arg);
    static void onDelayed(int, short, void* arg);
    static void onConnectionClosed(evhttp_connection* conn, void* arg);
    static void onStreamTick(int, short, void* arg);
    static void onStreamClosed(evhttp_connection* conn, void* arg);
    void endStream(Stream* stream);

    void serve(evhttp_request* req, const std::string& path, const Fault* fault);
    void later(evhttp_request* req, const std::string& path, const Fault& fault);
    std::string recordsJson() const;

    std::string m_root;
    simhttp::HttpPair m_http;
    std::vector<Fault> m_faults;
    std::vector<Record> m_records;
    std::set<Pending*> m_pending;
    std::set<Stream*> m_streams;
};

}  // namespace updsrv
