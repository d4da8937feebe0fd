#include "vc_testsupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vc {

namespace {

std::string lower(std::string s)
{
    // tolower() is defined only for values of unsigned char and EOF, so a negative char must be
    // converted first.
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Parses a complete reply out of data; false while more bytes are needed. closed: the peer
// has closed, so a reply without Content-Length ends here.
bool parseReply(const std::string& data, bool closed, HttpReply& reply)
{
    // Starts from the first byte on each call, as the data only grows between calls. Status and
    // headers may already be filled in when the result is false; only replied tells that the reply
    // is complete.
    size_t headerEnd = data.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        return false;
    std::istringstream head(data.substr(0, headerEnd));
    std::string statusLine;
    std::getline(head, statusLine);
    if (!statusLine.empty() && statusLine.back() == '\r')
        statusLine.pop_back();
    // "HTTP/1.1 200 OK"
    size_t sp1 = statusLine.find(' ');
    if (sp1 == std::string::npos)
        return false;
    // Without a reason phrase sp2 is npos and substr() takes the rest: "HTTP/1.1 200" gives status
    // 200 and an empty reason.
    size_t sp2 = statusLine.find(' ', sp1 + 1);
    reply.status = atoi(statusLine.substr(sp1 + 1, sp2 - sp1 - 1).c_str());
    reply.reason = sp2 == std::string::npos ? std::string() : statusLine.substr(sp2 + 1);
    reply.headers.clear();
    std::string line;
    // Stays -1 when no length is given, which is different from a given length of 0: that one
    // completes the reply without a body.
    long contentLength = -1;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        // A value of spaces alone gives npos here, and erase() then empties it.
        value.erase(0, value.find_first_not_of(' '));
        if (lower(name) == "content-length")
            contentLength = atol(value.c_str());
        reply.headers.emplace_back(name, value);
    }
    // Skips the blank line's four bytes. With headerEnd at 40 and a length of 17 the body starts
    // at 44 and the reply is complete from 61 bytes on.
    size_t bodyStart = headerEnd + 4;
    if (contentLength >= 0) {
        if (data.size() < bodyStart + static_cast<size_t>(contentLength))
            return false;
        reply.body = data.substr(bodyStart, static_cast<size_t>(contentLength));
    } else {
        if (!closed)
            return false;
        // Without a length only the close marks the end, so the body is whatever came before it.
        reply.body = data.substr(bodyStart);
    }
    reply.replied = true;
    return true;
}


// A variable of the environment; empty when unset.
std::string env(const char* name)
{
    const char* v = getenv(name);
    return v ? v : "";
}
}  // namespace

bool inside()
{
    return getenv("VC_SCRATCH") != nullptr;
}

std::string scratch()
{
    const char* dir = getenv("VC_SCRATCH");
    if (!dir)
        throw std::runtime_error("not inside a virtual controller (VC_SCRATCH is not set)");
    return dir;
}

std::string HttpReply::header(const std::string& name) const
{
    // Names compare without regard to case and the first match wins. A missing header and one with
    // an empty value both give an empty string.
    for (const auto& h : headers) {
        if (lower(h.first) == lower(name))
            return h.second;
    }
    return {};
}

// Reports no error itself: after any failure m_fd is -1, and send() and read() then return at
// once.
Connection::Connection(uint16_t port, const std::string& address)
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // Turns off the delay that collects small writes, so a request sent in pieces leaves in those
    // pieces without waiting for acknowledgements.
    int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Connection::~Connection()
{
    close();
}

void Connection::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the descriptor as gone, so a second call, or the destructor after an explicit close,
    // does not close a number that has been reused.
    m_fd = -1;
}

bool Connection::send(const std::string& bytes)
{
    size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
        // peer into an error instead of a SIGPIPE that would end the test program.
        ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    // False on a connection that was never open, even when there was nothing to send.
    return m_fd >= 0;
}

