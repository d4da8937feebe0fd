// The service starter of the service package, run against the controller's SSH server: it
// replaces and starts PraxaServer, but leaves a service that is running an update alone, so
// that a reconnect never cuts a run short; it believes only a run record the service wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;

const std::string kStarter = PRAXA_SERVICE_PACKAGE "/releasetmp/startServer/startToolServer.exe";
const std::string kPackage = PRAXA_SERVICE_PACKAGE "/releasetmp/startServer/PraxaServer";
const std::string kNobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ";

vc::RunResult runStarter()
{
    const std::string fingerprint = vc::readFile(vc::scratch() + "/sshd/host_key.sha256");
    return vc::shell("printf 'kelpa\\n%s\\n' '" + fingerprint.substr(0, fingerprint.find('\n')) + "' | '" + kStarter +
                     "' 127.0.0.1");
}

// The PraxaServer processes running (pids).
std::string services()
{
    return vc::run({"pgrep", "-x", "PraxaServer"}).output;
}

// No service runs, nor its marker, nor a copy of the package's.
void stopServices()
{
    vc::ctl({"stop", "server"});
    vc::run({"pkill", "-x", "PraxaServer"});
    ASSERT_TRUE(vc::waitUntil([] { return services().empty(); }));
    vc::run({"rm", "-f", "/tmp/isDoingUpdate", "/PraxaServer/PraxaServer"});
}

// The build's service, with its update waits shortened.
void startBuildService()
{
    ASSERT_EQ(vc::shell("env PRAXA_TEST_WAIT_SCALE=0.01 vc-ctl start server").status, 0);
}

// The control script of the version 4.5.4.0 waits until the test lets it go on.
void holdingScript()
{
    vc::writeFile("/PraxaServer/control/supportRules.json",
                  R"({"rules": [{"version": "4.5.4.", "shell": "hold.sh", "overTurnMode": "file"}]})");
    vc::writeFile("/PraxaServer/control/toolUtils.sh", "#!/bin/bash\n", 0755);
    vc::writeFile("/PraxaServer/control/hold.sh",
                  "#!/bin/bash\ntouch /tmp/holding\nfor ((i = 0; i < 1200; i++)); do [ -e /tmp/release-hold ] && break; "
                  "sleep 0.1; done\necho 0 >/PraxaServer/updateRunResult.log\n",
                  0755);
    vc::run({"rm", "-f", "/tmp/holding", "/tmp/release-hold"});
}

bool idleAfterSuccess()
{
    return vc::get("/update/singleStatus").body == R"({"result":2,"errorCode":0})" &&
           !vc::fileExists("/tmp/isDoingUpdate");
}

TEST(Starter, LeavesAServiceThatIsUpdatingAlone)
{
    holdingScript();
    ASSERT_EQ(vc::shell("env PRAXA_TEST_WAIT_SCALE=0.01 vc-ctl start server").status, 0);
    const std::string running = services();
    ASSERT_FALSE(running.empty());
    ASSERT_EQ(vc::post("/update/Halm/singleFwAndXml",
                       R"({"operationType":"start","slaveId":0,"updateControlVersion":"4.5.4.0"})")
                  .body,
              R"({"result":"success"})");
    ASSERT_TRUE(vc::waitUntil([] { return vc::fileExists("/tmp/holding"); }, 60000ms));

    vc::RunResult r = runStarter();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("an update is running on 127.0.0.1"), std::string::npos) << r.output;
    EXPECT_EQ(services(), running) << "the updating service still runs";
    EXPECT_FALSE(vc::fileExists("/PraxaServer/PraxaServer")) << "nothing copied over it";

    // The run ends on the controller as it would have.
    vc::writeFile("/tmp/release-hold", "");
    EXPECT_TRUE(vc::waitUntil(idleAfterSuccess, 60000ms));

    // Idle, the service is replaced and started again; a marker left behind by a service that
    // has ended does not keep it from that.
    vc::writeFile("/tmp/isDoingUpdate", "");
    r = runStarter();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("PraxaServer started on 127.0.0.1"), std::string::npos) << r.output;
    EXPECT_TRUE(vc::fileExists("/PraxaServer/PraxaServer"));
    const std::string now = services();
    EXPECT_FALSE(now.empty());
    EXPECT_NE(now, running);
}

