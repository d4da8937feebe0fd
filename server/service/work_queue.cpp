/*
 * Runs the work of HTTP requests off the event loop, one turn at a time, shared out among client
 * addresses. Turns wait in a line per address, and the address with the least recent working time
 * goes next. The work runs on its own thread, which lists the job as finished and writes a byte to
 * a pipe; the loop then joins the thread, runs the completion and begins the next turn. Requests
 * that wait for a condition are kept apart and asked again on a timer. The finished list has a
 * mutex; the other queue state has no lock and must be used on the loop's thread.
 */
#include "work_queue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <unistd.h>

#include <event2/event.h>
#include <event2/http.h>

#include "connection_table.h"
#include "jungleLog.h"

namespace {

constexpr int kWaitTickMs = 100;
// Addresses whose asking and work are remembered; beyond, those that have neither asked nor
// worked lately are forgotten (as if they never had).
constexpr size_t kAskersRemembered = 1024;
// Both limits apply to decayed values: a single request, counted as 1, falls below 0.05 after
// three times kAskedDecaySeconds, as e^-3 is about 0.0498.
constexpr double kForgottenRate = 0.05;
constexpr double kForgottenWorkSeconds = 0.05;

}  // namespace

// Once its thread runs, a job is owned by m_jobs until onWake or shutDown joins the thread and
// deletes it; m_finished merely points to it. work runs on the thread, done on the loop.
struct WorkQueue::Job {
    std::function<void()> work;
    std::function<void()> done;
    std::thread thread;
};

// Both pipe ends are non-blocking: onWake reads until nothing is left, and a worker must not hang
// on a full pipe. EV_PERSIST keeps the wake event armed after each wake, while the two timers are
// one-shot and are added again when needed.
void WorkQueue::start(event_base* base, std::function<bool()> runGoesOn,
                      std::function<void(evhttp_request*, Refusal)> refuse, std::function<void(evhttp_request*)> began)
{
    m_base = base;
    m_runGoesOn = std::move(runGoesOn);
    m_refuse = std::move(refuse);
    m_began = std::move(began);
    m_waitTimer = evtimer_new(m_base, onWaitTimer, this);
    m_deadlineTimer = evtimer_new(m_base, onDeadline, this);
    if (pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_wakeEvent = event_new(m_base, m_wakePipe[0], EV_READ | EV_PERSIST, onWake, this);
        event_add(m_wakeEvent, nullptr);
    }
}

// Waiting turns and waiters are dropped without a reply, and the completions of jobs still in
// m_jobs are not run. The call blocks until the work already running has ended. The event base
// must still exist here, since the events are freed from it.
void WorkQueue::shutDown()
{
    m_waiters.clear();
    m_asking.clear();
    m_lines.clear();
    m_rotation.clear();
    m_recent.clear();
    m_turnRunning = false;
    m_runningApart = false;
    // The threads are joined before the pipe is closed, because each writes to it as its last
    // step. Jobs already in m_finished are in m_jobs too, so they are deleted here and that list
    // is just cleared.
    for (Job* job : m_jobs) {
        job->thread.join();
        delete job;
    }
    m_jobs.clear();
    m_finished.clear();
    for (event** ev : {&m_waitTimer, &m_deadlineTimer, &m_wakeEvent}) {
        if (*ev)
            event_free(*ev);
        *ev = nullptr;
    }
    for (int& fd : m_wakePipe) {
        if (fd != -1)
            close(fd);
        fd = -1;
    }
    m_base = nullptr;
}