// Collects data until parseReply() is satisfied, the peer closes or the time is up. The timeout
// covers the whole reply. Bytes of an unfinished reply stay in m_pending, so another call can go
// on from there.
HttpReply Connection::read(Millis timeout)
{
    HttpReply reply;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool closed = false;
    while (m_fd >= 0) {
        // Parsing comes before the check for closed, so after the close the data gets one more
        // try, now as a reply that may end without a Content-Length.
        if (parseReply(m_pending, closed, reply)) {
            m_pending.clear();
            reply.closed = closed;
            return reply;
        }
        if (closed)
            break;
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{m_fd, POLLIN, 0};
        int rc = poll(&pfd, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            break;
        char buf[65536];
        ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A receive error, such as a reset, counts as a close: what has arrived is still parsed.
        if (n <= 0)
            closed = true;
        else
            m_pending.append(buf, static_cast<size_t>(n));
    }
    reply.closed = closed;
    return reply;
}

bool Connection::silent()
{
    if (m_fd < 0)
        return false;
    char byte;
    // Peeks without waiting, so a byte that has arrived stays there for read(). Only "nothing
    // there yet" counts as silent; data gives 1 and a close by the peer gives 0, and both make the
    // result false.
    ssize_t n = recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

std::string buildRequest(const std::string& method, const std::string& target, const std::string& body,
                         const std::vector<std::string>& extraHeaders)
{
    // Asks the server to close after its reply, so that read() also finds the end of a reply
    // without a length. Extra headers are passed without their line end, which is added here.
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const std::string& h : extraHeaders)
        req += h + "\r\n";
    // A POST without a body still states a length of 0, so the server knows not to wait for one.
    // The length counts bytes: the body {} gives 2.
    if (!body.empty() || method == "POST")
        req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n";
    req += body;
    return req;
}

HttpReply request(const std::string& method, const std::string& target, const std::string& body, Millis timeout,
                  uint16_t port)
{
    Connection conn(port);
    // A failed connection and a failed send both give an untouched HttpReply, so callers check
    // replied and not an exception.
    if (!conn.connected() || !conn.send(buildRequest(method, target, body)))
        return HttpReply{};
    return conn.read(timeout);
}

std::string serviceLog()
{
    return readFile(kServiceLog);
}

LogCursor::LogCursor()
{
    struct stat st {};
    // Starts at the current end of the log, so that only later lines count. A log that does not
    // exist yet starts at 0.
    m_offset = stat(kServiceLog, &st) == 0 ? st.st_size : 0;
}

std::string LogCursor::text() const
{
    std::string all = serviceLog();
    // With an offset of 500, a log of 620 bytes gives its last 120, while one of 80 bytes is
    // returned whole.
    if (static_cast<off_t>(all.size()) < m_offset)
        return all;  // emptied meanwhile
    return all.substr(static_cast<size_t>(m_offset));
}

int LogCursor::count(const std::string& needle) const
{
    std::string t = text();
    int n = 0;
    // Goes on behind each match, so matches do not overlap: "aa" occurs twice in "aaaa". The
    // needle must not be empty, or the position would never move on.
    for (size_t pos = t.find(needle); pos != std::string::npos; pos = t.find(needle, pos + needle.size()))
        ++n;
    return n;
}

bool LogCursor::waitFor(const std::string& needle, Millis timeout) const
{
    // Looks only at text after the cursor, but also at what was written between its creation and
    // this call.
    return waitUntil([&] { return text().find(needle) != std::string::npos; }, timeout);
}

std::vector<std::string> LogCursor::lines() const
{
    std::vector<std::string> out;
    std::istringstream in(text());
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

Stub::Stub(std::string name, std::string at) : m_name(std::move(name))
{
    std::vector<std::string> args{"stub", m_name};
    if (!at.empty()) {
        args.push_back("--at");
        args.push_back(at);
    }
    RunResult r = ctl(args);
    if (r.status != 0)
        throw std::runtime_error("vc-ctl stub " + m_name + " failed: " + r.output);
    m_dir = scratch() + "/stubs/" + m_name;
}

Stub::~Stub()
{
    // The outcome is ignored, since a destructor should not throw.
    ctl({"unstub", m_name});
}

Stub& Stub::answer(int status, const std::string& out, const std::string& err)
{
    // A script left by script() would take precedence over the fixed answer, so it goes first.
    unlink((m_dir + "/run").c_str());
    writeFile(m_dir + "/stdout", out);
    writeFile(m_dir + "/stderr", err);
    writeFile(m_dir + "/status", std::to_string(status) + "\n");
    return *this;
}

Stub& Stub::script(const std::string& body)
{
    // Needs the execute bits. writeFile() puts the finished file in place by renaming, so a call
    // made meanwhile finds the old script or the new one, never half of one.
    writeFile(m_dir + "/run", "#!/bin/bash\n" + body + "\n", 0755);
    return *this;
}

std::vector<std::string> Stub::calls() const
{
    std::vector<std::string> out;
    std::istringstream in(readFile(m_dir + "/calls"));
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

void Stub::clearCalls()
{
    unlink((m_dir + "/calls").c_str());
}

// Runs a program to its end and returns its output and status. Standard output and error share one
// pipe, so they appear in the order they were written. The status is 127 when the program cannot
// be started and -1 when a signal ended it.
RunResult run(const std::vector<std::string>& argv)
{
    RunResult result;
    if (argv.empty())
        return result;
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0)
        return result;
    pid_t pid = fork();
    if (pid < 0) {
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return result;
    }
    if (pid == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        // With an empty input the program can neither wait for the terminal nor consume the test's
        // own input.
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Looks the name up on the PATH, which is how a stub there stands in for a real program.
        execvp(args[0], args.data());
        _exit(127);
    }
    ::close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    // Reads before waiting for the exit, as a child with more output than the pipe holds would
    // otherwise block forever. The end comes when all holders of the write end are gone, including
    // background processes that kept the output open.
    while ((n = ::read(pipefd[0], buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        result.output.append(buf, static_cast<size_t>(n));
    }
    ::close(pipefd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunResult ctl(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"vc-ctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

RunResult shell(const std::string& script)
{
    // The script is a single argument, so nothing is split before bash sees it; quoting inside it
    // is the caller's task.
    return run({"bash", "-c", script});
}

// Builds "pid start program" from the process's entry in /proc, with startShift added to the start
// time. The process must exist: with an empty stat the substr() below throws.
std::string recordedProcess(int pid, long long startShift, const std::string& program)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The second field is the program's name in parentheses and may itself hold spaces or
    // parentheses. Searching for the last one makes the split reliable; the next field is then the
    // third, the state.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // Counting from the third field, the twentieth read ends on field 22, the start time in clock
    // ticks since boot.
    for (int i = 0; i < 20; ++i)
        fields >> field;
    char exe[4096] = {};
    if (program.empty())
        readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    return std::to_string(pid) + " " + std::to_string(std::stoll(field) + startShift) + " " +
           (program.empty() ? exe : program);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // Copies until the end instead of asking for the size first, as files in /proc report a size
    // of 0. A file that cannot be opened gives an empty string, the same as an empty file.
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    // Does not follow links, so a symbolic link counts as existing even when its target is
    // missing.
    return lstat(path.c_str(), &st) == 0;
}

void writeFile(const std::string& path, const std::string& content, mode_t mode)
{
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::string dir;
        // Creates each parent in turn: for /a/b/c.txt that is /a, then /a/b. Failures are ignored
        // here because the folders usually exist; a folder that is really missing shows when the
        // file is opened.
        for (size_t pos = 1; pos <= slash; ++pos) {
            if (path[pos] == '/' || pos == slash) {
                dir = path.substr(0, pos);
                mkdir(dir.c_str(), 0755);
            }
        }
    }
    // Lies in the same folder as the target, so the rename stays within one file system and
    // replaces the old file in one step.
    std::string tmp = path + ".tmp-vc";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            throw std::runtime_error("cannot write " + path);
    }
    // Sets the mode explicitly, since the umask limits the one given at creation, and does so
    // before the rename, so the file never appears under its name with another mode.
    chmod(tmp.c_str(), mode);
    if (rename(tmp.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot write " + path + ": " + strerror(errno));
}

NoFreeDescriptors::NoFreeDescriptors()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    m_oldLimit = limit.rlim_cur;
    // Lowers only the soft limit, which may be raised again without privileges, and keeps the
    // number of descriptors to fill small.
    limit.rlim_cur = 64;
    setrlimit(RLIMIT_NOFILE, &limit);
    // Duplicates standard input until dup() fails, which leaves the process no free descriptor.
    // Descriptor 0 must be open for this to work.
    for (int fd; (fd = dup(0)) >= 0;)
        m_fds.push_back(fd);
}

NoFreeDescriptors::~NoFreeDescriptors()
{
    for (int fd : m_fds)
        ::close(fd);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = m_oldLimit;
    setrlimit(RLIMIT_NOFILE, &limit);
}

bool waitUntil(const std::function<bool()>& cond, Millis timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Checked before the time, so the condition is tried at least once even with a timeout of
        // 0, and once more after the last sleep. A slow condition can take the call past its
        // timeout.
        if (cond())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Not faster: a wait that wakes every millisecond or two beside busy processes of its
        // session starves other sessions (sshd's) of a busy machine for many seconds.
        std::this_thread::sleep_for(10ms);
    }
}

ChangeMarker::ChangeMarker() : m_path(scratch() + "/marker")
{
    writeFile(m_path, "");
    // File times come from a coarse clock: a write in the same tick as the marker would not
    // count as newer. Wait until a fresh file is stamped later than the marker.
    const std::string probe = m_path + ".probe";
    // Rewrites the probe on each round to give it a fresh time, and has test compare the two files
    // until the probe is the newer.
    waitUntil([&] {
        writeFile(probe, "");
        return run({"test", probe, "-nt", m_path}).status == 0;
    });
}

// Lists what find reports as newer than the marker. Inside the parentheses "-o" binds weaker than
// the implied "and", so a path counts if it is in an upper folder, or if it is outside the scratch
// folder and in none of the host's folders added below.
std::vector<std::string> ChangeMarker::changed() const
{
    const std::string s = scratch();
    // Changes to the system folders show in their overlays' upper folders. The host's checkout,
    // build and failure folders kept inside /root are the host's: ctest writes there meanwhile.
    std::vector<std::string> args = {"find", "/tmp", "/PraxaServer", "/velmo", "/home/ftp", "/root", s + "/sys",
                                     "-newer", m_path, "(", "-path", s + "/sys/*/upper/*", "-o", "-not", "-path", s + "*"};
    std::string home = env("VC_HOME");
    const std::string tail = "/tools/vcontroller";
    // Cuts the checkout's root out of the tool's path: /root/src/tools/vcontroller becomes
    // /root/src. Any other value is used as it is.
    if (home.size() > tail.size() && home.compare(home.size() - tail.size(), tail.size(), tail) == 0)
        home.resize(home.size() - tail.size());
    for (const std::string& host : {home, env("VC_BUILD"), env("VC_FAIL_DIR")}) {
        if (host.empty())
            continue;
        // Both patterns are needed, one for the folder itself and one for everything below it.
        for (const std::string& p : {host, host + "/*"})
            args.insert(args.end(), {"-not", "-path", p});
    }
    args.push_back(")");
    RunResult r = run(args);
    std::vector<std::string> out;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

Addresses::Addresses(std::vector<std::string> addresses) : m_addresses(std::move(addresses))
{
    // Adds all addresses with a single ip call. The quoted END keeps the shell from expanding
    // anything in the list, and m_added records whether the whole batch succeeded.
    m_added = shell("ip -batch - <<'END'\n" + commands("add") + "END\n").status == 0;
}

// With -force ip goes on after a line that fails, so an address that was never added does not keep
// the others from being removed.
Addresses::~Addresses() { shell("ip -force -batch - <<'END'\n" + commands("del") + "END\n"); }

std::string Addresses::commands(const std::string& verb) const
{
    std::string text;
    for (const std::string& a : m_addresses)
        text += "addr " + verb + " " + a + "/32 dev lo\n";
    return text;
}

// The settings go unquoted into the shell line, so "A=1 B=2" becomes two variables for the
// restart, and a value with spaces needs its own quotes. m_started tells whether the restart
// succeeded.
ServiceWith::ServiceWith(const std::string& settings)
    : m_started(shell("env " + settings + " vc-ctl restart server").status == 0)
{
}

// Restarts without the settings, so the next test meets the service with its usual environment.
ServiceWith::~ServiceWith() { ctl({"restart", "server"}); }

}  // namespace vc