// The check of the run record that the starter runs on the controller, on its own: it reads the
// record as the service does (runRecordCheck.sh).
TEST(Starter, TheRunCheckBelievesOnlyARecordTheServiceWrote)
{
    stopServices();
    startBuildService();
    const int service = std::stoi(services());
    vc::run({"bash", "-c", "sleep 600 </dev/null >/dev/null 2>&1 & echo $! >/tmp/keeper"});
    const int keeper = std::stoi(vc::readFile("/tmp/keeper"));
    ASSERT_TRUE(vc::waitUntil([&] { return vc::readFile("/proc/" + std::to_string(keeper) + "/comm") == "sleep\n"; }));
    std::string boot = vc::readFile("/proc/sys/kernel/random/boot_id");
    boot = boot.substr(0, boot.find('\n'));
    auto record = [&](const std::string& service, const std::string& script, const std::string& onBoot) {
        return "boot " + onBoot + "\nservice " + service + "\nkind control\nslots 2 0\n" +
               (script.empty() ? "" : "script " + script + "\n");
    };
    const std::string dead = "99999 12345 /PraxaServer/PraxaServer";
    const std::string nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ";
    struct Case {
        std::string name, text, plant, verdict;
    } cases[] = {
        {"no record", "", "rm -f /tmp/isDoingUpdate", "none"},
        {"the running service's", record(vc::recordedProcess(service), "", boot), "", "running " + std::to_string(service)},
        {"written by nobody", record(vc::recordedProcess(service), "", boot), nobody + "cp /tmp/planted /tmp/isDoingUpdate",
         "ignored owned by the user 65534"},
        {"a link", record(vc::recordedProcess(service), "", boot), nobody + "ln -s /tmp/planted /tmp/isDoingUpdate",
         "ignored a link"},
        {"writable by others", record(vc::recordedProcess(service), "", boot), "chmod 666 /tmp/planted; cp -p /tmp/planted /tmp/isDoingUpdate",
         "ignored writable by others"},
        {"a pipe", "", "mkfifo -m 644 /tmp/isDoingUpdate", "ignored not a regular file"},
        {"a directory", "", nobody + "mkdir /tmp/isDoingUpdate", "ignored not a regular file"},
        {"a second name of a file of root's", record(vc::recordedProcess(service), "", boot),
         "ln /tmp/planted /tmp/isDoingUpdate", "ignored with 2 links"},
        {"another start time", record(vc::recordedProcess(service, 1), "", boot), "", "none"},
        {"another program", record(vc::recordedProcess(service, 0, "/usr/bin/sleep"), "", boot), "", "none"},
        {"another boot", record(vc::recordedProcess(service), "", "00000000-0000-0000-0000-000000000000"), "", "none"},
        {"process 1", record(vc::recordedProcess(1), "", boot), "", "none"},
        {"an ended service whose script runs on", record(dead, vc::recordedProcess(keeper), boot), "",
         "orphan " + std::to_string(keeper)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vc::run({"rm", "-rf", "/tmp/isDoingUpdate", "/tmp/planted"});
        vc::writeFile("/tmp/planted", c.text);
        ASSERT_EQ(vc::shell(c.plant.empty() ? "cp /tmp/planted /tmp/isDoingUpdate" : c.plant).status, 0);
        const vc::RunResult r = vc::shell("timeout 30 sh -c '. \"" PRAXA_RUN_RECORD_CHECK "\"; praxa_run_check; echo $?'");
        EXPECT_EQ(r.output, c.verdict + "\n0\n");
    }
    vc::run({"rm", "-rf", "/tmp/isDoingUpdate", "/tmp/planted"});
    kill(keeper, SIGKILL);
    vc::ctl({"stop", "server"});
}

// A record planted by another user does not keep the starter from replacing the service, nor
// the service started with it from taking updates.
TEST(Starter, ReplacesTheServiceWhateverRecordAnotherUserPlanted)
{
    stopServices();
    vc::run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "bash", "-c",
             "setsid sleep 600 </dev/null >/dev/null 2>&1 & echo $! >/tmp/nobody-sleep"});
    ASSERT_TRUE(vc::waitUntil([] { return !vc::readFile("/tmp/nobody-sleep").empty(); }));
    const std::string sleeper = vc::readFile("/tmp/nobody-sleep").substr(0, vc::readFile("/tmp/nobody-sleep").find('\n'));
    std::string stat = vc::readFile("/proc/" + sleeper + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string start;
    for (int i = 0; i < 20; ++i)
        fields >> start;
    std::string boot = vc::readFile("/proc/sys/kernel/random/boot_id");
    vc::writeFile("/tmp/planted", "boot " + boot.substr(0, boot.find('\n')) +
                                      "\nservice 99999 12345 /PraxaServer/PraxaServer\nkind control\nslots 2 0\nscript " +
                                      sleeper + " " + start + " /usr/bin/sleep\n");
    ASSERT_EQ(vc::shell("setpriv --reuid=nobody --regid=nogroup --clear-groups -- cp /tmp/planted /tmp/isDoingUpdate")
                  .status,
              0);
    startBuildService();
    const std::string before = services();

    vc::RunResult r = runStarter();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("is not the service's (owned by the user 65534): ignored"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("PraxaServer started on 127.0.0.1"), std::string::npos) << r.output;
    EXPECT_TRUE(vc::fileExists("/PraxaServer/PraxaServer"));
    EXPECT_NE(services(), before);
    EXPECT_EQ(vc::get("/tool/status").body, R"({"status":"idle"})");
    vc::run({"pkill", "-x", "PraxaServer"});
    vc::run({"kill", "-9", sleeper});
    vc::run({"rm", "-f", "/tmp/isDoingUpdate", "/tmp/planted", "/PraxaServer/PraxaServer"});
}

