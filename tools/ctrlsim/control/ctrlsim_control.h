// Test side of the control-service simulator: scripts faults, changes the controller's state
// and reads the recorded requests through the simulator's control port.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vc_testsupport.h"

namespace ctrlsim {

constexpr uint16_t kServicePort = 22000;
constexpr uint16_t kControlPort = 22100;

struct Request {
    std::string method;
    std::string uri;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int64_t atMs = 0;
    std::string fault;
    // Value of the first header of that name (case-insensitive); empty when absent.
    std::string header(const std::string& name) const;
};

class Control {
public:
    explicit Control(uint16_t controlPort = kControlPort) : m_port(controlPort) {}

    // Back to the profile: faults and recorded requests dropped, servo jobs forgotten.
    void reset();
    // Merges a JSON object into the controller's state (see README.md for the keys).
    void setState(const std::string& json);
    std::string state();
    // Adds one fault (a JSON object) or several (an array); see README.md.
    void fault(const std::string& json);
    void clearFaults();
    std::vector<Request> requests();
    void clearRequests();
    // Waits until at least count requests have been recorded.
    bool waitForRequests(size_t count, vc::Millis timeout = std::chrono::milliseconds(5000));

private:
    vc::HttpReply call(const std::string& method, const std::string& target, const std::string& body = {});
    uint16_t m_port;
};

}  // namespace ctrlsim
