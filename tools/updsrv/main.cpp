// updsrv: the maker's update server, stood in for by a static file server with faults.
//   updsrv --root DIR [--address A] [--port P] [--control-port C]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "upd_server.h"

namespace {

// Returns the exit status 2, so that main can end with it directly; a server that cannot listen
// ends with 1.
int usage()
{
    std::fprintf(stderr, "usage: updsrv --root DIR [--address A] [--port P] [--control-port C]\n");
    return 2;
}

// Takes the whole text as a decimal number from 1 to 65535: "80x", "70000" and an empty text are
// refused, and port then keeps its value.
bool toPort(const char* text, uint16_t& port)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 1 || v > 65535)
        return false;
    port = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string root;
    std::string address = "127.0.0.1";
    uint16_t port = updsrv::kServicePort;
    uint16_t controlPort = updsrv::kControlPort;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that stands last without its value matches no branch below and ends in the
        // usage text.
        const bool hasValue = i + 1 < argc;
        if (a == "--root" && hasValue)
            root = argv[++i];
        else if (a == "--address" && hasValue)
            address = argv[++i];
        else if (a == "--port" && hasValue) {
            if (!toPort(argv[++i], port))
                return usage();
        } else if (a == "--control-port" && hasValue) {
            if (!toPort(argv[++i], controlPort))
                return usage();
        } else {
            return usage();
        }
    }
    if (root.empty())
        return usage();
    updsrv::Server server(root);
    if (!server.listen(address, port, controlPort))
        return 1;
    std::printf("updsrv: %s on %s:%u, control port %u\n", root.c_str(), address.c_str(), port, controlPort);
    // Output to a pipe is buffered in blocks, and run() stays in the event loop; without the flush
    // a reader would not see the line while the server runs.
    std::fflush(stdout);
    return server.run();
}
