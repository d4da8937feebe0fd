// The service starter of the service package: copies PraxaServer and its files (the package's
// PraxaServer/ folder, beside this program) to the controller over SSH as root and starts it.
//
//   startToolServer.exe ADDRESS [ARCHITECTURE]
//
// Standard input gives the controller's root password (first line) and the SHA256
// fingerprint of its accepted host key (second line): neither is ever on a command line.
// Exit status 0 when the service answers on port 22002 afterwards. A controller without room
// for the files is told by the line "idel-show:The disk is already full!". A service that is
// running an update is neither stopped nor replaced: the check for a run and the replacement
// happen under the service's start lock, so that no start request comes between them. Each file
// is put as a new file of root's, in folders of root's that no one else may write: nothing that
// another user left at its place is written through or kept.
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runRecordCheck.h"

namespace {

constexpr long kTimeoutSeconds = 10;
constexpr int kServicePort = 22002;
constexpr const char *kRemoteRoot = "/PraxaServer";
constexpr const char *kDiskFull = "idel-show:The disk is already full!";
// What the start lock's shell says of it.
constexpr const char *kLockNote = "start-lock: ";
// In a session of its own, so that it outlives this connection.
constexpr const char *kStartService =
    "cd /PraxaServer && setsid -f /PraxaServer/PraxaServer </dev/null >/dev/null 2>&1";
// The longest wait for the start lock held by another starter, which may be copying the service
// (runRecordCheck.sh); lock files that are not the service's own take up to 30 s more.
constexpr int kLockWaitSeconds = 60;

// Makes each folder given, parents first, a folder of root's that no one else may write: a link in
// its place is removed and the folder made; one of another user's, or writable by its group or
// others, is made root's with mode 755 (on the folder itself). What it changed it says on "note: "
// lines; a folder it cannot make so ends it with a "refused: " line.
constexpr const char *kFolders = R"praxa_folders(
praxa_refuse() {
    echo "refused: $*"
    exit 1
}
praxa_folder() {
    if [ -L "$1" ]; then
        praxa_err=$(rm -f -- "$1" 2>&1) || praxa_refuse "the link at $1 cannot be removed: $praxa_err"
        praxa_note="$1 was a link: removed, and a folder made in its place"
    fi
    if [ ! -e "$1" ] && [ ! -L "$1" ]; then
        praxa_err=$(mkdir -m 755 -- "$1" 2>&1) || praxa_refuse "cannot create the folder $1: $praxa_err"
    fi
    [ -d "$1" ] && [ ! -L "$1" ] || praxa_refuse "$1 is not a folder: $(stat -c %F -- "$1" 2>&1)"
    praxa_at=$(stat -c '%u %a' -- "$1") || praxa_refuse "cannot look at the folder $1"
    set -- "$1" $praxa_at
    if [ "$2" != 0 ] || [ $((0$3 & 022)) -ne 0 ]; then
        praxa_err=$({ chown -h 0:0 -- "$1" && chmod 755 -- "$1" && chmod ug-s -- "$1"; } 2>&1)
        if [ "$(stat -c '%u %g %a' -- "$1" 2>&1)" != "0 0 755" ]; then
            [ "$2" = 0 ] && praxa_was="root's" || praxa_was="of the user $2"
            praxa_refuse "the folder $1 ($praxa_was, mode $3) cannot be made root's alone${praxa_err:+: $praxa_err}"
        fi
        [ "$2" = 0 ] && praxa_was="writable by others" || praxa_was="a folder of the user $2"
        praxa_note="$1 was not root's alone ($praxa_was, mode $3): made root's, mode 755"
    fi
    [ -z "$praxa_note" ] || echo "note: $praxa_note"
    praxa_note=
}
)praxa_folders";

enum Exit { Ok = 0, Usage = 2, Refused = 3, Failed = 4, DiskFull = 5 };

struct Failure {
    Exit code;
    std::string text;
};

std::string folderOf(const std::string &path)
{
    const auto cut = path.rfind('/');
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

std::string trimmed(std::string s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    size_t start = 0;
    while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start])))
        ++start;
    return s.substr(start);
}