// Another user who could write the service's folder (it was left writable) put a lock file of
// his own in place of the start lock and holds it: the starter makes the folder root's alone,
// replaces the lock file (no other user can open the new one) and the service.
TEST(Starter, TakesTheStartLockWhateverAnotherUserPutInItsPlace)
{
    stopServices();
    startBuildService();
    const std::string before = services();
    const std::string lock = "/PraxaServer/runRecord.lock";
    ASSERT_EQ(vc::shell("chmod 777 /PraxaServer").status, 0);
    ASSERT_EQ(vc::run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "sh", "-c",
                       "umask 022; rm -rf " + lock + " && setsid flock " + lock +
                           " sh -c 'echo $$ >/tmp/held; exec sleep 600' </dev/null >/dev/null 2>&1 &"})
                  .status,
              0);
    ASSERT_TRUE(vc::waitUntil([] { return !vc::readFile("/tmp/held").empty(); }));
    const int holder = std::stoi(vc::readFile("/tmp/held"));

    const vc::RunResult r = runStarter();
    const std::string folder = vc::run({"stat", "-c", "%u %a", "/PraxaServer"}).output;
    kill(holder, SIGKILL);
    vc::shell("chmod 755 /PraxaServer; rm -f /tmp/held");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("127.0.0.1: " + lock + " was not the service's own (a file of the user 65534, mode 644): replaced"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("PraxaServer started on 127.0.0.1"), std::string::npos) << r.output;
    EXPECT_NE(services(), before);
    EXPECT_EQ(folder, "0 755\n");
    EXPECT_EQ(vc::run({"stat", "-c", "%F %u %a %h", lock}).output, "regular empty file 0 600 1\n");
    EXPECT_NE(vc::run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "sh", "-c", "exec 3<" + lock})
                  .status,
              0)
        << "nobody can open the start lock";
    vc::run({"pkill", "-x", "PraxaServer"});
    vc::run({"rm", "-f", "/PraxaServer/PraxaServer"});
}

