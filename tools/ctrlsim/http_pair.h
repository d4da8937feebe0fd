#pragma once
// Two libevent HTTP listeners on one event loop, as the simulators need them: the port they
// serve and the control port the tests script them through. SIGTERM and SIGINT end the loop.
#include <event2/event.h>
#include <event2/http.h>

#include <cstdint>
#include <string>

namespace simhttp {

class HttpPair {
public:
    HttpPair() = default;
    HttpPair(const HttpPair&) = delete;
    HttpPair& operator=(const HttpPair&) = delete;
    ~HttpPair();

    // program names the messages on stderr; methods are the served port's allowed methods.
    bool listen(const char* program, const std::string& address, uint16_t port, uint16_t controlPort, int methods,
                void (*service)(evhttp_request*, void*), void (*control)(evhttp_request*, void*), void* arg);
    // Runs the loop until a signal ends it: 0, or 1 when the loop failed.
    int run();
    event_base* base() const { return m_base; }
    // Arms timer to fire delayMs from now. The loop's cached time is that of its last wake-up,
    // which a slow request callback may lie well behind: counted from it, a delayed reply could
    // leave before delayMs after the request was recorded.
    void startDelay(event* timer, int delayMs);

private:
    static void onSignal(int, short, void* arg);

    event_base* m_base = nullptr;
    evhttp* m_service = nullptr;
    evhttp* m_control = nullptr;
    event* m_sigterm = nullptr;
    event* m_sigint = nullptr;
};

// Takes the first scripted fault for the request (method and path, "*" for any); a fault with a
// count is dropped once used that many times.
template <typename Faults, typename Fault>
bool takeFault(Faults& faults, const std::string& method, const std::string& path, Fault& out)
{
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if ((it->method != "*" && it->method != method) || (it->path != "*" && it->path != path))
            continue;
        out = *it;
        if (it->times > 0 && --it->times == 0)
            faults.erase(it);
        return true;
    }
    return false;
}

}  // namespace simhttp
