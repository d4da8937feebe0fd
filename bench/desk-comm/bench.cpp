// 1,000 small calls through VelmoProtocol against the control-service simulator, and 1,000
// plain libcurl requests of the same kind, interleaved in blocks; prints the medians and their
// ratio, three runs. A third series makes the same protocol calls with the log messages
// discarded, which tells the layer's own cost from the logger's, and the cost of one log line
// is printed beside it. Exits non-zero when a run misses the target (at most 1.5 times the
// plain loop, logging on) or a call fails. Runs inside the virtual controller (run.sh).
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
#include <thread>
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


// One log line of the protocol's kind, as its caller pays for it (microseconds).
double logLineCost(const QString &ip, int lines)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < lines; ++i)
        QMessageLogger("VelmoProtocol.cpp", 510, "getPropertiesAxis").debug().noquote().nospace()
            << "/properties/axis getReply  " << QStringLiteral("{\"axis\":6}") << ip;
    return t.nsecsElapsed() / 1000.0 / lines;
}

struct Round {
    double logged = 0, quiet = 0, plain = 0;
    double ratio = 0, quietRatio = 0; // medians of the per-block ratios
};

// 1,000 calls of each kind in blocks of 100, interleaved, so that a change of the machine's
// load meets all three alike; each block's ratio is taken against the plain block beside it.
Round measure(VelmoProtocol &protocol, const QString &ip, const char *url, int *failures)
{
    const int calls = 1000, block = 100;
    std::vector<double> logged, quiet, plain, ratios, quietRatios;
    QElapsedTimer t;
    for (int done = 0; done < calls; done += block) {
        std::vector<double> a, q, b;
        for (int i = 0; i < block; ++i) {
            t.start();
            *failures += protocol.getPropertiesAxis(ip) != 6; // the built-in controller has 6
            a.push_back(t.nsecsElapsed() / 1000.0);
        }
        QtMessageHandler logging = qInstallMessageHandler(discard);
        for (int i = 0; i < block; ++i) {
            t.start();
            *failures += protocol.getPropertiesAxis(ip) != 6;
            q.push_back(t.nsecsElapsed() / 1000.0);
        }
        qInstallMessageHandler(logging);
        for (int i = 0; i < block; ++i) {
            t.start();
            *failures += !plainGet(url);
            b.push_back(t.nsecsElapsed() / 1000.0);
        }
        ratios.push_back(median(a) / median(b));
        quietRatios.push_back(median(q) / median(b));
        logged.insert(logged.end(), a.begin(), a.end());
        quiet.insert(quiet.end(), q.begin(), q.end());
        plain.insert(plain.end(), b.begin(), b.end());
    }
    return {median(logged), median(quiet), median(plain), median(ratios), median(quietRatios)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    CLogger logger(work.path() + QStringLiteral("/logs"));
    logger.startLogServer();
    logger.setLogOnFile(true);

    const double target = 1.5;
    const QString ip = QStringLiteral("127.0.0.1");
    const char *url = "http://127.0.0.1:22000/properties/axis";
    VelmoProtocol protocol;
    int failures = 0;
    for (int i = 0; i < 50; ++i) { // warm-up
        protocol.getPropertiesAxis(ip);
        plainGet(url);
    }
    bool missed = false;
    for (int run = 1; run <= 3; ++run) {
        const Round r = measure(protocol, ip, url, &failures);
        const double line = logLineCost(ip, 20000);
        double threadLine = 0;
        std::thread other([&] { threadLine = logLineCost(ip, 20000); });
        other.join();
        missed = missed || r.ratio > target;
        std::printf("run %d: VelmoProtocol::getPropertiesAxis median %.1f us logged, %.1f us not logged; plain libcurl "
                    "GET %.1f us\n",
                    run, r.logged, r.quiet, r.plain);
        std::printf("run %d: ratio %.2f logged (target at most %.1f), %.2f not logged; one log line %.2f us on the "
                    "caller's thread, %.2f us on another (two lines per call)\n",
                    run, r.ratio, target, r.quietRatio, line, threadLine);
    }
    logger.stopLogServer();
    std::printf("%s; failures %d\n", missed ? "TARGET MISSED" : "target met in every run", failures);
    return failures == 0 && !missed ? 0 : 1;
}