// A word for the controller's shell.
std::string quoted(const std::string &s)
{
    std::string q = "'";
    for (const char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool plainHost(const std::string &host)
{
    if (host.empty() || host[0] == '-')
        return false;
    return std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

// Files of the package's PraxaServer/ folder, relative to it, folders first.
void listFiles(const std::string &root, const std::string &rel, std::vector<std::string> *dirs,
               std::vector<std::string> *files)
{
    DIR *dir = opendir((root + rel).c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent *e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string path = rel + "/" + name;
        struct stat st {};
        if (lstat((root + path).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            dirs->push_back(path);
            listFiles(root, path, dirs, files);
        } else if (S_ISREG(st.st_mode)) {
            files->push_back(path);
        }
    }
}

long long packageBytes(const std::string &root, const std::vector<std::string> &files)
{
    long long total = 0;
    for (const std::string &f : files) {
        struct stat st {};
        if (stat((root + f).c_str(), &st) == 0)
            total += st.st_size;
    }
    return total;
}

class Session {
public:
    ~Session()
    {
        if (m_sftp)
            sftp_free(m_sftp);
        if (m_ssh) {
            ssh_disconnect(m_ssh);
            ssh_free(m_ssh);
        }
    }

    void open(const std::string &host, const std::string &password, const std::string &hostKey)
    {
        m_ssh = ssh_new();
        if (!m_ssh)
            throw Failure{Failed, "out of memory"};
        long timeout = kTimeoutSeconds;
        unsigned int port = 22;
        int processConfig = 0, one = 1;
        ssh_options_set(m_ssh, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
        ssh_options_set(m_ssh, SSH_OPTIONS_HOST, host.c_str());
        ssh_options_set(m_ssh, SSH_OPTIONS_PORT, &port);
        ssh_options_set(m_ssh, SSH_OPTIONS_USER, "root");
        ssh_options_set(m_ssh, SSH_OPTIONS_TIMEOUT, &timeout);
        ssh_options_set(m_ssh, SSH_OPTIONS_NODELAY, &one);
        ssh_options_set(m_ssh, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
        ssh_options_set(m_ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
        // The key type PuTTY's programs are shown first, so that the accepted key is this one.
        ssh_options_set(m_ssh, SSH_OPTIONS_HOSTKEYS,
                        "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
                        "rsa-sha2-256,ssh-rsa");
        if (ssh_connect(m_ssh) != SSH_OK)
            throw Failure{Failed, std::string("cannot reach ") + host + ": " + ssh_get_error(m_ssh)};
        const std::string seen = fingerprint();
        if (hostKey.empty() || seen != hostKey)
            throw Failure{Refused, "the host key of " + host + " (" + seen + ") is not the accepted one"};
        if (ssh_userauth_password(m_ssh, nullptr, password.c_str()) != SSH_AUTH_SUCCESS)
            throw Failure{Refused, "login as root on " + host + " refused"};
    }

    // Runs a command with the controller's shell; its output and exit status.
    int run(const std::string &command, std::string *output = nullptr)
    {
        ssh_channel channel = open(command);
        char buffer[4096];
        std::string out;
        for (int stream = 0; stream < 2; ++stream) {
            int n;
            while ((n = ssh_channel_read_timeout(channel, buffer, sizeof buffer, stream, kTimeoutSeconds * 1000)) > 0)
                if (stream == 0)
                    out.append(buffer, size_t(n));
            if (n < 0)
                break;
        }
        ssh_channel_send_eof(channel);
        const int status = ssh_channel_get_exit_status(channel);
        ssh_channel_close(channel);
        ssh_channel_free(channel);
        if (output)
            *output = out;
        return status;
    }

    // A command whose standard input stays open for send(); ended by close().
    ssh_channel open(const std::string &command)
    {
        ssh_channel channel = ssh_channel_new(m_ssh);
        if (!channel || ssh_channel_open_session(channel) != SSH_OK ||
            ssh_channel_request_exec(channel, command.c_str()) != SSH_OK) {
            if (channel)
                ssh_channel_free(channel);
            throw Failure{Failed, std::string("cannot run a command: ") + ssh_get_error(m_ssh)};
        }
        return channel;
    }

    void send(ssh_channel channel, const std::string &text)
    {
        if (ssh_channel_write(channel, text.data(), uint32_t(text.size())) != int(text.size()))
            throw Failure{Failed, std::string("cannot talk to the controller: ") + ssh_get_error(m_ssh)};
    }

    // The rest of the first output line that starts with `prefix`; empty when the command ended
    // or `seconds` passed first. The lines before it go to `earlier`, what the command wrote on
    // its error output to `errors`.
    std::string awaitLine(ssh_channel channel, const std::string &prefix, int seconds, std::string *earlier,
                          std::string *errors)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string out;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < until) {
            for (size_t from = 0, end; (end = out.find('\n', from)) != std::string::npos; from = end + 1) {
                if (out.compare(from, prefix.size(), prefix) == 0) {
                    *earlier = out.substr(0, from);
                    return out.substr(from + prefix.size(), end - from - prefix.size());
                }
            }
            int n = ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 500);
            if (n > 0) {
                out.append(buffer, size_t(n));
                continue;
            }
            while ((n = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 1)) > 0)
                errors->append(buffer, size_t(n));
            if (n < 0 || ssh_channel_is_eof(channel))
                break;
        }
        return {};
    }

    static void close(ssh_channel channel)
    {
        ssh_channel_send_eof(channel);
        ssh_channel_close(channel);
        ssh_channel_free(channel);
    }

    void startSftp()
    {
        m_sftp = sftp_new(m_ssh);
        if (!m_sftp || sftp_init(m_sftp) != SSH_OK)
            throw Failure{Failed, std::string("cannot open SFTP: ") + ssh_get_error(m_ssh)};
#if LIBSSH_VERSION_INT >= SSH_VERSION_INT(0, 11, 0)
        // From libssh 0.11 on, sftp_rename replaces the target in one step where the server
        // offers this (OpenSSH does); libssh 0.10 sends the plain rename, which never replaces.
        m_renameReplaces = sftp_extension_supported(m_sftp, "posix-rename@openssh.com", "1") == 1;
#endif
    }

    // Puts a new file of root's at `remote`, made beside it under a name of its own, written,
    // given `mode` and moved into place: whatever lay at `remote` (a link, a file of another
    // user's, one that another user holds open) is removed, never written through.
    void upload(const std::string &local, const std::string &remote)
    {
        std::ifstream in(local, std::ios::binary);
        struct stat st {};
        if (!in || stat(local.c_str(), &st) != 0)
            throw Failure{Failed, "cannot read " + local};
        const mode_t mode = (st.st_mode & S_IXUSR) ? 0755 : 0644;
        const auto cut = remote.rfind('/');
        const std::string fresh = remote.substr(0, cut + 1) + "." + remote.substr(cut + 1) + ".new";
        // The folder is root's alone: what lies at the new file's name was left by an earlier
        // start, or by another user while the folder was open.
        sftp_file file = sftp_open(m_sftp, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (!file) {
            const std::string why = ssh_get_error(m_ssh);
            if (sftp_unlink(m_sftp, fresh.c_str()) == 0)
                file = sftp_open(m_sftp, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (!file)
                throw Failure{Failed, "cannot make a new file beside " + remote + ": " + why};
        }
        std::vector<char> buffer(64 * 1024);
        bool ok = true;
        while (ok && in) {
            in.read(buffer.data(), std::streamsize(buffer.size()));
            const std::streamsize n = in.gcount();
            if (n > 0 && sftp_write(file, buffer.data(), size_t(n)) != n)
                ok = false;
        }
        if (ok && !in.eof())
            ok = false;
        if (ok && sftp_extension_supported(m_sftp, "fsync@openssh.com", "1"))
            ok = sftp_fsync(file) == 0;
        ok = sftp_close(file) == SSH_NO_ERROR && ok;
        if (!ok || sftp_chmod(m_sftp, fresh.c_str(), mode) != 0) {
            const std::string why = ssh_get_error(m_ssh);
            sftp_unlink(m_sftp, fresh.c_str());
            throw Failure{Failed, "cannot write " + remote + ": " + why};
        }
        // The new file takes the name: in one step where the server can, else what lies there
        // goes first (a link itself, never what it points to) and the move fails when anything is
        // put there meanwhile.
        sftp_attributes old = m_renameReplaces ? nullptr : sftp_lstat(m_sftp, remote.c_str());
        if (old) {
            const bool folder = old->type == SSH_FILEXFER_TYPE_DIRECTORY;
            sftp_attributes_free(old);
            if (folder || sftp_unlink(m_sftp, remote.c_str()) != 0) {
                const std::string why = folder ? std::string("a folder lies there") : ssh_get_error(m_ssh);
                sftp_unlink(m_sftp, fresh.c_str());
                throw Failure{Failed, "cannot replace " + remote + ": " + why};
            }
        }
        if (sftp_rename(m_sftp, fresh.c_str(), remote.c_str()) != 0) {
            std::string why = ssh_get_error(m_ssh);
            if (sftp_attributes again = m_renameReplaces ? nullptr : sftp_lstat(m_sftp, remote.c_str())) {
                sftp_attributes_free(again);
                why = "something else was put there meanwhile";
            }
            sftp_unlink(m_sftp, fresh.c_str());
            throw Failure{Failed, "cannot replace " + remote + ": " + why};
        }
    }

private:
    std::string fingerprint()
    {
        ssh_key key = nullptr;
        if (ssh_get_server_publickey(m_ssh, &key) != SSH_OK)
            return {};
        unsigned char *hash = nullptr;
        size_t len = 0;
        std::string text;
        if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) == 0) {
            char *fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
            text = fp;
            ssh_string_free_char(fp);
            ssh_clean_pubkey_hash(&hash);
        }
        ssh_key_free(key);
        return text;
    }

    ssh_session m_ssh = nullptr;
    sftp_session m_sftp = nullptr;
    bool m_renameReplaces = false;
};

// The service's start lock, held by a shell on the controller while this object lives: the
// service takes no start request meanwhile. The shell also answers whether an update runs.
class StartLock {
public:
    explicit StartLock(Session &session) : m_session(session) { m_shell = session.open("exec sh -s"); }
    ~StartLock() { Session::close(m_shell); }
    StartLock(const StartLock &) = delete;
    StartLock &operator=(const StartLock &) = delete;

    // Takes the lock, then tells "running PID", "orphan PID", "none" or "ignored WHY"
    // (runRecordCheck.sh). A lock file that another user could hold is replaced, and said.
    std::string checkRun(const std::string &host)
    {
        m_session.send(m_shell, std::string(kRunRecordCheck) +
                                    "\npraxa_start_lock || exit 1\nprintf 'run-check: %s\\n' \"$(praxa_run_check)\"\n");
        std::string earlier, errors;
        const std::string verdict =
            m_session.awaitLine(m_shell, "run-check: ", kLockWaitSeconds + 45, &earlier, &errors);
        std::istringstream lines(earlier);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(kLockNote, 0) == 0)
                std::cout << host << ": " << line.substr(std::strlen(kLockNote)) << std::endl;
        if (verdict.empty())
            throw Failure{Failed, "the start lock of the service was not taken: " + trimmed(errors)};
        return verdict;
    }

private:
    Session &m_session;
    ssh_channel m_shell = nullptr;
};

// The service listens once a TCP connection to its port succeeds.
bool serviceAnswers(const std::string &host, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(kServicePort).c_str(), &hints, &found) != 0)
        return false;
    bool up = false;
    while (!up && std::chrono::steady_clock::now() < until) {
        const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
        if (fd >= 0) {
            up = connect(fd, found->ai_addr, found->ai_addrlen) == 0;
            close(fd);
        }
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    freeaddrinfo(found);
    return up;
}

// Ok once the service answers on its port, else Failed (said).
Exit answering(const std::string &host)
{
    if (serviceAnswers(host, int(kTimeoutSeconds)))
        return Ok;
    std::cout << "the service does not answer on port " << kServicePort << std::endl;
    return Failed;
}

Exit startService(const std::string &host, const std::string &architecture, const std::string &packageDir)
{
    std::string password, hostKey;
    std::getline(std::cin, password);
    std::getline(std::cin, hostKey);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    hostKey = trimmed(hostKey);

    std::string carried;
    std::ifstream(packageDir + "/architecture") >> carried;
    if (!architecture.empty() && lower(architecture) != lower(carried)) {
        std::cout << "no PraxaServer for the architecture " << architecture << " in this package (" << carried << ")"
                  << std::endl;
        return Refused;
    }
    const std::string root = packageDir + "/PraxaServer";
    std::vector<std::string> dirs, files;
    listFiles(root, "", &dirs, &files);
    if (std::find(files.begin(), files.end(), "/PraxaServer") == files.end()) {
        std::cout << "the package holds no PraxaServer program" << std::endl;
        return Failed;
    }

    Session session;
    session.open(host, password, hostKey);
    std::cout << "connected to " << host << std::endl;

    // From here until the service is started again, no update can start.
    StartLock lock(session);
    // A service that is updating the controller (its run record names it) is left alone: the
    // run ends on the controller as it would have.
    const std::string run = lock.checkRun(host);
    if (run.rfind("running ", 0) == 0) {
        std::cout << "an update is running on " << host << " (PraxaServer " << run.substr(8)
                  << "): the service is left as it is" << std::endl;
        return answering(host);
    }
    // A service that ended during an update left its control script running: the program in
    // place is started again (it waits for that script); nothing is replaced meanwhile.
    if (run.rfind("orphan ", 0) == 0) {
        std::cout << "the control script of an update (" << run.substr(7) << ") still runs on " << host
                  << ": the service is started as it is" << std::endl;
        session.run(std::string("pgrep -x PraxaServer >/dev/null || (") + kStartService + ")");
        return answering(host);
    }
    if (run.rfind("ignored ", 0) == 0)
        std::cout << "the run record on " << host << " is not the service's (" << run.substr(8)
                  << "): ignored" << std::endl;

    // Room for the files: what they take, twice over.
    std::string df;
    session.run(std::string("mkdir -p ") + kRemoteRoot + " && df -Pk " + kRemoteRoot + " | tail -n 1", &df);
    std::istringstream fields(df);
    std::string device;
    long long total = 0, used = 0, available = -1;
    fields >> device >> total >> used >> available;
    const long long needed = 2 * packageBytes(root, files) / 1024 + 1024;
    if (available >= 0 && available < needed) {
        std::cout << kDiskFull << std::endl;
        return DiskFull;
    }

    // The folders of the service's files are root's alone before anything is copied into them;
    // where one cannot be made so, nothing is stopped or replaced.
    std::string script = std::string(kFolders) + "praxa_folder " + quoted(kRemoteRoot) + "\n";
    for (const std::string &d : dirs)
        script += "praxa_folder " + quoted(kRemoteRoot + d) + "\n";
    std::string said;
    const int folders = session.run(script + "exit 0\n", &said);
    std::istringstream saidLines(said);
    std::string refusal;
    for (std::string line; std::getline(saidLines, line);) {
        if (line.rfind("note: ", 0) == 0)
            std::cout << host << ": " << line.substr(6) << std::endl;
        else if (line.rfind("refused: ", 0) == 0)
            refusal = line.substr(9);
    }
    if (folders != 0)
        throw Failure{Failed, refusal.empty() ? "the service's folders could not be prepared (status " +
                                                    std::to_string(folders) + ")"
                                              : refusal};

    // The running service goes first: its program file is about to be replaced.
    session.run("pkill -x PraxaServer; i=0; while pgrep -x PraxaServer >/dev/null && [ $i -lt 50 ]; do "
                "sleep 0.1; i=$((i+1)); done; pkill -9 -x PraxaServer; exit 0");
    session.startSftp();
    for (const std::string &f : files) {
        session.upload(root + f, kRemoteRoot + f);
        std::cout << "copied " << kRemoteRoot << f << std::endl;
    }
    const int started = session.run(kStartService);
    if (started != 0) {
        std::cout << "the service could not be started (status " << started << ")" << std::endl;
        return Failed;
    }
    if (answering(host) != Ok)
        return Failed;
    std::cout << "PraxaServer started on " << host << std::endl;
    return Ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3 || !plainHost(argv[1])) {
        std::cout << "usage: startToolServer.exe ADDRESS [ARCHITECTURE] (password and host key on standard input)"
                  << std::endl;
        return Usage;
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string packageDir = n > 0 ? folderOf(std::string(self, size_t(n))) : folderOf(argv[0]);
    try {
        return startService(argv[1], argc > 2 ? argv[2] : "", packageDir);
    } catch (const Failure &f) {
        std::cout << f.text << std::endl;
        return f.code;
    }
}
