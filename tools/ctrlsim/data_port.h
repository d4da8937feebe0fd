// The control service's real-time data port (TCP 30005 on the controller's eth2): a stream of
// 1440-byte packets, the joint positions of the state ("joints", J1 first) at bytes 432..479 as
// little-endian doubles. The state's "dataPort" object changes how it sends:
//   {"pieces": n, "pieceMs": m}  every packet goes out in n writes, m ms apart (default 4)
//   {"silent": true} clients are accepted but get nothing
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_model.h"

struct event_base;
struct event;
struct evconnlistener;
struct sockaddr;

namespace ctrlsim {

class DataPort {
public:
    explicit DataPort(Model& model);
    ~DataPort();
    DataPort(const DataPort&) = delete;
    DataPort& operator=(const DataPort&) = delete;

    // Listens on 0.0.0.0:port in the server's loop; false with a message on standard error.
    bool listen(event_base* base, uint16_t port);

    static constexpr int kPacketBytes = 1440;
    static constexpr int kJointOffset = 432;

private:
    struct Client {
        int fd;
        std::string pending;  // the rest of the packet being sent
        int piece = 0;        // bytes per write while it is sent in pieces
        int64_t lastMs = 0;   // when the last piece went out
    };

    static void onAccept(evconnlistener* listener, int fd, ::sockaddr* address, int length, void* arg);
    static void onTick(int fd, short what, void* arg);
    std::string packet() const;
    void sendTo(Client& client, int pieces, int pieceMs);

    Model& m_model;
    evconnlistener* m_listener = nullptr;
    event* m_tick = nullptr;
    std::vector<Client> m_clients;
};

}  // namespace ctrlsim
