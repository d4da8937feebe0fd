/*
 * Sets up a service and a control HTTP server on a single libevent loop and runs it until a signal
 * stops it. listen must succeed before run or startDelay, as it creates the base they use. Request
 * handlers, timers and signal handlers all run in that loop, one at a time, so a slow handler
 * holds up both ports.
 */
#include "http_pair.h"

#include <csignal>
#include <cstdio>
#include <utility>

namespace simhttp {

HttpPair::~HttpPair()
{
    // Events and servers refer to the base, so they are freed first. The null checks let a listen
    // that failed halfway be cleaned up here.
    for (event* e : {m_sigterm, m_sigint})
        if (e)
            event_free(e);
    if (m_service)
        evhttp_free(m_service);
    if (m_control)
        evhttp_free(m_control);
    if (m_base)
        event_base_free(m_base);
}

bool HttpPair::listen(const char* program, const std::string& address, uint16_t port, uint16_t controlPort,
                      int methods, void (*service)(evhttp_request*, void*), void (*control)(evhttp_request*, void*),
                      void* arg)
{
    // A peer that closes early would otherwise end the process on the next write; now the write
    // fails with an error instead. The setting holds for the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    // Precise timers: the coarse clock libevent takes by default runs up to a tick behind the
    // clock the requests are stamped with, and delayed replies would leave early.
    event_config* config = event_config_new();
    if (config) {
        event_config_set_flag(config, EVENT_BASE_FLAG_PRECISE_TIMER);
        m_base = event_base_new_with_config(config);
        event_config_free(config);
    }
    // A base that could not be made leaves both servers null, so one check below covers every
    // setup failure.
    m_service = m_base ? evhttp_new(m_base) : nullptr;
    m_control = m_base ? evhttp_new(m_base) : nullptr;
    if (!m_service || !m_control) {
        std::fprintf(stderr, "%s: cannot set up libevent\n", program);
        return false;
    }
    for (auto bind : {std::make_pair(m_service, port), std::make_pair(m_control, controlPort)})
        if (evhttp_bind_socket(bind.first, address.c_str(), bind.second) != 0) {
            std::fprintf(stderr, "%s: cannot listen on %s:%u\n", program, address.c_str(), unsigned(bind.second));
            return false;
        }
    // Set for the service port alone; the control port keeps libevent's default methods.
    evhttp_set_allowed_methods(m_service, ev_uint16_t(methods));
    // With no per-path callbacks registered, every request on a port reaches its one general
    // handler.
    evhttp_set_gencb(m_service, service, arg);
    evhttp_set_gencb(m_control, control, arg);
    m_sigterm = evsignal_new(m_base, SIGTERM, onSignal, m_base);
    m_sigint = evsignal_new(m_base, SIGINT, onSignal, m_base);
    event_add(m_sigterm, nullptr);
    event_add(m_sigint, nullptr);
    return true;
}

int HttpPair::run() { return event_base_dispatch(m_base) < 0 ? 1 : 0; }

// The loop stops once the running callback returns, without waiting for timers still pending, and
// run then gives 0.
void HttpPair::onSignal(int, short, void* arg) { event_base_loopbreak(static_cast<event_base*>(arg)); }

void HttpPair::startDelay(event* timer, int delayMs)
{
    // Must come before evtimer_add, which counts from the cached time. The timer has to belong to
    // this base.
    event_base_update_cache_time(m_base);
    // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval tv{delayMs / 1000, (delayMs % 1000) * 1000};
    evtimer_add(timer, &tv);
}

}  // namespace simhttp