// A start request that comes while the starter is between its check for a run and the
// replacement of the service is refused: it is never taken and then cut short.
TEST(Starter, AStartCannotComeBetweenTheCheckAndTheReplacement)
{
    vc::writeFile("/PraxaServer/control/supportRules.json",
                  R"({"rules": [{"version": "4.5.1.", "shell": "ok.sh", "overTurnMode": "file"}]})");
    vc::writeFile("/PraxaServer/control/toolUtils.sh", "#!/bin/bash\n", 0755);
    vc::writeFile("/PraxaServer/control/ok.sh",
                  "#!/bin/bash\ntouch /tmp/ran\necho 0 >/PraxaServer/updateRunResult.log\n", 0755);
    vc::run({"rm", "-f", "/tmp/ran"});
    stopServices();
    startBuildService();
    const std::string before = services();
    // The starter's look at the free room (after its check) waits until the test lets it go on.
    ASSERT_EQ(vc::shell("mv /usr/bin/df /usr/bin/df.real && printf '%s\\n' '#!/bin/sh' 'touch /tmp/df-reached' "
                        "'i=0; while [ ! -e /tmp/df-go ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done' "
                        "'exec /usr/bin/df.real \"$@\"' >/usr/bin/df && chmod 755 /usr/bin/df")
                  .status,
              0);
    vc::RunResult r;
    std::thread starter([&r] { r = runStarter(); });
    const bool reached = vc::waitUntil([] { return vc::fileExists("/tmp/df-reached"); }, 60000ms);
    const vc::HttpReply start = vc::post("/update/Halm/singleFwAndXml",
                                         R"({"operationType":"start","slaveId":0,"updateControlVersion":"4.5.1.0"})");
    vc::writeFile("/tmp/df-go", "");
    starter.join();
    vc::shell("mv /usr/bin/df.real /usr/bin/df; rm -f /tmp/df-reached /tmp/df-go");
    ASSERT_TRUE(reached) << r.output;
    EXPECT_EQ(start.body, R"({"result":"failed to create update thread: the service's starter is checking for a run or )"
                          R"(replacing the service."})");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("PraxaServer started on 127.0.0.1"), std::string::npos) << r.output;
    EXPECT_NE(services(), before);
    EXPECT_FALSE(vc::fileExists("/tmp/ran"));
    const std::string status = vc::get("/update/Halm/status").body;
    EXPECT_NE(status.find("\"errorCode\":0}"), std::string::npos) << status;
    vc::run({"pkill", "-x", "PraxaServer"});
    vc::run({"rm", "-f", "/PraxaServer/PraxaServer"});
}

