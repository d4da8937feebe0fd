#include "run_record.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "general_tools.h"
#include "velmo_info.h"

namespace {

// The fields of /proc/PID/stat after the command name: state first.
bool statFields(pid_t pid, std::vector<std::string>& fields)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = fopen(path, "re");
    if (!f)
        return false;
    char line[1024];
    const bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!got)
        return false;
    const char* close = strrchr(line, ')');
    if (!close)
        return false;
    std::istringstream in(close + 1);
    fields.clear();
    std::string field;
    while (in >> field)
        fields.push_back(field);
    return fields.size() > 19;
}

// Waits until `gone` holds, up to `ms`; true when it did.
template <typename Gone>
bool waitGone(Gone gone, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!gone()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

namespace runrecord {

long long startTime(pid_t pid)
{
    std::vector<std::string> f;
    if (pid <= 0 || !statFields(pid, f) || f[0] == "Z" || f[0] == "X")
        return -1;
    return atoll(f[19].c_str());
}

bool alive(pid_t pid, long long start)
{
    return pid > 0 && start > 0 && startTime(pid) == start;
}

bool groupAlive(pid_t group, long long start)
{
    if (group <= 0 || start <= 0)
        return false;
    const long long leader = startTime(group);
    if (leader != -1)
        return leader == start;
    // The leader has ended: its group lives on in the processes it started.
    DIR* proc = opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    std::vector<std::string> f;
    while (struct dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end || pid <= 0)
            continue;
        if (statFields(static_cast<pid_t>(pid), f) && f[0] != "Z" && atol(f[2].c_str()) == group) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

bool write(const RunRecord& r)
{
    std::ostringstream text;
    text << "service " << r.service << " " << r.serviceStart << "\n"
         << "kind " << r.kind << "\n"
         << "slots " << r.fwSlot << " " << r.xmlSlot << "\n";
    if (r.recorder > 0)
        text << "recorder " << r.recorder << " " << r.recorderStart << "\n";
    if (r.script > 0)
        text << "script " << r.script << " " << r.scriptStart << "\n";
    const std::string bytes = text.str();
    // A name of its own in /tmp, then renamed over the marker: whatever lies at the marker's
    // path (a link included) is replaced, never written through.
    char temp[] = "/tmp/.isDoingUpdate.XXXXXX";
    int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = fchmod(fd, 0644) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp, kDoingUpdateFile) == 0)
        return true;
    unlink(temp);
    return false;
}

bool read(RunRecord& r)
{
    r = RunRecord();
    struct stat st {};
    if (lstat(kDoingUpdateFile, &st) != 0)
        return false;
    int fd = GeneralTools::openRegularFile(kDoingUpdateFile, nullptr);
    if (fd < 0)
        return true;
    char buffer[1024];
    ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0)
        return true;
    std::istringstream in(std::string(buffer, static_cast<size_t>(n)));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "service")
            fields >> r.service >> r.serviceStart;
        else if (key == "kind")
            fields >> r.kind;
        else if (key == "slots")
            fields >> r.fwSlot >> r.xmlSlot;
        else if (key == "recorder")
            fields >> r.recorder >> r.recorderStart;
        else if (key == "script")
            fields >> r.script >> r.scriptStart;
    }
    return true;
}

bool endProcess(pid_t pid, long long start, int graceMs)
{
    auto gone = [&] { return !alive(pid, start); };
    if (gone())
        return true;
    kill(pid, SIGTERM);
    if (waitGone(gone, graceMs))
        return true;
    kill(pid, SIGKILL);
    return waitGone(gone, 2000);
}

bool endGroup(pid_t group, long long start, int graceMs)
{
    auto gone = [&] { return !groupAlive(group, start); };
    if (gone())
        return true;
    kill(-group, SIGTERM);
    if (waitGone(gone, graceMs))
        return true;
    kill(-group, SIGKILL);
    return waitGone(gone, 2000);
}

}  // namespace runrecord
