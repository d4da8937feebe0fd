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
// client has left before its turn. Returns 200.
int replyInTurn(evhttp_request* request, void* arg, const char* name, std::function<Reply()> work);

// Reads the POST body and parses it as JSON. Returns 0 when doc holds the body; otherwise the
// reply has been sent and its status is returned (500 for an empty body, 400 for invalid JSON).
int readJsonBody(evhttp_request* request, void* arg, rapidjson::Document& doc);

// True when doc is an object whose member key is a string; the string goes to value.
bool stringMember(const rapidjson::Document& doc, const char* key, std::string& value);

}  // namespace route
