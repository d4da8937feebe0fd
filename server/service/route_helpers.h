// Helpers shared by the route handlers.
#pragma once

#include <functional>
#include <string>

#include <rapidjson/document.h>

struct evhttp_request;

namespace route {

// Sends {"result": text} with the given status, logs the request's URI and returns the status.
int replyResult(evhttp_request* request, void* arg, int status, const char* text);

// Sends a fixed body with the given status and returns the status.
int replyText(evhttp_request* request, void* arg, int status, const std::string& text);

// A reply worked out off the HTTP thread: {"result": text}, or text itself when raw.
struct Reply {
    int status;
    std::string text;
    bool raw = false;
};

// Runs work in turn with the other routes' programs (HttpServer::runInTurn), on a thread of its
// own with normal scheduling, and sends the reply it makes from the loop; not begun when the
// client has left before its turn. Work kept apart from update runs (apartFromRuns: it changes
// what a run uses, or a run changes what it works on) is not begun while a run goes on, at its
// arrival or at its turn: it is answered 200 with kDuringRunText then. Returns 200.
int replyInTurn(evhttp_request* request, void* arg, const char* name, std::function<Reply()> work,
                bool apartFromRuns = false);
constexpr const char* kDuringRunText = "an update is running: nothing was done; try again once it has ended.";

// Reads the POST body and parses it as JSON. Returns 0 when doc holds the body; otherwise the
// reply has been sent and its status is returned (500 for an empty body, 400 for invalid JSON).
int readJsonBody(evhttp_request* request, void* arg, rapidjson::Document& doc);

// True when doc is an object whose member key is a string; the string goes to value.
bool stringMember(const rapidjson::Document& doc, const char* key, std::string& value);

}  // namespace route
