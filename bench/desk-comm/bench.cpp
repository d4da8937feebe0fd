// 1,000 small calls through VelmoProtocol against the control-service simulator, and 1,000
// plain libcurl requests of the same kind, interleaved in blocks; prints the medians and their
// ratio. A third series makes the same protocol calls with the log messages discarded, which
// tells the layer's own cost from the logger's. Runs inside the virtual controller (run.sh).
#include "CLogger.h"
#include "VelmoProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

size_t keep(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// What the client does for one GET, without its queue, threads and event loop.
bool plainGet(const char *url)
{
    CURL *curl = curl_easy_init();
    std::string body;
    char error[CURL_ERROR_SIZE] = {0};
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type:application/json");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 6L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    long status = 0;
    bool ok = curl_easy_perform(curl) == CURLE_OK &&
              curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200 && !body.empty();
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ok;
}

void discard(QtMsgType, const QMessageLogContext &, const QString &) {}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    CLogger logger(work.path() + QStringLiteral("/logs"));
    logger.startLogServer();
    logger.setLogOnFile(true);

    const int calls = 1000, block = 100;
    const QString ip = QStringLiteral("127.0.0.1");
    const char *url = "http://127.0.0.1:22000/properties/axis";
    VelmoProtocol protocol;
    std::vector<double> layer, quiet, plain;
    int failures = 0;
    for (int i = 0; i < 50; ++i) {  // warm-up
        protocol.getConnectionState(ip);
        plainGet(url);
    }
    QElapsedTimer t;
    for (int done = 0; done < calls; done += block) {
        for (int i = 0; i < block; ++i) {
            t.start();
            failures += protocol.getPropertiesAxis(ip) != 6;  // the built-in controller has 6
            layer.push_back(t.nsecsElapsed() / 1000.0);
        }
        QtMessageHandler logged = qInstallMessageHandler(discard);
        for (int i = 0; i < block; ++i) {
            t.start();
            failures += protocol.getPropertiesAxis(ip) != 6;
            quiet.push_back(t.nsecsElapsed() / 1000.0);
        }
        qInstallMessageHandler(logged);
        for (int i = 0; i < block; ++i) {
            t.start();
            failures += !plainGet(url);
            plain.push_back(t.nsecsElapsed() / 1000.0);
        }
    }
    logger.stopLogServer();
    const double a = median(layer), q = median(quiet), b = median(plain);
    std::printf("VelmoProtocol::getPropertiesAxis, logged      median %.1f us over %d calls\n", a, calls);
    std::printf("VelmoProtocol::getPropertiesAxis, not logged  median %.1f us over %d calls\n", q, calls);
    std::printf("plain libcurl GET                             median %.1f us over %d calls\n", b, calls);
    std::printf("ratio %.2f (target at most 1.5); without the log lines %.2f; failures %d\n", b > 0 ? a / b : 0.0,
                b > 0 ? q / b : 0.0, failures);
    return failures == 0 ? 0 : 1;
}