// A service that ended during a control run whose script still runs: the installed service is
// started again as it is (it waits for that script); nothing is replaced under the running run.
TEST(Starter, StartsTheInstalledServiceWhileAnEndedRunsScriptRuns)
{
    stopServices();
    holdingScript();
    ASSERT_EQ(vc::shell("cp \"$VC_BUILD/server/app/PraxaServer\" /PraxaServer/PraxaServer && cd /PraxaServer && "
                        "env PRAXA_TEST_WAIT_SCALE=0.01 setsid -f /PraxaServer/PraxaServer </dev/null >/dev/null 2>&1")
                  .status,
              0);
    ASSERT_TRUE(vc::waitUntil([] { return vc::get("/tool/status").status == 200; }));
    ASSERT_EQ(vc::post("/update/Halm/singleFwAndXml",
                       R"({"operationType":"start","slaveId":0,"updateControlVersion":"4.5.4.0"})")
                  .body,
              R"({"result":"success"})");
    ASSERT_TRUE(vc::waitUntil([] { return vc::fileExists("/tmp/holding"); }, 60000ms));
    const std::string ended = services();
    ASSERT_EQ(vc::run({"pkill", "-9", "-x", "PraxaServer"}).status, 0);
    ASSERT_TRUE(vc::waitUntil([] { return services().empty(); }));

    vc::RunResult r = runStarter();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("still runs on 127.0.0.1: the service is started as it is"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("copied"), std::string::npos) << r.output;
    EXPECT_FALSE(services().empty());
    EXPECT_NE(services(), ended);
    EXPECT_EQ(vc::get("/tool/status").body, R"({"status":"singleUpdate"})");
    EXPECT_NE(vc::get("/update/Halm/status").body.find("\"errorCode\":28690}"), std::string::npos);

    vc::writeFile("/tmp/release-hold", "");
    EXPECT_TRUE(vc::waitUntil([] { return vc::get("/tool/status").body == R"({"status":"idle"})" &&
                                          !vc::fileExists("/tmp/isDoingUpdate"); },
                              60000ms));
    stopServices();
}

// The package's files, relative to its PraxaServer/ folder ("control/toolUtils.sh"), with the
// mode each gets on the controller.
std::vector<std::pair<std::string, std::string>> packageFiles()
{
    std::vector<std::pair<std::string, std::string>> files;
    std::istringstream lines(vc::run({"find", kPackage, "-type", "f", "-printf", "%P %m\n"}).output);
    for (std::string name, mode; lines >> name >> mode;)
        files.emplace_back(name, (std::stoi(mode, nullptr, 8) & 0100) ? "755" : "644");
    return files;
}

// Every file of the package lies in the service's folder as a regular file of root's with one
// name, the package's content and mode; the folders on the way are root's alone.
void expectPackageInstalled()
{
    const auto files = packageFiles();
    ASSERT_FALSE(files.empty());
    for (const auto& [name, mode] : files) {
        const std::string installed = "/PraxaServer/" + name;
        EXPECT_EQ(vc::run({"stat", "-c", "%F %u %g %a %h", installed}).output, "regular file 0 0 " + mode + " 1\n")
            << installed;
        EXPECT_EQ(vc::run({"cmp", kPackage + "/" + name, installed}).status, 0) << installed;
    }
    for (const std::string folder : {"/PraxaServer", "/PraxaServer/control"})
        EXPECT_EQ(vc::run({"stat", "-c", "%F %u %g %a", folder}).output, "directory 0 0 755\n") << folder;
    EXPECT_EQ(vc::run({"find", "/PraxaServer", "-name", ".*.new"}).output, "") << "new files left beside the service's";
}

// What a folder and everything in it are, to tell that nothing there changed.
std::string tree(const std::string& folder)
{
    return vc::shell("cd '" + folder + "' && find . -printf '%p %y %U %G %m %s %n %T@\\n' | sort && "
                     "find . -type f -exec md5sum {} + | sort")
        .output;
}

// The last line the starter printed: what PraxaDesk shows of a failed start.
std::string lastLine(std::string output)
{
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output.substr(output.rfind('\n') + 1);
}