// Without a base or a pipe, or when no thread can be started, work and done run right here before
// the call returns. Callers must therefore have their state set up beforehand and expect done to
// come from within the call.
void WorkQueue::runInBackground(const char* name, int policy, int priority, std::function<void()> work,
                                std::function<void()> done)
{
    if (!m_base || m_wakePipe[1] == -1) {
        work();
        done();
        return;
    }
    Job* job = new Job{std::move(work), std::move(done), {}};
    // A copy, because the caller's string may be gone before the thread reads it: beginNextTurn
    // passes the name of a local Turn.
    const std::string threadName = name;
    try {
        job->thread = std::thread([this, job, threadName, policy, priority] {
            // Set here, before the work starts anything that would inherit the HTTP thread's.
            pthread_setname_np(pthread_self(), threadName.c_str());
            sched_param param {};
            param.sched_priority = priority;
            // The call returns the error number itself and does not set errno. A failure, such as
            // a real-time policy without the privilege for it, is logged and the work runs all the
            // same.
            if (int rc = pthread_setschedparam(pthread_self(), policy, &param))
                LOGE("Failed to set Thread scheduling : %s.", strerror(rc));
            job->work();
            {
                // The job is listed before the byte is written. The other way round, the loop
                // could read the byte, find the list empty and leave the job lying until some
                // later wake.
                std::lock_guard<std::mutex> lock(m_finishedMutex);
                m_finished.push_back(job);
            }
            const char byte = 1;
            ssize_t n = write(m_wakePipe[1], &byte, 1);  // a full pipe wakes the loop as well
            (void)n;
        });
    } catch (const std::system_error& e) {
        LOGE("failed to start the thread %s: %s", name, e.what());
        job->work();
        job->done();
        delete job;
        return;
    }
    // A thread that has already finished is no problem here: onWake runs on this same loop thread,
    // so it cannot look for the job before it is inserted.
    m_jobs.insert(job);
}

void WorkQueue::onWake(int fd, short, void* arg)
{
    WorkQueue* self = static_cast<WorkQueue*>(arg);
    char bytes[64];
    // The pipe is emptied before the list is taken. A job listed after the swap then still has its
    // byte to come and causes another wake; the number of bytes read does not matter, as one wake
    // collects every job listed.
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
    std::vector<Job*> finished;
    {
        // The lock is held just for the swap, so that completions, which may start further jobs,
        // run without blocking workers that want to report.
        std::lock_guard<std::mutex> lock(self->m_finishedMutex);
        finished.swap(self->m_finished);
    }
    for (Job* job : finished) {
        job->thread.join();  // it has done its work
        self->m_jobs.erase(job);
        job->done();
        delete job;
    }
    // What just finished may be what a waiter waits for, so they are asked now and not at the next
    // tick.
    self->runWaiters();
}

// Queues the work, or answers through m_refuse when the address's own line or the whole queue is
// full. Without m_refuse neither limit applies. When nothing else is running, the turn may begin,
// and even finish, before this returns.
void WorkQueue::runInTurn(evhttp_request* request, const char* name, int policy, int priority,
                          std::function<void()> work, std::function<void()> done, std::function<void()> duringRun)
{
    const uint32_t peer = m_connections.peerOf(request);
    const Clock::time_point now = Clock::now();
    const double rate = countAsked(peer, now);
    auto line = m_lines.find(peer);
    // Clients are probed when the line is full, and the request is refused if that frees no place.
    // The line is looked up again because dropLeft erases a line it empties, which would leave the
    // iterator dangling.
    if (line != m_lines.end() && line->second.size() >= kMaxQueuedPerPeer) {
        dropLeft(peer);
        line = m_lines.find(peer);
        if (line != m_lines.end() && line->second.size() >= kMaxQueuedPerPeer && m_refuse) {
            if (logNow(m_lastRefusalLog))
                LOGW("%zu requests of one address wait for their turn: %s is refused.", line->second.size(), name);
            m_refuse(request, Refusal::AddressFull);
            return;
        }
    }
    if (waitingInAll() >= kMaxQueued && m_refuse) {
        dropLeftEverywhere();
        line = m_lines.find(peer);
        const size_t held = line == m_lines.end() ? 0 : line->second.size();
        if (waitingInAll() >= kMaxQueued && !giveWay(peer, held, rate, now)) {
            if (logNow(m_lastBusyLog))
                LOGW("%zu requests of other addresses wait for their turn: %s is refused.", waitingInAll(), name);
            m_refuse(request, Refusal::Busy);
            return;
        }
        line = m_lines.find(peer);
    }
    if (line == m_lines.end()) {
        line = m_lines.emplace(peer, std::deque<Turn>()).first;
        m_rotation.push_back(peer);
    }
    line->second.push_back(Turn{request, peer, name, policy, priority, std::move(work), std::move(done),
                                std::move(duringRun), now});
    m_connections.markWaiting(request);
    advance();
    // When another turn is running, advance begins nothing and so sets no timer; the new turn may
    // be the first of its address and need one.
    armDeadline();
}

