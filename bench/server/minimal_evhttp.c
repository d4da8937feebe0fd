/* The smallest useful libevent HTTP server: the reference PraxaServer is measured against.
 * Answers GET /protocol/version and GET /tool/status with the same bodies, no log. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>

static const char *kVersion =
    "{\"toolVersion\":\"2.1.0.7\",\"pathInfo\":{\"slave\":\"/tmp/tUpdate/slave/\","
    "\"control\":\"/tmp/tUpdate/control/\",\"kernel\":\"/tmp/tUpdate/kernel/\"}}";
static const char *kStatus = "{\"status\":\"idle\"}";

/* Only the version path is compared, against the whole URI, so an unknown path or one with a query
   such as /protocol/version?x=1 also gets the status body with code 200. */
static void on_request(struct evhttp_request *req, void *arg)
{
    (void)arg;
    const char *uri = evhttp_request_get_uri(req);
    const char *body = strcmp(uri, "/protocol/version") == 0 ? kVersion : kStatus;
    struct evbuffer *out = evbuffer_new();
    evbuffer_add(out, body, strlen(body));
    /* The reply takes the bytes out of the buffer, which still belongs to this function and is
       freed next; libevent disposes of the request itself. */
    evhttp_send_reply(req, 200, "OK", out);
    evbuffer_free(out);
}

int main(int argc, char **argv)
{
    int port = argc > 1 ? atoi(argv[1]) : 22003;
    /* Writing to a connection the client has already closed raises SIGPIPE, whose default action
       would end the server. */
    signal(SIGPIPE, SIG_IGN);
    struct event_base *base = event_base_new();
    struct evhttp *http = evhttp_new(base);
    if (!base || !http || evhttp_bind_socket(http, "127.0.0.1", (unsigned short)port) != 0) {
        fprintf(stderr, "cannot serve on port %d\n", port);
        return 1;
    }
    evhttp_set_gencb(http, on_request, NULL);
    event_base_dispatch(base);
    return 0;
}
