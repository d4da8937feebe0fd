// ctrlsim: the control service of a robot controller (port 22000), simulated for tests.
//   ctrlsim [--address A] [--port P] [--control-port C] [--profile FILE] [--recorder] [--data-port D]
// --recorder answers only what a test scripts (404 otherwise): a recording peer for any port.
// --data-port also serves the real-time data port on 0.0.0.0:D (data_port.h).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "data_port.h"
#include "sim_model.h"
#include "sim_server.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: ctrlsim [--address A] [--port P] [--control-port C] [--profile FILE] [--recorder] "
                 "[--data-port D]\n");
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

}  // namespace

int main(int argc, char** argv)
{
    std::string address = "127.0.0.1";
    uint16_t port = 22000;
    uint16_t controlPort = 22100;
    std::string profile;
    bool recorder = false;
    uint16_t dataPort = 0;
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
        } else if (a == "--recorder")
            recorder = true;
        else
            return usage();
    }

    ctrlsim::Model model;
    if (!profile.empty()) {
        std::ifstream in(profile);
        if (!in) {
            std::fprintf(stderr, "ctrlsim: cannot read the profile %s\n", profile.c_str());
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        if (!model.loadProfile(text.str(), error)) {
            std::fprintf(stderr, "ctrlsim: profile %s: %s\n", profile.c_str(), error.c_str());
            return 1;
        }
    }
    ctrlsim::SimServer server(model, !recorder);
    if (!server.listen(address, port, controlPort))
        return 1;
    ctrlsim::DataPort data(model);
    if (dataPort != 0 && !data.listen(server.base(), dataPort))
        return 1;
    std::printf("ctrlsim: %s on %s:%u, control port %u\n", recorder ? "recorder" : "control service",
                address.c_str(), port, controlPort);
    std::fflush(stdout);
    return server.run();
}