// The running turn has been popped from its line, so it does not count.
size_t WorkQueue::waitingInAll() const
{
    size_t waiting = 0;
    for (const auto& line : m_lines)
        waiting += line.second.size();
    return waiting;
}

// The decay is worked out on reading, so no timer has to age the entries: a rate of 4 reads as
// about 1.47 once kAskedDecaySeconds have passed.
double WorkQueue::askedRate(uint32_t peer, Clock::time_point now) const
{
    auto it = m_recent.find(peer);
    if (it == m_recent.end())
        return 0;
    const double seconds = std::chrono::duration<double>(now - it->second.at).count();
    return it->second.rate * std::exp(-seconds / kAskedDecaySeconds);
}

// Decayed seconds of work, by which nextTurn chooses. A piece still running is not in it until
// pieceEnded adds it.
double WorkQueue::workedLately(uint32_t peer, Clock::time_point now) const
{
    auto it = m_recent.find(peer);
    if (it == m_recent.end())
        return 0;
    const double seconds = std::chrono::duration<double>(now - it->second.workedAt).count();
    return it->second.worked * std::exp(-seconds / kWorkedDecaySeconds);
}

// Adds 1 to the decayed rate: two requests in quick succession give about 1, then 2. Entries are
// pruned just when an unknown address would exceed the limit; addresses with turns waiting are
// kept, so the map can still grow past it.
double WorkQueue::countAsked(uint32_t peer, Clock::time_point now)
{
    if (m_recent.size() >= kAskersRemembered && m_recent.find(peer) == m_recent.end()) {
        for (auto it = m_recent.begin(); it != m_recent.end();) {
            const bool forgotten = askedRate(it->first, now) < kForgottenRate &&
                                   workedLately(it->first, now) < kForgottenWorkSeconds && m_lines.count(it->first) == 0;
            it = forgotten ? m_recent.erase(it) : std::next(it);
        }
        // Still too many asked or worked lately: as many of those without turns waiting as make
        // room are forgotten (in address order, whatever they asked).
        for (auto it = m_recent.begin(); m_recent.size() >= kAskersRemembered && it != m_recent.end();)
            it = m_lines.count(it->first) == 0 ? m_recent.erase(it) : std::next(it);
    }
    const double rate = askedRate(peer, now) + 1;
    Recent& recent = m_recent[peer];
    recent.rate = rate;
    recent.at = now;
    return rate;
}

// Makes room by refusing a turn of another address, and returns false when the asking one has no
// better claim. If it holds 2 turns, an address holding 4 gives way, one holding 3 does so if it
// has the higher rate, and one holding 2 does not. Without this margin two equal addresses could
// keep pushing each other out.
bool WorkQueue::giveWay(uint32_t peer, size_t held, double rate, Clock::time_point now)
{
    // The address holding most, among those the one that asks most.
    auto victim = m_lines.end();
    double victimRate = 0;
    for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
        if (it->first == peer || it->second.empty() || !it->second.back().request)
            continue;
        const double otherRate = askedRate(it->first, now);
        if (victim == m_lines.end() || it->second.size() > victim->second.size() ||
            (it->second.size() == victim->second.size() && otherRate > victimRate)) {
            victim = it;
            victimRate = otherRate;
        }
    }
    if (victim == m_lines.end())
        return false;
    const size_t most = victim->second.size();
    if (most < held + 1 || (most == held + 1 && victimRate <= rate))
        return false;
    // Its newest turn: the older ones are nearer their turn.
    Turn turn = takeTurn(victim->first, std::prev(victim->second.end()));
    if (logNow(m_lastBusyLog))
        LOGW("%s of an address holding %zu turns gives way to a request of one holding %zu: it is refused.",
             turn.name.c_str(), most, held);
    refuse(turn, Refusal::Busy);
    return true;
}

// Keeps the rule that an address is in m_rotation exactly when it has a line, and that no empty
// line stays in m_lines. The iterator must point into that peer's line; iterators to the line are
// invalid once its last turn is taken.
WorkQueue::Turn WorkQueue::takeTurn(uint32_t peer, std::deque<Turn>::iterator it)
{
    std::deque<Turn>& line = m_lines[peer];
    Turn turn = std::move(*it);
    line.erase(it);
    if (line.empty()) {
        m_rotation.erase(std::find(m_rotation.begin(), m_rotation.end(), peer));
        m_lines.erase(peer);
    }
    return turn;
}