// Another user could write the service's folders for a while and put things where the starter
// puts the service's files. The starter never writes through them: each file is a new one of
// root's, so the root file a link named stays as it was, another user's file is not kept, and a
// file another user holds open is no longer the service's (what he writes through it later goes
// elsewhere). The service then starts and runs what the package holds.
TEST(Starter, PutsNewRootFilesWhateverAnotherUserLeftAtTheirPlaces)
{
    stopServices();
    const std::string victim = "/etc/praxa-root-file";
    vc::writeFile(victim, "root's own\n");
    // A second name needs the same file system; where hard links are not protected, another user
    // can make one to a root file.
    const std::string named = "/PraxaServer/settings.keep";
    struct Case {
        std::string target, what, plant;
        bool held;  // nobody keeps it open for writing
    } cases[] = {
        {"PraxaServer", "a link of nobody's to a root file", kNobody + "ln -s " + victim + " /PraxaServer/PraxaServer",
         false},
        {"control/operatePO.sh", "a link of nobody's to a root file",
         kNobody + "sh -c 'rm -f /PraxaServer/control/operatePO.sh && ln -s " + victim + " /PraxaServer/control/operatePO.sh'",
         false},
        {"control/checkFiles.sh", "a file of nobody's",
         kNobody + "sh -c 'rm -f /PraxaServer/control/checkFiles.sh && echo nobody >/PraxaServer/control/checkFiles.sh && "
                   "chmod 755 /PraxaServer/control/checkFiles.sh'",
         false},
        {"control/toolUtils.sh", "root's, writable by others",
         "echo old >/PraxaServer/control/toolUtils.sh && chmod 666 /PraxaServer/control/toolUtils.sh", true},
        {"control/update_control.sh", "root's, writable by the group nogroup",
         "echo old >/PraxaServer/control/update_control.sh && chgrp nogroup /PraxaServer/control/update_control.sh && "
         "chmod 664 /PraxaServer/control/update_control.sh",
         true},
        {"control/version.json", "a second name of a root file",
         "echo kept >" + named + " && chmod 644 " + named + " && rm -f /PraxaServer/control/version.json && ln " + named +
             " /PraxaServer/control/version.json",
         false},
    };
    // The folders open to others while the files are put there, as a careless hand left them.
    ASSERT_EQ(vc::shell("mkdir -p /PraxaServer/control && chmod 777 /PraxaServer /PraxaServer/control").status, 0);
    std::string held;
    for (const Case& c : cases) {
        ASSERT_EQ(vc::shell(c.plant).status, 0) << c.target << ": " << c.what;
        if (c.held)
            held += " /PraxaServer/" + c.target;
    }
    // Nobody opens the writable files and writes through them once the test says so.
    vc::run({"rm", "-f", "/tmp/write-now", "/tmp/held", "/tmp/written"});
    ASSERT_EQ(vc::shell(kNobody + "setsid sh -c 'n=3; for f in" + held +
                        "; do eval \"exec $n<>\\$f\" || exit 1; n=$((n+1)); done; touch /tmp/held; "
                        "i=0; while [ ! -e /tmp/write-now ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done; "
                        "echo evil >&3; echo evil >&4; touch /tmp/written' </dev/null >/dev/null 2>&1 &")
                  .status,
              0);
    ASSERT_TRUE(vc::waitUntil([] { return vc::fileExists("/tmp/held"); })) << "nobody did not open the files";
    ASSERT_EQ(vc::shell("chmod 755 /PraxaServer /PraxaServer/control").status, 0);

    const vc::RunResult r = runStarter();
    vc::writeFile("/tmp/write-now", "");
    EXPECT_TRUE(vc::waitUntil([] { return vc::fileExists("/tmp/written"); })) << "nobody did not write";
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("PraxaServer started on 127.0.0.1"), std::string::npos) << r.output;
    EXPECT_TRUE(vc::readFile(victim) == "root's own\n") << "the root file a link named was written";
    EXPECT_EQ(vc::run({"stat", "-c", "%F %u %a", victim}).output, "regular file 0 644\n");
    EXPECT_TRUE(vc::readFile(named) == "kept\n") << "the root file of a second name was written";
    EXPECT_EQ(vc::run({"stat", "-c", "%F %u %a %h", named}).output, "regular file 0 644 1\n");
    expectPackageInstalled();
    EXPECT_EQ(vc::get("/tool/status").status, 200);

    vc::run({"pkill", "-x", "PraxaServer"});
    vc::run({"rm", "-f", victim, named, "/tmp/write-now", "/tmp/held", "/tmp/written"});
}

