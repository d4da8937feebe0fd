// Support for tests that run inside the virtual controller (praxa_add_gtest ... VCONTROLLER):
// raw HTTP to the service, its log, scripted stub programs and vc-ctl.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vc {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

constexpr uint16_t kServicePort = 22002;
constexpr const char* kServiceLog = "/PraxaServer/PraxaServer.log";

// True inside a virtual controller; scratch() is its scratch folder ($VC_SCRATCH).
bool inside();
std::string scratch();

struct HttpReply {
    bool replied = false;  // a whole reply arrived
    bool closed = false;   // the peer closed the connection (with or without a reply)
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // exact bytes
    // Value of the first header of that name (case-insensitive); empty when absent.
    std::string header(const std::string& name) const;
};

// One TCP connection to 127.0.0.1, or to another address of this machine (it then comes from
// that address too, as from another computer).
class Connection {
public:
    explicit Connection(uint16_t port = kServicePort, const std::string& address = "127.0.0.1");
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    bool send(const std::string& bytes);
    // Reads one reply. replied is false when none arrived within the time-out or the peer
    // closed the connection first.
    HttpReply read(Millis timeout = 20000ms);
    // True when, right now, nothing has arrived and the peer has not closed.
    bool silent();
    void close();

private:
    int m_fd = -1;
    std::string m_pending;
};

// An HTTP/1.1 request with Host and Connection: close; Content-Length when there is a body
// or the method is POST.
std::string buildRequest(const std::string& method, const std::string& target, const std::string& body = {},
                         const std::vector<std::string>& extraHeaders = {});

HttpReply request(const std::string& method, const std::string& target, const std::string& body = {},
                  Millis timeout = 20000ms, uint16_t port = kServicePort);
inline HttpReply get(const std::string& target) { return request("GET", target); }
inline HttpReply post(const std::string& target, const std::string& body) { return request("POST", target, body); }

// The service log as it is now.
std::string serviceLog();

// The part of the service log written after the cursor was made.
class LogCursor {
public:
    LogCursor();
    std::string text() const;
    int count(const std::string& needle) const;
    bool waitFor(const std::string& needle, Millis timeout = 20000ms) const;
    std::vector<std::string> lines() const;

private:
    off_t m_offset;
};

// A stub program that records its calls and answers as scripted (vc-ctl stub); removed again
// when the object ends. With `at`, the stub is put at that path instead of on PATH.
class Stub {
public:
    explicit Stub(std::string name, std::string at = {});
    ~Stub();
    Stub(const Stub&) = delete;
    Stub& operator=(const Stub&) = delete;

    // Exit status, standard output and standard error of every call.
    Stub& answer(int status, const std::string& out = {}, const std::string& err = {});
    // A bash script body run for every call instead, with the call's arguments.
    Stub& script(const std::string& body);
    // The calls so far, one line each: the arguments shell-quoted and joined by blanks.
    std::vector<std::string> calls() const;
    void clearCalls();

private:
    std::string m_name;
    std::string m_dir;
};

struct RunResult {
    int status = -1;     // exit status; -1 when it did not run or ended by a signal
    std::string output;  // standard output and standard error together
};

// Runs a program and waits for it.
RunResult run(const std::vector<std::string>& argv);
// vc-ctl ARGS...
RunResult ctl(const std::vector<std::string>& args);
// bash -c SCRIPT
RunResult shell(const std::string& script);

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Writes a file, making its folders first.
void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644);

// A live process as the service's run record names it: "PID START PROGRAM" (START in clock ticks
// since boot, shifted by startShift; PROGRAM the executable unless given).
std::string recordedProcess(int pid, long long startShift = 0, const std::string& program = {});

// While it lives, this process has no free file descriptor (for failure paths).
class NoFreeDescriptors {
public:
    NoFreeDescriptors();
    ~NoFreeDescriptors();
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    unsigned long m_oldLimit;
    std::vector<int> m_fds;
};

// Calls cond until it holds; false when the time runs out.
bool waitUntil(const std::function<bool()>& cond, Millis timeout = 20000ms);

// Files below the folders the service may write (/tmp, /PraxaServer, /velmo, /home/ftp, /root and
// the controller's /etc, /usr and /var) that change after the marker was made.
class ChangeMarker {
public:
    ChangeMarker();
    std::vector<std::string> changed() const;

private:
    std::string m_path;
};

// Addresses of this machine (on lo) for as long as the object lives: connections from them come
// as from other computers on the network.
class Addresses {
public:
    explicit Addresses(std::vector<std::string> addresses);
    ~Addresses();
    Addresses(const Addresses&) = delete;
    Addresses& operator=(const Addresses&) = delete;
    bool added() const { return m_added; }
    const std::vector<std::string>& list() const { return m_addresses; }

private:
    std::string commands(const std::string& verb) const;

    std::vector<std::string> m_addresses;
    bool m_added = true;
};

// The service started again with test settings of its environment ("NAME=VALUE ...") for as long
// as the object lives; started again without them after.
class ServiceWith {
public:
    explicit ServiceWith(const std::string& settings);
    ~ServiceWith();
    ServiceWith(const ServiceWith&) = delete;
    ServiceWith& operator=(const ServiceWith&) = delete;
    bool started() const { return m_started; }

private:
    bool m_started;
};

}  // namespace vc