void WorkQueue::refuse(Turn& turn, Refusal why)
{
    if (!turn.request || !m_refuse)
        return;
    m_connections.markBegun(turn.request);
    m_refuse(turn.request, why);
}

// Time during which the address's own work ran does not count. For the running piece it starts at
// the later of its beginning and the turn's arrival: if the piece began 5 s ago and the turn came
// 2 s later, 3 s are added.
WorkQueue::Clock::duration WorkQueue::waitedBehindOthers(const Turn& turn, Clock::time_point now) const
{
    Clock::duration waited = turn.behindOthers;
    if (m_turnRunning && m_runningPeer != turn.peer)
        waited += now - std::max(m_runningSince, turn.arrived);
    return waited;
}

// Charges the piece to its address and turns the running wait of the other addresses' turns into a
// stored one. It relies on m_runningPeer and m_runningSince still describing the ended piece, so
// it must come before the next turn begins.
void WorkQueue::pieceEnded(Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - m_runningSince).count();
    const double worked = workedLately(m_runningPeer, now) + seconds;
    Recent& recent = m_recent[m_runningPeer];
    recent.worked = worked;
    recent.workedAt = now;
    for (auto& line : m_lines) {
        if (line.first == m_runningPeer)
            continue;
        for (Turn& turn : line.second)
            turn.behindOthers += now - std::max(m_runningSince, turn.arrived);
    }
}

// One timer serves all lines, set for the turn that reaches its bound first. While nothing runs,
// no wait behind others grows and the timer stays off.
void WorkQueue::armDeadline()
{
    if (!m_deadlineTimer)
        return;
    evtimer_del(m_deadlineTimer);
    if (!m_turnRunning)
        return;
    const Clock::time_point now = Clock::now();
    const Clock::duration bound = std::chrono::milliseconds(kMaxWaitBehindOthersMs);
    // The first turn of each other address has waited longest in its line.
    Clock::duration soonest = Clock::duration::max();
    for (const auto& line : m_lines)
        if (line.first != m_runningPeer && !line.second.empty())
            soonest = std::min(soonest, bound - waitedBehindOthers(line.second.front(), now));
    if (soonest == Clock::duration::max())
        return;
    // A bound already passed gives a negative rest, which becomes 0 and fires at once. The split
    // keeps tv_usec below a million: 2,500,000 becomes 2 s and 500,000 µs.
    const auto usec = std::max<long long>(0, std::chrono::duration_cast<std::chrono::microseconds>(soonest).count());
    const timeval in {static_cast<time_t>(usec / 1000000), static_cast<suseconds_t>(usec % 1000000)};
    evtimer_add(m_deadlineTimer, &in);
}

void WorkQueue::onDeadline(int, short, void* arg)
{
    WorkQueue* self = static_cast<WorkQueue*>(arg);
    self->refuseOverdue();
    self->armDeadline();
}

void WorkQueue::refuseOverdue()
{
    // Those whose clients have left get nothing.
    dropLeftEverywhere();
    const Clock::time_point now = Clock::now();
    // A timer may fire a little early.
    const Clock::duration bound = std::chrono::milliseconds(kMaxWaitBehindOthersMs - 1);
    // Overdue turns are first taken out and refused at the end, so that m_refuse runs when the
    // lines are no longer being walked.
    std::vector<Turn> overdue;
    // The addresses are copied because taking the last turn of a line erases it from m_lines.
    std::vector<uint32_t> peers;
    for (const auto& line : m_lines)
        peers.push_back(line.first);
    for (uint32_t peer : peers) {
        // Those that waited longest are at the front of their line.
        for (auto line = m_lines.find(peer);
             line != m_lines.end() && waitedBehindOthers(line->second.front(), now) >= bound;
             line = m_lines.find(peer))
            overdue.push_back(takeTurn(peer, line->second.begin()));
    }
    if (!overdue.empty() && logNow(m_lastBusyLog))
        LOGW("%zu requests waited %d ms while other addresses' work ran: they are refused.", overdue.size(),
             kMaxWaitBehindOthersMs);
    for (Turn& turn : overdue)
        refuse(turn, Refusal::Busy);
}

