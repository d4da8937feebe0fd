// The work that the routes' requests ask for and that must not hold the HTTP thread: programs,
// scripts and waits. It runs on threads of its own; what it ends with (the reply) runs on the
// HTTP thread.
//
// Guarantees:
// - Background work (runInBackground) runs on a thread of its own; its `done` runs on the HTTP
//   thread after it. Without a running loop both run at once, on the calling thread.
// - Turns (runInTurn) run one at a time. Each peer address (ConnectionTable::peerOf) has its
//   own line, in the order its requests asked. Of the addresses with turns waiting, the one whose
//   work has run least lately goes next: each second of its work counts 1 and decays with
//   kWorkedDecaySeconds; between equals, the one that has waited longest since its last piece
//   (so equals take turns, one piece each). So long work of addresses that have run goes behind
//   the work of those that have not: the desk's short checks wait for the piece that runs, not
//   for the backlogs of others, however long their work. An address keeps at most
//   kMaxQueuedPerPeer turns waiting: a request beyond is refused at once (Refusal::AddressFull:
//   refuse is called; nothing of it runs).
//   The turn of a request whose client has left before it began is dropped (neither work nor
//   done runs; the request is left unanswered); such turns are dropped before any refusal.
// - At most kMaxQueued turns wait in all, so a request waits for that many pieces of others at
//   most. When all are taken, the newest turn of the address holding most (of those, the one
//   that has asked most lately) gives way to a newcomer, refused as Refusal::Busy, when that
//   address holds more than the newcomer's would with it, or as many and has asked more lately;
//   else the newcomer is refused at once (Refusal::Busy). How much an address has asked lately:
//   its requests for turns, each counting 1 and decaying with kAskedDecaySeconds (the addresses
//   remembered, with their work, are bounded; one forgotten counts as one that has neither asked
//   nor worked). So an address that holds little and asks seldom, as the desk does, gets in, and
//   one that asks again and again pushes out none that asks less.
// - A turn that has waited kMaxWaitBehindOthersMs while work of other addresses ran is refused
//   then (Refusal::Busy): a request is answered within that bound plus its own work, whatever
//   others ask. Waits behind its own address's work do not count.
// - When a turn's work begins, began is called with its request (on the HTTP thread), right
//   before the work; a turn refused, dropped or kept from a run (duringRun) never begins.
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
    // Turns waiting in all: pieces of a tenth of a second each keep a newcomer waiting under two.
    static constexpr size_t kMaxQueued = 16;
    // Below the desk's shortest wait for a program's reply (5 s), with room for its own work.
    static constexpr int kMaxWaitBehindOthersMs = 3000;
    // The time constant with which a request's count in its address's asking decays.
    static constexpr double kAskedDecaySeconds = 10.0;
    // The time constant with which a second of an address's work decays: computers that keep long
    // work waiting weigh far more than a desk whose checks came a minute apart.
    static constexpr double kWorkedDecaySeconds = 60.0;

    enum class Refusal {
        AddressFull,  // the address has kMaxQueuedPerPeer turns waiting
        Busy,         // other addresses' work: all places taken, or waited too long behind it
    };

    explicit WorkQueue(ConnectionTable& connections) : m_connections(connections) {}
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // runGoesOn tells whether an update run goes on (work kept apart from runs waits for none);
    // refuse answers a request whose turn is refused, saying why; began is told of each request
    // whose turn's work begins.
    void start(event_base* base, std::function<bool()> runGoesOn,
               std::function<void(evhttp_request*, Refusal)> refuse, std::function<void(evhttp_request*)> began);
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
    using Clock = std::chrono::steady_clock;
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
        Clock::time_point arrived;
        Clock::duration behindOthers {};  // while other addresses' work ran, up to its last end
    };
    // How much an address has asked lately (its requests, each decaying from 1) and how long its
    // work has run lately (seconds, decaying).
    struct Recent {
        double rate = 0;
        Clock::time_point at;
        double worked = 0;
        Clock::time_point workedAt;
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
    void dropLeftEverywhere();
    size_t waitingInAll() const;
    // Counts a request of the address; its rate of asking, this request included.
    double countAsked(uint32_t peer, Clock::time_point now);
    double askedRate(uint32_t peer, Clock::time_point now) const;
    double workedLately(uint32_t peer, Clock::time_point now) const;
    // Makes room for a turn of peer (holding `held`, asking at `rate`) when the rule above lets
    // it: the turn that gives way is refused. False when the newcomer is to be refused.
    bool giveWay(uint32_t peer, size_t held, double rate, Clock::time_point now);
    // Takes a waiting turn out of its line (and the address out of the rotation once empty).
    Turn takeTurn(uint32_t peer, std::deque<Turn>::iterator it);
    // Answers a turn that is not to run; a client that has left gets nothing.
    void refuse(Turn& turn, Refusal why);
    Clock::duration waitedBehindOthers(const Turn& turn, Clock::time_point now) const;
    // The end of a piece of work: what it kept others waiting counts for them.
    void pieceEnded(Clock::time_point now);
    void armDeadline();
    static void onDeadline(int fd, short what, void* arg);
    void refuseOverdue();
    void runWaiters();
    void armWaitTimer();

    ConnectionTable& m_connections;
    event_base* m_base = nullptr;
    std::function<bool()> m_runGoesOn;
    std::function<void(evhttp_request*, Refusal)> m_refuse;
    std::function<void(evhttp_request*)> m_began;

    std::map<uint32_t, std::deque<Turn>> m_lines;  // turns waiting, per peer address
    std::deque<uint32_t> m_rotation;              // addresses with turns waiting, longest waiting first
    std::map<uint32_t, Recent> m_recent;          // addresses that asked for turns or worked lately
    std::chrono::steady_clock::time_point m_lastRefusalLog{};
    std::chrono::steady_clock::time_point m_lastBusyLog{};
    event* m_deadlineTimer = nullptr;
    bool m_turnRunning = false;
    uint32_t m_runningPeer = 0;  // whose turn runs, since when
    Clock::time_point m_runningSince;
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
