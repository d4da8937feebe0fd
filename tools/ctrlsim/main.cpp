// ctrlsim: the control service of a robot controller (port 22000), simulated for tests.
//   ctrlsim [--address A] [--port P] [--control-port C] [--profile FILE] [--recorder] [--data-port D]
//           [--boards FILE] [--control-version FILE] [--keep FILE] [--files DIR]
// --recorder answers only what a test scripts (404 otherwise): a recording peer for any port.
// --data-port also serves the real-time data port on 0.0.0.0:D (data_port.h).
// At a controller's start (boot.h): --boards takes the versions of the boards from the EtherCAT
// segment's boot record, --control-version that of the installed control software from its
// version file; --keep FILE holds what the cabinet keeps over a restart, read at the start when
// it is there and written when ctrlsim is ended (SIGTERM). --files DIR: the controller's own files
// (its root), which a restore of factory defaults rewrites (factory.h); without it that is refused.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "boot.h"
#include "data_port.h"
#include "sim_model.h"
#include "sim_server.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: ctrlsim [--address A] [--port P] [--control-port C] [--profile FILE] [--recorder] "
                 "[--data-port D] [--boards FILE] [--control-version FILE] [--keep FILE] [--files DIR]\n");
    return 2;
}

bool toPort(const char* text, uint16_t& port)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 1 || v > 65535)
        return false;
    port = static_cast<uint16_t>(v);
    return true;
}

bool readText(const std::string& path, std::string& text)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Merges a profile text over the model; false with a message naming what it came from.
bool loadInto(ctrlsim::Model& model, const std::string& text, const std::string& what)
{
    std::string error;
    if (model.loadProfile(text, error))
        return true;
    std::fprintf(stderr, "ctrlsim: %s: %s\n", what.c_str(), error.c_str());
    return false;
}

// What the controller finds at its start, over the profile: what the cabinet kept, the versions
// of the boards and of the control software.
bool loadStart(ctrlsim::Model& model, const std::string& keep, const std::string& boards, const std::string& control)
{
    std::string text;
    if (!keep.empty() && readText(keep, text) && !loadInto(model, text, keep))
        return false;
    if (boards.empty() && control.empty())
        return true;
    std::string record, version;
    if (!boards.empty() && !readText(boards, record)) {
        std::fprintf(stderr, "ctrlsim: cannot read the boot record %s\n", boards.c_str());
        return false;
    }
    if (!control.empty()) {
        if (!readText(control, text)) {
            std::fprintf(stderr, "ctrlsim: cannot read the control version %s\n", control.c_str());
            return false;
        }
        std::istringstream(text) >> version;
    }
    std::string profile, error;
    if (!ctrlsim::bootVersions(record, version, profile, error)) {
        std::fprintf(stderr, "ctrlsim: %s: %s\n", boards.c_str(), error.c_str());
        return false;
    }
    return loadInto(model, profile, "the versions at start");
}

}  // namespace

int main(int argc, char** argv)
{
    std::string address = "127.0.0.1";
    uint16_t port = 22000;
    uint16_t controlPort = 22100;
    std::string profile;
    bool recorder = false;
    uint16_t dataPort = 0;
    std::string boards, controlVersion, keep, files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "--address" && hasValue)
            address = argv[++i];
        else if (a == "--port" && hasValue) {
            if (!toPort(argv[++i], port))
                return usage();
        } else if (a == "--control-port" && hasValue) {
            if (!toPort(argv[++i], controlPort))
                return usage();
        } else if (a == "--profile" && hasValue)
            profile = argv[++i];
        else if (a == "--data-port" && hasValue) {
            if (!toPort(argv[++i], dataPort))
                return usage();
        } else if (a == "--boards" && hasValue)
            boards = argv[++i];
        else if (a == "--control-version" && hasValue)
            controlVersion = argv[++i];
        else if (a == "--keep" && hasValue)
            keep = argv[++i];
        else if (a == "--files" && hasValue)
            files = argv[++i];
        else if (a == "--recorder")
            recorder = true;
        else
            return usage();
    }

    ctrlsim::Model model;
    if (!profile.empty()) {
        std::string text;
        if (!readText(profile, text)) {
            std::fprintf(stderr, "ctrlsim: cannot read the profile %s\n", profile.c_str());
            return 1;
        }
        if (!loadInto(model, text, "profile " + profile))
            return 1;
    }
    if (!loadStart(model, keep, boards, controlVersion))
        return 1;
    model.setFiles(files);
    ctrlsim::SimServer server(model, !recorder);
    if (!server.listen(address, port, controlPort))
        return 1;
    ctrlsim::DataPort data(model);
    if (dataPort != 0 && !data.listen(server.base(), dataPort))
        return 1;
    std::printf("ctrlsim: %s on %s:%u, control port %u\n", recorder ? "recorder" : "control service",
                address.c_str(), port, controlPort);
    std::fflush(stdout);
    const int status = server.run();
    if (status == 0 && !keep.empty()) {
        const std::string tmp = keep + ".tmp";
        std::ofstream(tmp, std::ios::trunc) << ctrlsim::keptOverRestart(model.stateJson());
        if (std::rename(tmp.c_str(), keep.c_str()) != 0)
            std::fprintf(stderr, "ctrlsim: cannot write %s\n", keep.c_str());
    }
    return status;
}
