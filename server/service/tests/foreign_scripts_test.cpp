// Scripts of the real PraxaServer that another user owns or may change: the service folder's
// scripts (the folder was open to others once) and the kernel package in its staging folder. The
// service runs none of them as root; the reply or the log says why.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "update_checks.h"

namespace {

using namespace updatecheck;

// Each planted script adds its name here when it runs.
const std::string kRan = "/tmp/foreign-ran";
const std::string kControl = "/PraxaServer/control/";
const std::string kKernel = "/tmp/tUpdate/kernel/";
const std::string kArchive = kKernel + "kernel0804.tar.gz";

std::string marking(const std::string& name, const std::string& rest = "exit 0\n")
{
    return "#!/bin/sh\necho " + name + " >>" + kRan + "\n" + rest;
}

// The kernel package, its run.sh as given (a link to `linkTo` when that is set), packed as root
// with the options given.
void packKernel(const std::string& runSh, const std::string& tarOptions = "", const std::string& linkTo = "")
{
    vc::run({"rm", "-rf", "/tmp/pkg"});
    vc::run({"mkdir", "-p", "/tmp/pkg/kernel0804", kKernel});
    if (linkTo.empty())
        vc::writeFile("/tmp/pkg/kernel0804/run.sh", runSh, 0755);
    else
        vc::run({"ln", "-s", linkTo, "/tmp/pkg/kernel0804/run.sh"});
    ASSERT_EQ(vc::shell("tar -czf " + kArchive + " " + tarOptions + " -C /tmp/pkg kernel0804").status, 0);
    vc::run({"chmod", "644", kArchive});
}

std::string controlRun()
{
    Single s = runSingle(controlBody("4.5.1.0"));
    return std::to_string(s.result) + " " + std::to_string(s.errorCode);
}

// Each script the service runs, planted in each way another user could have a hand in it.
TEST(ForeignScripts, NoneRuns)
{
    struct Target {
        const char* name;
        std::string path;
        std::function<void()> prepare;  // root's own file at path, and what it needs
        std::function<std::string()> ask;
        std::function<std::string(const std::string&)> refused;  // what is answered, by the reason
    };
    auto controlScripts = [] {
        vc::writeFile(kControl + "update_ok.sh",
                      marking("update_ok.sh", ". /tmp/tUpdate/control/toolUtils.sh\nexit 0\n"), 0755);
        vc::writeFile(kControl + "toolUtils.sh", "echo toolUtils.sh >>" + kRan + "\n", 0755);
    };
    const Target targets[] = {
        {"the partition check", kControl + "operatePO.sh",
         [] { vc::writeFile(kControl + "operatePO.sh", marking("operatePO.sh", "echo idle >/tmp/ocp.txt\n"), 0755); },
         [] { return vc::get("/update/checkPartitionOccupancy").body; },
         [](const std::string& why) { return result("run operatePO.sh check errror. Not run: " + why + "."); }},
        {"the end of the partition's processes", kControl + "operatePO.sh",
         [] { vc::writeFile(kControl + "operatePO.sh", marking("operatePO.sh", "echo idle >/tmp/ocp.txt\n"), 0755); },
         [] { return vc::post("/update/killAllProcess", "").body; },
         [](const std::string& why) { return result("run operatePO.sh killAll error. Not run: " + why + "."); }},
        {"the file check", kControl + "checkFiles.sh",
         [] { vc::writeFile(kControl + "checkFiles.sh", marking("checkFiles.sh"), 0755); },
         [] { return vc::post("/fault/check", R"({"operationType":"files","control":"3.5.6.0"})").body; },
         [](const std::string& why) { return result("failed to check files: " + why); }},
        {"the kernel package", kArchive, [] { packKernel(marking("run.sh")); },
         [] { return vc::post("/update/kernel", R"({"cabVersion":"V1"})").body; },
         [](const std::string& why) { return result("the file kernel0804.tar.gz is not used: " + why + "."); }},
        {"the control script of the rules", kControl + "update_ok.sh", controlScripts, controlRun,
         [](const std::string&) { return "-1 " + std::to_string(0x7013); }},
        {"the control scripts' toolUtils.sh", kControl + "toolUtils.sh", controlScripts, controlRun,
         [](const std::string&) { return "-1 " + std::to_string(0x7013); }},
    };
    // Shell steps with $P the target and $D its folder; the reason names them as {P} and {D}.
    struct Variant {
        const char* name;
        std::string plant, reason;
    };
    const Variant variants[] = {
        {"root's alone", "", ""},
        {"a file of nobody's", "chown nobody \"$P\"", "{P} is owned by the user 65534"},
        {"writable by root's group", "chmod 775 \"$P\"", ""},
        {"in a folder root's group may write", "chmod 775 \"$D\"", ""},
        {"writable by another group", "chgrp nogroup \"$P\" && chmod 775 \"$P\"",
         "{P} is writable by the group 65534 (mode 775)"},
        {"writable by others", "chmod 757 \"$P\"", "{P} is writable by others (mode 757)"},
        {"a second name", "ln \"$P\" \"$P.second\"", "{P} is a file of 2 names"},
        {"a link of nobody's to root's file",
         "mv \"$P\" \"$P.real\" && ln -s \"$P.real\" \"$P\" && chown -h nobody \"$P\"", "{P} is a link (not followed)"},
        {"in a folder of nobody's", "chown nobody \"$D\"", "the folder {D} is owned by the user 65534"},
    };
    for (const Target& t : targets) {
        const std::string folder = t.path.substr(0, t.path.rfind('/'));
        const std::string vars = "P='" + t.path + "' D='" + folder + "'; ";
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(t.name) + ", " + v.name);
            vc::run({"rm", "-f", kRan});
            t.prepare();
            ASSERT_EQ(vc::shell(vars + (v.plant.empty() ? ":" : v.plant)).status, 0);
            std::string reason = v.reason;
            for (const auto& [name, value] : {std::pair{"{P}", t.path}, std::pair{"{D}", folder}}) {
                if (size_t at = reason.find(name); at != std::string::npos)
                    reason.replace(at, 3, value);
            }
            vc::LogCursor log;
            const std::string answer = t.ask();
            if (reason.empty()) {
                EXPECT_NE(vc::readFile(kRan), "") << "the service's own script did not run: " << answer;
            } else {
                EXPECT_FALSE(vc::fileExists(kRan)) << vc::readFile(kRan) << " ran";
                EXPECT_EQ(answer, t.refused(reason));
                EXPECT_NE(log.text().find(reason), std::string::npos) << log.text();
            }
            vc::shell(vars + "chown root \"$D\"; chmod g-w \"$D\"; rm -f \"$P\" \"$P.real\" \"$P.second\"");
        }
    }
    vc::run({"rm", "-f", kRan});
}

// The kernel package's own run.sh: a link in the package is not followed; the owner and mode its
// archive names do not count (the package is unpacked as root's and run.sh made root's alone).
TEST(ForeignScripts, KernelPackagesRunSh)
{
    vc::writeFile("/tmp/kernel-real.sh", marking("linked"), 0755);
    packKernel("", "", "/tmp/kernel-real.sh");
    vc::run({"rm", "-f", kRan});
    EXPECT_EQ(vc::post("/update/kernel", R"({"cabVersion":"V1"})").body,
              result("can't run kernel0804 run.sh: " + kKernel + "run.sh is a link (not followed)."));
    EXPECT_FALSE(vc::fileExists(kRan));

    packKernel(marking("run.sh"), "--owner=1000 --group=1000 --mode=0777");
    EXPECT_EQ(vc::post("/update/kernel", R"({"cabVersion":"V1"})").body, result("success"));
    EXPECT_EQ(vc::readFile(kRan), "run.sh\n");
    vc::run({"rm", "-rf", kRan, "/tmp/kernel-real.sh", "/tmp/pkg", kKernel + "run.sh"});
}

}  // namespace