// True means the request has been let go and the caller must remove the turn from its line.
bool WorkQueue::giveUpIfClientGone(const Turn& turn)
{
    if (!turn.request || !m_connections.probeClientGone(turn.request))
        return false;
    const LogScope origin(LogOrigin::fromPeer(turn.peer));
    LOGW("the client of %s has left before its turn: the work is dropped.", turn.name.c_str());
    m_connections.leaveUnanswered(turn.request);
    return true;
}

void WorkQueue::dropLeftEverywhere()
{
    std::vector<uint32_t> peers;
    for (const auto& line : m_lines)
        peers.push_back(line.first);
    for (uint32_t peer : peers)
        dropLeft(peer);
}

// The address must have a line: for an unknown one, m_lines[peer] would create an empty line and
// the erase from m_rotation would be given its end.
void WorkQueue::dropLeft(uint32_t peer)
{
    std::deque<Turn>& line = m_lines[peer];
    for (auto it = line.begin(); it != line.end();)
        it = giveUpIfClientGone(*it) ? line.erase(it) : it + 1;
    if (line.empty()) {
        m_rotation.erase(std::find(m_rotation.begin(), m_rotation.end(), peer));
        m_lines.erase(peer);
    }
}

WorkQueue::Turn* WorkQueue::nextTurn()
{
    const Clock::time_point now = Clock::now();
    while (!m_rotation.empty()) {
        // The address whose work has run least lately; of equals, the first in the rotation.
        auto next = m_rotation.begin();
        double least = workedLately(*next, now);
        for (auto it = std::next(m_rotation.begin()); it != m_rotation.end(); ++it) {
            const double worked = workedLately(*it, now);
            if (worked < least) {
                next = it;
                least = worked;
            }
        }
        std::deque<Turn>& line = m_lines[*next];
        // Nobody waits for the work of a client that has left: it is not begun.
        while (!line.empty() && giveUpIfClientGone(line.front()))
            line.pop_front();
        if (!line.empty())
            return &line.front();
        // The line goes first, because the key is read through the rotation iterator that the next
        // step invalidates.
        m_lines.erase(*next);
        m_rotation.erase(next);
    }
    return nullptr;
}

void WorkQueue::popTurn(uint32_t peer)
{
    // The address goes behind the others that wait.
    std::deque<Turn>& line = m_lines[peer];
    line.pop_front();
    m_rotation.erase(std::find(m_rotation.begin(), m_rotation.end(), peer));
    if (line.empty())
        m_lines.erase(peer);
    else
        m_rotation.push_back(peer);
}

void WorkQueue::advance()
{
    // A nested call comes from a completion run inline or from a waiter that queues a turn. It
    // just leaves a note for the outer loop, which avoids recursion and two turns being begun at
    // once.
    if (m_advancing) {
        m_advanceAgain = true;
        return;
    }
    m_advancing = true;
    do {
        m_advanceAgain = false;
        beginNextTurn();
    } while (m_advanceAgain && !m_turnRunning);
    m_advancing = false;
}

void WorkQueue::beginNextTurn()
{
    bool waitersAsked = false;
    while (!m_turnRunning) {
        Turn* next = nextTurn();
        if (!next)
            return;
        // Waiters are asked once per call, otherwise this loop would repeat without end. The turn
        // is then chosen afresh, as their answers may have changed the lines and made the pointer
        // invalid.
        if (next->duringRun && !waitersAsked) {
            // A start that waits goes before work kept apart from runs that has not begun.
            waitersAsked = true;
            runWaiters();
            continue;
        }
        Turn turn = std::move(*next);
        popTurn(turn.peer);
        m_connections.markBegun(turn.request);
        // For a turn with duringRun, that function replaces both work and done while a run goes
        // on; the loop then tries the next turn.
        if (turn.duringRun && m_runGoesOn && m_runGoesOn()) {
            // A start went before it: it is not begun while the run goes on.
            const LogScope origin(LogOrigin::fromPeer(turn.peer));
            LOGW("an update is running: %s is not begun.", turn.name.c_str());
            turn.duringRun();
            continue;
        }
        // Set before runInBackground, which may run the completion inline; setting it afterwards
        // would mark a finished turn as running and block the queue.
        m_turnRunning = true;
        m_runningPeer = turn.peer;
        m_runningSince = Clock::now();
        m_runningApart = static_cast<bool>(turn.duringRun);
        armDeadline();
        if (m_began)
            m_began(turn.request);
        std::function<void()> done = std::move(turn.done);
        runInBackground(turn.name.c_str(), turn.policy, turn.priority, std::move(turn.work), [this, done] {
            // The order matters: the piece is charged while its peer and start are still known,
            // and m_turnRunning stays true during done, so a turn queued from there cannot begin
            // ahead of the waiters.
            pieceEnded(Clock::now());
            done();
            m_turnRunning = false;
            m_runningApart = false;
            // A start that waited goes before the work that has not begun.
            runWaiters();
            advance();
            armDeadline();
        });
    }
}