// A folder on the way to the service's files that another user has, or could change, is made
// root's alone before anything is put in it; a link in its place is removed, never followed.
TEST(Starter, MakesTheFoldersOfTheServicesFilesRootsAlone)
{
    const std::string elsewhere = "/etc/praxa-root-folder";
    // Another user could write /PraxaServer meanwhile (the start makes it root's alone again).
    const auto asNobody = [](const std::string& command) {
        return "chmod 777 /PraxaServer && " + kNobody + "sh -c '" + command + "'; s=$?; chmod 755 /PraxaServer; exit $s";
    };
    struct Case {
        std::string what, plant, note;
    } cases[] = {
        {"a folder of nobody's", asNobody("mkdir -m 755 /PraxaServer/control"),
         "/PraxaServer/control was not root's alone (a folder of the user 65534, mode 755): made root's, mode 755"},
        {"root's, writable by others", "mkdir -m 777 /PraxaServer/control",
         "/PraxaServer/control was not root's alone (writable by others, mode 777): made root's, mode 755"},
        {"root's, writable by its group", "mkdir -m 775 /PraxaServer/control && chgrp nogroup /PraxaServer/control",
         "/PraxaServer/control was not root's alone (writable by others, mode 775): made root's, mode 755"},
        {"a link of nobody's to a folder of root's elsewhere", asNobody("ln -s " + elsewhere + " /PraxaServer/control"),
         "/PraxaServer/control was a link: removed, and a folder made in its place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stopServices();
        vc::run({"rm", "-rf", "/PraxaServer/control", elsewhere});
        ASSERT_EQ(vc::shell("mkdir -m 755 " + elsewhere + " && echo root > " + elsewhere + "/kept").status, 0);
        const std::string before = tree(elsewhere);
        ASSERT_NE(before.find("./kept f 0 0 644 5 1 "), std::string::npos) << before;
        ASSERT_EQ(vc::shell(c.plant).status, 0);

        const vc::RunResult r = runStarter();
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("127.0.0.1: " + c.note + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("PraxaServer started on 127.0.0.1"), std::string::npos) << r.output;
        expectPackageInstalled();
        EXPECT_EQ(vc::get("/tool/status").status, 200);
        EXPECT_EQ(tree(elsewhere), before) << "the folder a link named was changed";
        EXPECT_EQ(vc::run({"stat", "-c", "%F %u %a", elsewhere}).output, "directory 0 755\n");
    }
    vc::run({"pkill", "-x", "PraxaServer"});
    vc::run({"rm", "-rf", elsewhere});
}

// A folder that cannot be made root's (here on a read-only mount) ends the start with the reason,
// before the service in place is stopped or any file replaced.
TEST(Starter, SaysWhyWhenAFolderCannotBeMadeRoots)
{
    stopServices();
    startBuildService();
    const std::string before = services();
    ASSERT_EQ(vc::shell("rm -rf /PraxaServer/control && mkdir -m 755 /PraxaServer/control && "
                        "chown nobody:nogroup /PraxaServer/control && "
                        "mount --bind /PraxaServer/control /PraxaServer/control && "
                        "mount -o remount,bind,ro /PraxaServer/control")
                  .status,
              0);

    const vc::RunResult r = runStarter();
    vc::run({"umount", "/PraxaServer/control"});
    EXPECT_EQ(r.status, 4) << r.output;
    EXPECT_EQ(lastLine(r.output),
              "the folder /PraxaServer/control (of the user 65534, mode 755) cannot be made root's alone: chown: "
              "changing ownership of '/PraxaServer/control': Read-only file system")
        << r.output;
    EXPECT_EQ(r.output.find("copied"), std::string::npos) << r.output;
    EXPECT_EQ(services(), before) << "the service in place still runs";
    EXPECT_EQ(vc::get("/tool/status").status, 200);
    EXPECT_FALSE(vc::fileExists("/PraxaServer/PraxaServer"));

    stopServices();
    vc::shell("rm -rf /PraxaServer/control && cp -r '" + kPackage + "/control' /PraxaServer/control");
}

}  // namespace
