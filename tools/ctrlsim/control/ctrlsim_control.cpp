/*
 * Each public method is one HTTP exchange with the simulator's control port, made through call,
 * which turns a missing reply or a status other than 200 into an exception. Callers therefore need
 * no result check, and a method that returns has been acknowledged. Nothing is cached here:
 * requests and state fetch afresh on every use.
 */
#include "ctrlsim_control.h"

#include <strings.h>

#include <stdexcept>

#include <rapidjson/document.h>

namespace ctrlsim {

std::string Request::header(const std::string& name) const
{
    // Headers are searched in the order they were recorded, so a repeated name yields its first
    // value.
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return h.second;
    return {};
}

vc::HttpReply Control::call(const std::string& method, const std::string& target, const std::string& body)
{
    vc::HttpReply r = vc::request(method, target, body, std::chrono::milliseconds(5000), m_port);
    // The status and body go into the message, so a test's failure shows the simulator's own
    // reason.
    if (!r.replied || r.status != 200)
        throw std::runtime_error("ctrlsim control " + method + " " + target + " failed: " +
                                 std::to_string(r.status) + " " + r.body);
    return r;
}

void Control::reset() { call("POST", "/reset"); }
void Control::setState(const std::string& json) { call("POST", "/state", json); }
std::string Control::state() { return call("GET", "/state").body; }
void Control::fault(const std::string& json) { call("POST", "/faults", json); }
void Control::clearFaults() { call("POST", "/faults/clear"); }
void Control::clearRequests() { call("POST", "/requests/clear"); }

std::vector<Request> Control::requests()
{
    std::vector<Request> out;
    rapidjson::Document d;
    std::string body = call("GET", "/requests").body;
    d.Parse(body.c_str(), body.size());
    if (d.HasParseError() || !d.IsArray())
        throw std::runtime_error("ctrlsim control: bad request list");
    for (const auto& o : d.GetArray()) {
        Request r;
        r.method = o["method"].GetString();
        r.uri = o["uri"].GetString();
        r.path = o["path"].GetString();
        // Taken with its length, so a body with NUL bytes inside stays whole.
        r.body.assign(o["body"].GetString(), o["body"].GetStringLength());
        r.atMs = o["atMs"].GetInt64();
        r.fault = o["fault"].GetString();
        // Each header is a [name, value] pair; a list rather than a map keeps repeats and order.
        for (const auto& h : o["headers"].GetArray())
            r.headers.emplace_back(h[0].GetString(), h[1].GetString());
        out.push_back(std::move(r));
    }
    return out;
}

bool Control::waitForRequests(size_t count, vc::Millis timeout)
{
    // Each check fetches and parses the whole list, and an exception from that ends the wait.
    // Requests recorded before the call count too, so clear them first when waiting for new ones.
    return vc::waitUntil([&] { return requests().size() >= count; }, timeout);
}

}  // namespace ctrlsim
