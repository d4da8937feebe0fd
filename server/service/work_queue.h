// The work that the routes' requests ask for and that must not hold the HTTP thread: programs,
// scripts and waits. It runs on threads of its own; what it ends with (the reply) runs on the
// HTTP thread.
//
// Guarantees:
// - Background work (runInBackground) runs on a thread of its own; its `done` runs on the HTTP
//   thread after it. Without a running loop both run at once, on the calling thread.
// - Turns (runInTurn) run one at a time. Each peer address (ConnectionTable::peerOf) has its
//   own line, in the order its requests asked; the addresses take turns, one piece of work each
//   in the order they came, so that one address's backlog delays another's work by at most one
//   piece per address. An address keeps at most kMaxQueuedPerPeer turns waiting: a request
//   beyond is refused at once (refuse is called; nothing of it runs). The turn of a request
//   whose client has left before it began is dropped (neither work nor done runs; the request
//   is left unanswered).
// - Work kept apart from update runs (a turn given duringRun) never begins while a run goes on
//   (runGoesOn); a waiter that is ready goes before it; while it runs, apartWorkRunning().
// - Waiters (whenReady) are asked, oldest first, at once, every 100 ms, after each end of
//   background work and before work kept apart from runs begins, until they are ready.
// - This queue is the only holder of stored requests: while one is held here its connection
//   is marked waiting (ConnectionTable::markWaiting), and forget() drops every hold on a
//   connection, whichever container holds it.
// - Its steps never re-enter: work asked while the queue is being advanced is taken up by the
//   same advance.
//
// Assumes: every call except the work itself comes from the HTTP thread; a request handed over
// is answered (or left unanswered) only by what the queue calls, until it is forgotten.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct event;
struct event_base;
struct evhttp_connection;
struct evhttp_request;

class ConnectionTable;

class WorkQueue {
public:
    // Far more than a desk asks at once (it waits for each reply); an address's requests beyond
    // wait in no queue of ours.
    static constexpr size_t kMaxQueuedPerPeer = 8;

    explicit WorkQueue(ConnectionTable& connections) : m_connections(connections) {}
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // runGoesOn tells whether an update run goes on (work kept apart from runs waits for none);
    // refuse answers a request whose address has too many turns waiting.
    void start(event_base* base, std::function<bool()> runGoesOn, std::function<void(evhttp_request*)> refuse);
    // Joins the work still running (it ends by its own bounds); nothing of it is called any
    // more, and what waits does not run.
    void shutDown();

    void runInBackground(const char* name, int policy, int priority, std::function<void()> work,
                         std::function<void()> done);
    void runInTurn(evhttp_request* request, const char* name, int policy, int priority, std::function<void()> work,
                   std::function<void()> done, std::function<void()> duringRun);
    void whenReady(evhttp_request* request, std::function<bool()> ready);
    bool apartWorkRunning() const { return m_turnRunning && m_runningApart; }

    // Drops whatever is held for requests of the connection (it is being given up).
    void forget(evhttp_connection* connection);

private:
    struct Job;
    struct Turn {
        evhttp_request* request;  // whose reply done sends; null for none
        uint32_t peer;
        std::string name;
        int policy;
        int priority;
        std::function<void()> work;
        std::function<void()> done;
        std::function<void()> duringRun;
    };
    struct Waiter {
        evhttp_request* request;
        std::function<bool()> ready;
    };

    static void onWake(int fd, short what, void* arg);
    static void onWaitTimer(int fd, short what, void* arg);
    // Begins the next turn unless one runs; safe to call from anything it calls.
    void advance();
    void beginNextTurn();
    // The next turn to begin, its client still there; null when none waits.
    Turn* nextTurn();
    void popTurn(uint32_t peer);
    // True when the turn's client has left: its request is left unanswered (logged); the caller
    // drops the turn.
    bool giveUpIfClientGone(const Turn& turn);
    // Drops the turns of clients that have left in the line of an address.
    void dropLeft(uint32_t peer);
    void runWaiters();
    void armWaitTimer();

    ConnectionTable& m_connections;
    event_base* m_base = nullptr;
    std::function<bool()> m_runGoesOn;
    std::function<void(evhttp_request*)> m_refuse;

    std::map<uint32_t, std::deque<Turn>> m_lines;  // turns waiting, per peer address
    std::deque<uint32_t> m_rotation;              // addresses with turns waiting, next first
    std::chrono::steady_clock::time_point m_lastRefusalLog{};
    bool m_turnRunning = false;
    bool m_runningApart = false;  // the turn that runs is kept apart from update runs
    bool m_advancing = false;
    bool m_advanceAgain = false;

    std::vector<Waiter> m_waiters;
    std::vector<Waiter> m_asking;  // being asked by runWaiters
    bool m_runningWaiters = false;
    event* m_waitTimer = nullptr;

    std::set<Job*> m_jobs;
    std::mutex m_finishedMutex;
    std::vector<Job*> m_finished;
    int m_wakePipe[2] = {-1, -1};
    event* m_wakeEvent = nullptr;
};