// ready returns true once the request needs no more asking. Without a base or timer this blocks
// the caller, asking until it does.
void WorkQueue::whenReady(evhttp_request* request, std::function<bool()> ready)
{
    if (!m_base || !m_waitTimer) {
        while (!ready())
            usleep(kWaitTickMs * 1000);
        return;
    }
    // Those that wait already come first.
    m_waiters.push_back(Waiter{request, std::move(ready)});
    m_connections.markWaiting(request);
    // A lone waiter is asked at once. One that joins others waits for the next round, in which
    // they are asked first.
    if (m_waiters.size() == 1 && !m_runningWaiters)
        runWaiters();
    armWaitTimer();
}

void WorkQueue::armWaitTimer()
{
    if (!m_waiters.empty() && m_waitTimer && !evtimer_pending(m_waitTimer, nullptr)) {
        // tv_usec must stay below 1,000,000, so this form holds for ticks under 1000 ms; 100 ms
        // gives 100,000.
        const timeval tick {0, kWaitTickMs * 1000};
        evtimer_add(m_waitTimer, &tick);
    }
}

void WorkQueue::onWaitTimer(int, short, void* arg)
{
    WorkQueue* self = static_cast<WorkQueue*>(arg);
    self->runWaiters();
    self->armWaitTimer();
}

// The list is moved to m_asking first, since ready may add waiters through whenReady or cause
// forget to be called. If A and B wait, C arrives meanwhile and just B is ready, A and C remain in
// that order.
void WorkQueue::runWaiters()
{
    if (m_runningWaiters)
        return;
    m_runningWaiters = true;
    m_asking.swap(m_waiters);
    std::vector<Waiter> kept;
    for (size_t i = 0; i < m_asking.size(); ++i) {
        if (!m_asking[i].request)
            continue;  // forgotten meanwhile
        evhttp_request* request = m_asking[i].request;
        std::function<bool()> ready = m_asking[i].ready;
        // What it does once ready (a reply, a start, a turn) has begun.
        m_connections.markBegun(request);
        // The request is checked again because forget may have cleared it during ready; it must
        // then be neither marked nor kept.
        if (!ready() && m_asking[i].request) {
            m_connections.markWaiting(request);
            kept.push_back(std::move(m_asking[i]));
        }
    }
    m_asking.clear();
    // Those that came meanwhile wait behind the older ones.
    for (Waiter& waiter : m_waiters)
        kept.push_back(std::move(waiter));
    m_waiters.swap(kept);
    m_runningWaiters = false;
}

// Removes each waiting turn and waiter of the connection, so that no pointer to its requests is
// used later. A turn already begun is no longer in a line, so its work and completion go on.
void WorkQueue::forget(evhttp_connection* connection)
{
    auto of = [connection](evhttp_request* request) {
        return request && evhttp_request_get_connection(request) == connection;
    };
    for (auto line = m_lines.begin(); line != m_lines.end();) {
        std::deque<Turn>& turns = line->second;
        for (auto it = turns.begin(); it != turns.end();)
            it = of(it->request) ? turns.erase(it) : it + 1;
        if (!turns.empty()) {
            ++line;
            continue;
        }
        m_rotation.erase(std::find(m_rotation.begin(), m_rotation.end(), line->first));
        line = m_lines.erase(line);
    }
    for (auto it = m_waiters.begin(); it != m_waiters.end();)
        it = of(it->request) ? m_waiters.erase(it) : it + 1;
    // Entries are cleared and not erased, because runWaiters may be in the middle of walking this
    // list by index.
    for (Waiter& waiter : m_asking)
        if (of(waiter.request))
            waiter.request = nullptr;  // being asked: skipped
}
