// Small stateless helpers of the service: configuration files, arm and CPU detection, firmware
// file names and versions, shell runs, thread scheduling and network interfaces.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "velmo_info.h"

constexpr const char* kServiceFolder = "/PraxaServer/";
constexpr const char* kVersionFile = "/PraxaServer/control/version.json";
constexpr const char* kRulesFile = "/PraxaServer/control/supportRules.json";
constexpr const char* kRunResultFile = "/PraxaServer/updateRunResult.log";
constexpr const char* kControllerTypeFile = "/velmo/userdata/project/properties/controllerType.json";
constexpr const char* kCpuTypeFile = "/etc/CPU_TYPE";
constexpr const char* kCpuTypeFileAlt = "/etc/cpuType";
constexpr const char* kSlaveFolder = "/tmp/tUpdate/slave/";
constexpr const char* kControlFolder = "/tmp/tUpdate/control/";
constexpr const char* kKernelFolder = "/tmp/tUpdate/kernel/";
constexpr const char* kReadXmlFile = "/tmp/tUpdate/slave/readXml";

// Legacy name under which the Sela terminal-board image is copied by dealErrorFileName; the
// update engine's fourth terminal candidate and a name of the engine's first name class.
constexpr const char* kSelaTerminalLegacyName = "SVX_TerminalIO_FOE.efw";

class GeneralTools {
public:
    GeneralTools() = default;
    ~GeneralTools() = default;

    // Text and lists
    static std::vector<std::string> split(const std::string& text, char delim);
    static std::string findSpecifyFile(const std::string& key, const std::vector<std::string>& files);

    // Configuration files
    static std::string getToolVersion();
    static int getScriptCorrespondence(std::map<std::string, RuleInfo>& rules);
    static void getControlVersion(std::string& version);
    static std::string getShellName(const std::map<std::string, RuleInfo>& rules, const std::string& version);
    static std::string getOverTurnMode(const std::map<std::string, RuleInfo>& rules, const std::string& version);
    static void getActulArmType(std::string& armType, std::string& armName);
    static void getCPUType(std::string& cpuType);

    // Firmware file names and versions
    static std::string getVersionFromFileName(const std::string& fileName);
    static int comVersion(const std::string& fileVersion, const std::string& currentVersion);
    static std::string getSlaveNameFromFile(const std::string& fileName);

    // Files of the slave folder. readSpecifyFile takes regular files only and never cuts one:
    // a file larger than maxSize is refused.
    static int readSpecifyFile(const char* fileName, int& length, char* buffer, int maxSize);
    static int diffFile(const char* fileName, const char* otherPath);
    static int outputReadbin(const char* buffer, int length);
    static void dealErrorFileName(const std::string& folder, const std::string& armName);
    static bool getSpecifyFolderFilesName(const std::string& folder, const std::string& armName,
                                          std::vector<std::string>& files);
    static bool getSpecifyFolderFilesName(const std::string& folder, std::vector<std::string>& files);

    // Opens a regular file for reading without following a link (nor another user's on its way)
    // or blocking on a pipe; -1 (and errno) otherwise. st, when given, gets its status.
    static int openRegularFile(const std::string& path, struct stat* st);
    // The same for a file that root wrote where others may write too (/tmp): it counts only when
    // it is root's alone (notRootsAlone); otherwise -1 with the reason (empty when there is no
    // such file).
    static int openRootFile(const std::string& path, std::string& reason);
    // Copies a regular file (not a link) to a new file put in `to`'s place (copyFileNoFollow), so
    // that nothing there (a link included) is written through. False with errno on failure.
    static bool copyRegularFile(const std::string& from, const std::string& to, mode_t mode);
    // The last line of a file of root's alone (openRootFile), with its line end; false when it
    // cannot be read, is empty or is not root's alone (refused, when given, then says why).
    static bool readLastLine(const char* path, std::string& line, std::string* refused = nullptr);
    // A new empty result file of root's in kRunResultFile's place, whatever lay there: made before
    // each run of a script that writes it, so that only that run's result is read.
    static void renewRunResult();

    // Shell runs. runCmdAndReturnRet keeps the last line of standard output in result and
    // returns 0 when the command exited with status 0, else 1; exitStatus, when given, gets the
    // command's exit status (-1 when it did not start or ended by a signal).
    static int runCmdAndReturnRet(const std::string& cmd, std::string& result, int* exitStatus = nullptr);
    // Runs a command line through the shell, output not captured; returns its exit status or -1.
    static int runShell(const std::string& cmd);
    // Runs a program with an argument vector, no shell; its output is discarded.
    // Returns the exit status, or -1 when it could not run or ended by a signal.
    static int runArgv(const std::vector<std::string>& argv);
    // Runs a program (no shell, a process group of its own) with its standard output written to
    // fd, at most maxBytes of it, for at most timeoutMs; errorLine gets the last line of its
    // standard error. Returns its exit status; -1 when it did not run or ended by a signal,
    // kOutputOverLimit or kTimedOut when it was ended for that (its whole group is killed).
    static constexpr int kOutputOverLimit = -2;
    static constexpr int kTimedOut = -3;
    static int runToFile(const std::vector<std::string>& argv, int fd, long long maxBytes, int timeoutMs,
                         std::string& errorLine);
    // Quotes a text as one shell word.
    static std::string shellQuote(const std::string& text);

    static int getErrCode(int code);
    // Asks redis to save its data (either redis-cli of the controller), then syncs.
    static void saveRedisAndSync();
    // Stops the PLC runtime (processes::stopPlcRuntime): 0 when none is left, -1 when one
    // still ran after the tenth round.
    static int pkillCodesysControl();

    // Threads
    static void setSchedPolicy(std::thread& thd, const char* name, int policy, int priority);

    // Network interfaces with an IPv4 address and their MAC texts. 0 when the list was read,
    // -1 when the socket or the interface list failed (the map is then left as it was).
    static int getAllMAC(std::map<std::string, std::string>& macs);
};
