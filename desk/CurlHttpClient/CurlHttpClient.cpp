/*
 * Sends HTTP requests through libcurl and reports results through the callback stored in each
 * request. A request given to Send is queued for one network thread, which runs it to its end and
 * queues the response for a second thread that makes the callbacks. SendImmediate instead starts a
 * thread that does both steps for its single request. Both paths meet in ProcessResponse, which
 * picks a task by request type; the task builds a new easy handle for that one transfer. The
 * client is shared by detached threads, so a count of its holders decides when it is deleted.
 */
#include "CurlHttpClient.h"

#include <curl/curl.h>

#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include <pthread.h>

namespace Velmo {

namespace {

// libcurl may not be cleaned up while a transfer runs: a transfer counts itself in and backs
// off once the process has begun to exit; the exit skips the clean-up while one still runs.
std::atomic<bool> g_curlClosing{false};
std::atomic<int> g_activeTransfers{0};

// Lives on the stack of ProcessResponse around the whole task, so the easy handle inside the task
// is already cleaned up when the count drops again.
struct TransferGate {
    bool open;
    TransferGate()
    {
        // Count first, then read the flag, while the exit sets the flag first and then reads the
        // count. With these sequentially consistent atomics at least one side sees the other:
        // either the transfer finds the gate closed or the exit finds a count above zero. Swapping
        // the two lines would let both miss each other.
        g_activeTransfers.fetch_add(1);
        open = !g_curlClosing.load();
    }
    ~TransferGate() { g_activeTransfers.fetch_sub(1); }
};

// Waits on cond until ready() holds (lock held). A short spin first: a synchronous caller sends
// its next request, and a transfer ends, within a fraction of a millisecond of the last one,
// and a thread caught while still awake answers without a sleep-and-wake round trip.
template <typename Ready>
void waitForWork(std::unique_lock<std::mutex> &lock, std::condition_variable &cond, Ready ready)
{
    // The spin lasts at most 1 ms for each wait, which bounds the processor time an idle worker
    // burns before it sleeps.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(1000);
    while (!ready() && std::chrono::steady_clock::now() < until) {
        // The lock is given up on every turn, otherwise no producer could push the entry this loop
        // is looking for.
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
    // Tests ready() before sleeping, so it returns at once if the spin succeeded, and tests it
    // again after a spurious wake-up. The lock is held on return.
    cond.wait(lock, ready);
}

// The loop of both worker threads: takes the head of a queue, waiting for one. False once a
// stop was asked; whatever is still queued is then dropped.
template <typename T>
bool nextEntry(std::list<std::shared_ptr<T>> &queue, std::mutex &mutex, std::condition_variable &cond,
               const std::atomic<bool> &stop, std::shared_ptr<T> &entry)
{
    for (;;) {
        // The stop flag is looked at before the queue, so a stop wins over entries still waiting.
        // It is read here without the lock, which is why the flag is atomic.
        if (stop) {
            std::lock_guard<std::mutex> lock(mutex);
            queue.clear();
            cond.notify_one();
            return false;
        }
        std::unique_lock<std::mutex> lock(mutex);
        waitForWork(lock, cond, [&] { return !queue.empty() || stop; });
        // Woken by the stop alone, with nothing to take: go round again and leave through the
        // branch above.
        if (queue.empty())
            continue;
        // The entry may be the null that DestroyInstance pushes to wake the thread. It is returned
        // as true like any other, so callers must test the pointer.
        entry = std::move(queue.front());
        queue.pop_front();
        return true;
    }
}

} // namespace

class CurlGlobalEnv {
public:
    CurlGlobalEnv() { curl_global_init(CURL_GLOBAL_ALL); }
    ~CurlGlobalEnv()
    {
        // Must come before the count is read; TransferGate relies on this order.
        g_curlClosing.store(true);
        if (g_activeTransfers.load() == 0)
            curl_global_cleanup();
    }
};

// A static object, so libcurl's global set-up runs during program start-up, before threads that
// main starts, and the clean-up runs at normal process exit.
CurlGlobalEnv g_CurlGlobalEnv;
std::atomic<CurlHttpClient *> g_pCurlHttpClient{nullptr};
std::mutex g_mtxCurlHttpClient;

using write_callback = size_t (*)(char *, size_t, size_t, void *);

namespace {

// libcurl calls this once per received chunk, so the bytes are appended. Returning any number
// other than the size offered would make libcurl abort the transfer.
size_t writeData(char *data, size_t size, size_t count, void *user)
{
    auto *vec = static_cast<std::vector<char> *>(user);
    vec->insert(vec->end(), data, data + size * count);
    return size * count;
}

// Called once per header line, line ending included. When a GET follows a redirect, the header
// lines of the intermediate responses are collected here too.
size_t writeHeaderData(char *data, size_t size, size_t count, void *user)
{
    auto *vec = static_cast<std::vector<char> *>(user);
    vec->insert(vec->end(), data, data + size * count);
    return size * count;
}

// One easy handle and its header list, released on every path.
class CURLRaii {
public:
    CURLRaii() : m_pCurl(curl_easy_init()) {}
    ~CURLRaii()
    {
        // The handle goes before the list, because libcurl keeps only a pointer to the header
        // list. This clean-up is also the moment when libcurl writes the cookie jar file.
        if (m_pCurl)
            curl_easy_cleanup(m_pCurl);
        if (m_pHeaders)
            curl_slist_free_all(m_pHeaders);
    }
    CURLRaii(const CURLRaii &) = delete;
    CURLRaii &operator=(const CURLRaii &) = delete;

    bool init(CurlHttpClient *client, CurlHttpRequest *request, write_callback body, std::vector<char> *bodyVec,
              write_callback header, std::vector<char> *headerVec, char *errorBuffer);
    // curl_easy_setopt is variadic and reads numeric options as long, so narrower types must be
    // widened before the call. The overloads for unsigned, int and bool all end in the long one.
    bool setOption(CURLoption option, unsigned value) { return setOption(option, static_cast<long>(value)); }
    bool setOption(CURLoption option, int value) { return setOption(option, static_cast<long>(value)); }
    bool setOption(CURLoption option, bool value) { return setOption(option, value ? 1L : 0L); }
    bool setOption(CURLoption option, long value) { return curl_easy_setopt(m_pCurl, option, value) == CURLE_OK; }
    bool setOption(CURLoption option, void *value) { return curl_easy_setopt(m_pCurl, option, value) == CURLE_OK; }
    bool setOption(CURLoption option, write_callback value)
    {
        return curl_easy_setopt(m_pCurl, option, value) == CURLE_OK;
    }
    // Needed for string literals: without this overload a const char pointer would convert to bool
    // and the option would be set to 1.
    bool setOption(CURLoption option, const char *value) { return curl_easy_setopt(m_pCurl, option, value) == CURLE_OK; }
    bool setOption(CURLoption option, curl_slist *value) { return curl_easy_setopt(m_pCurl, option, value) == CURLE_OK; }
    bool perform(long *status);

    CURL *m_pCurl = nullptr;
    curl_slist *m_pHeaders = nullptr;
};

// Applies the settings common to all three request types. Only the error buffer and the two
// timeouts can make it fail; the results of the later options are not looked at.
bool configureCURL(CurlHttpClient *client, CurlHttpRequest *request, CURLRaii &curl, char *errorBuffer)
{
    if (!curl.setOption(CURLOPT_ERRORBUFFER, static_cast<void *>(errorBuffer)) ||
        !curl.setOption(CURLOPT_TIMEOUT, request->GetReadTimeout()) ||
        !curl.setOption(CURLOPT_CONNECTTIMEOUT, request->GetConnectTimeout()))
        return false;
    // The server's certificate must chain to a known authority, and with the value 2 below it must
    // also match the host name. A CA file set on the client replaces libcurl's default bundle.
    curl.setOption(CURLOPT_SSL_VERIFYPEER, 1L);
    curl.setOption(CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caFile = client->GetSSLVerification();
    if (!caFile.empty())
        curl.setOption(CURLOPT_CAINFO, caFile.c_str());
    const std::string proxy = client->getProxy();
    curl.setOption(CURLOPT_PROXY, proxy.c_str());
    // Keeps libcurl from using signals for its timeouts, which would not work in a process with
    // several threads.
    curl.setOption(CURLOPT_NOSIGNAL, 1L);
    curl.setOption(CURLOPT_ACCEPT_ENCODING, "");
    return true;
}

bool CURLRaii::init(CurlHttpClient *client, CurlHttpRequest *request, write_callback body, std::vector<char> *bodyVec,
                    write_callback header, std::vector<char> *headerVec, char *errorBuffer)
{
    if (!m_pCurl || !errorBuffer)
        return false;
    if (!configureCURL(client, request, *this, errorBuffer))
        return false;
    // Each line is copied into the list, but the list itself must stay alive until the transfer is
    // over, so it is a member freed by the destructor.
    for (const std::string &line : request->GetHeaders())
        m_pHeaders = curl_slist_append(m_pHeaders, line.c_str());
    if (m_pHeaders && !setOption(CURLOPT_HTTPHEADER, m_pHeaders))
        return false;
    // The path is read anew for each transfer, so a change applies from the next one on. The same
    // file serves as the source of cookies and as the place they are saved to.
    const std::string cookies = client->GetCookiesFileFullPath();
    if (!cookies.empty() &&
        (!setOption(CURLOPT_COOKIEFILE, cookies.c_str()) || !setOption(CURLOPT_COOKIEJAR, cookies.c_str())))
        return false;
    return setOption(CURLOPT_URL, request->GetUrl()) && setOption(CURLOPT_WRITEFUNCTION, body) &&
           setOption(CURLOPT_WRITEDATA, static_cast<void *>(bodyVec)) && setOption(CURLOPT_HEADERFUNCTION, header) &&
           setOption(CURLOPT_HEADERDATA, static_cast<void *>(headerVec));
}

bool CURLRaii::perform(long *status)
{
    // On a transport failure status is left untouched, so the caller's initial -1 remains. An
    // answer outside 200 to 299 also returns false but has filled in status: a 404 gives false
    // with status 404.
    if (curl_easy_perform(m_pCurl) != CURLE_OK)
        return false;
    CURLcode rc = curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, status);
    return rc == CURLE_OK && *status >= 200 && *status <= 299;
}

// The only task that follows redirects. For POST and PUT a 302 is the final answer, which perform
// counts as a failure. Like its siblings it returns 0 for success and 1 for failure.
int processGetTask(CurlHttpClient *client, CurlHttpRequest *request, write_callback body, std::vector<char> *bodyVec,
                   long *status, write_callback header, std::vector<char> *headerVec, char *errorBuffer)
{
    CURLRaii curl;
    bool ok = curl.init(client, request, body, bodyVec, header, headerVec, errorBuffer) &&
              curl.setOption(CURLOPT_FOLLOWLOCATION, true) && curl.perform(status);
    return ok ? 0 : 1;
}

int processPostTask(CurlHttpClient *client, CurlHttpRequest *request, write_callback body, std::vector<char> *bodyVec,
                    long *status, write_callback header, std::vector<char> *headerVec, char *errorBuffer)
{
    CURLRaii curl;
    // libcurl does not copy the body given with CURLOPT_POSTFIELDS, so the request must outlive
    // the transfer. The explicit size lets the body contain zero bytes, where libcurl would
    // otherwise stop at the first one.
    bool ok = curl.init(client, request, body, bodyVec, header, headerVec, errorBuffer) &&
              curl.setOption(CURLOPT_POST, 1L) && curl.setOption(CURLOPT_POSTFIELDS, request->GetRequestData()) &&
              curl.setOption(CURLOPT_POSTFIELDSIZE, request->GetRequestDataSize()) && curl.perform(status);
    return ok ? 0 : 1;
}

int processPutTask(CurlHttpClient *client, CurlHttpRequest *request, write_callback body, std::vector<char> *bodyVec,
                   long *status, write_callback header, std::vector<char> *headerVec, char *errorBuffer)
{
    CURLRaii curl;
    // CURLOPT_POSTFIELDS makes this a POST inside libcurl; the custom request only replaces the
    // method word on the wire, so the body is sent from memory just as for a POST.
    bool ok = curl.init(client, request, body, bodyVec, header, headerVec, errorBuffer) &&
              curl.setOption(CURLOPT_CUSTOMREQUEST, "PUT") &&
              curl.setOption(CURLOPT_POSTFIELDS, request->GetRequestData()) &&
              curl.setOption(CURLOPT_POSTFIELDSIZE, request->GetRequestDataSize()) && curl.perform(status);
    return ok ? 0 : 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Request record

void CurlHttpRequest::SetRequestData(const char *data, unsigned size)
{
    if (data && size)
        m_vcRequestData.assign(data, data + size);
    else
        m_vcRequestData.clear();
}

// Never null, even without a body: given a null CURLOPT_POSTFIELDS, libcurl would ask its read
// callback for the data instead.
const char *CurlHttpRequest::GetRequestData() const { return m_vcRequestData.empty() ? "" : m_vcRequestData.data(); }

void CurlHttpRequest::AddHeader(const std::string &name, const std::string &value)
{
    // Joined without a space, so "Accept" and "text/html" become "Accept:text/html". With an empty
    // value the line is "Accept:", which libcurl takes as an order to leave that header out.
    m_vcRequestHeader.push_back(name + ":" + value);
}

// These lines must already be complete, with name, colon and value; they are added unchanged.
void CurlHttpRequest::AddHeader(const std::vector<std::string> &lines)
{
    m_vcRequestHeader.insert(m_vcRequestHeader.end(), lines.begin(), lines.end());
}

// ---------------------------------------------------------------------------
// Client

CurlHttpClient::CurlHttpClient()
{
    m_isInit = false;
    m_bStopThd = false;
    memset(m_szResponseMessage, 0, sizeof m_szResponseMessage);
    // The first count stands for the singleton itself and is given back by DestroyInstance.
    m_threadCount = 1;
}

CurlHttpClient *CurlHttpClient::GetInstance()
{
    // Fast path without the mutex. The acquire pairs with the release store below, so a thread
    // that sees the pointer also sees the finished object.
    CurlHttpClient *p = g_pCurlHttpClient.load(std::memory_order_acquire);
    if (p)
        return p;
    std::lock_guard<std::mutex> lock(g_mtxCurlHttpClient);
    // Checked again because another thread may have created the client while this one waited for
    // the mutex, which already provides the ordering here.
    p = g_pCurlHttpClient.load(std::memory_order_relaxed);
    if (!p) {
        p = new CurlHttpClient();
        g_pCurlHttpClient.store(p, std::memory_order_release);
    }
    return p;
}

// Does not wait for the threads: it tells them to stop and gives up its own count. A transfer
// already running goes on to its end, and a later GetInstance creates a new client.
void CurlHttpClient::DestroyInstance()
{
    CurlHttpClient *p = g_pCurlHttpClient.load(std::memory_order_acquire);
    if (!p)
        return;
    {
        std::lock_guard<std::mutex> lock(g_mtxCurlHttpClient);
        // Of several simultaneous callers only one gets the pointer, so the singleton's count is
        // given back once.
        p = g_pCurlHttpClient.exchange(nullptr);
    }
    if (!p)
        return;
    p->m_bStopThd = true;
    {
        // The flag was set without the lock. Taking it before the notify closes the gap between a
        // worker's test of the flag and its falling asleep, in which the wake-up would be lost.
        std::lock_guard<std::mutex> lock(p->m_mtxRequestQueue);
        p->m_vcRequestQueue.push_front(nullptr);
        p->m_condRequestQueue.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(p->m_mtxResponseQueue);
        p->m_vcResponseQueue.push_back(nullptr);
        p->m_condResponseQueue.notify_all();
    }
    p->DecreaseThreadCountAndMayDeleteThis();
}

void CurlHttpClient::InitThreadSemphore()
{
    // The exchange lets exactly one caller start the two workers, however many threads call Send
    // at once.
    if (m_isInit.exchange(true))
        return;
    // Counted in before they start, so that a tear-down right after cannot free the object
    // under a thread that has not run yet.
    IncreaseThreadCount();
    IncreaseThreadCount();
    std::thread(&CurlHttpClient::NetworkThread, this).detach();
    std::thread(&CurlHttpClient::DispatchResponseCallbacks, this).detach();
}

// True means only that the call was taken, not that the transfer worked; the outcome arrives
// through the callback. A null request just starts the workers.
bool CurlHttpClient::Send(std::shared_ptr<CurlHttpRequest> request)
{
    InitThreadSemphore();
    if (request) {
        std::lock_guard<std::mutex> lock(m_mtxRequestQueue);
        m_vcRequestQueue.push_back(std::move(request));
        m_condRequestQueue.notify_one();
    }
    return true;
}

// Does not wait behind queued requests, and its callback runs on the new thread, possibly at the
// same time as others.
void CurlHttpClient::SendImmediate(std::shared_ptr<CurlHttpRequest> request)
{
    if (!request)
        return;
    auto response = std::make_shared<CurlHttpResponse>(request);
    IncreaseThreadCount();
    std::thread(&CurlHttpClient::NetworkThreadAlone, this, request, response).detach();
}

// Drops what is waiting, not the transfer in progress, whose response is still queued afterwards.
// The two locks are held one after the other, never together.
void CurlHttpClient::ClearResponseAndRequestQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_mtxRequestQueue);
        m_vcRequestQueue.clear();
    }
    std::lock_guard<std::mutex> lock(m_mtxResponseQueue);
    m_vcResponseQueue.clear();
}

void CurlHttpClient::SetCookiesFileFullPath(const char *path)
{
    std::lock_guard<std::mutex> lock(m_mtxCookieFile);
    m_strCookieFile = path ? path : "";
}

// Returns a copy made under the lock, so a transfer can go on using its path while another thread
// sets a new one.
std::string CurlHttpClient::GetCookiesFileFullPath() const
{
    std::lock_guard<std::mutex> lock(m_mtxCookieFile);
    return m_strCookieFile;
}

void CurlHttpClient::SetSSLVerification(const char *caFile)
{
    std::lock_guard<std::mutex> lock(m_mtxSslCaFileMutex);
    m_strSslCaFilename = caFile ? caFile : "";
}

std::string CurlHttpClient::GetSSLVerification() const
{
    std::lock_guard<std::mutex> lock(m_mtxSslCaFileMutex);
    return m_strSslCaFilename;
}

void CurlHttpClient::SetProxy(const char *host, int port)
{
    m_proxytIpAndPort = std::string(host ? host : "") + ":" + std::to_string(port);
}

void CurlHttpClient::IncreaseThreadCount() { m_threadCount.fetch_add(1); }

void CurlHttpClient::DecreaseThreadCountAndMayDeleteThis()
{
    // fetch_sub returns the value before the subtraction, so 1 marks the last holder. With both
    // workers running the count is 3: DestroyInstance and each worker take one off, and whoever
    // comes last deletes. Callers must not touch the object afterwards.
    if (m_threadCount.fetch_sub(1) == 1)
        delete this;
}

void CurlHttpClient::NetworkThread()
{
    pthread_setname_np(pthread_self(), "curl-request");
    std::shared_ptr<CurlHttpRequest> request;
    while (nextEntry(m_vcRequestQueue, m_mtxRequestQueue, m_condRequestQueue, m_bStopThd, request)) {
        if (request && !m_bStopThd) {
            auto response = std::make_shared<CurlHttpResponse>(request);
            // This error buffer is a member and belongs to the network thread alone; immediate
            // threads bring their own.
            ProcessResponse(response.get(), m_szResponseMessage);
            AddTask(std::move(response));
        }
        // Without this the finished request, with its callback, would stay alive until the next
        // one arrives.
        request.reset();
    }
    DecreaseThreadCountAndMayDeleteThis();
}

void CurlHttpClient::NetworkThreadAlone(std::shared_ptr<CurlHttpRequest> request,
                                        std::shared_ptr<CurlHttpResponse> response)
{
    // SendImmediate counted this thread in before starting it.
    pthread_setname_np(pthread_self(), "curl-immediate");
    char errorBuffer[RESPONSE_BUFFER_SIZE];
    memset(errorBuffer, 0, sizeof errorBuffer);
    ProcessResponse(response.get(), errorBuffer);
    CurlHttpRequest::ResponseCallback callback = request->GetResponseCallback();
    if (callback)
        callback(this, response.get());
    // Gives up this thread's references while its count still keeps the client alive.
    response.reset();
    request.reset();
    DecreaseThreadCountAndMayDeleteThis();
}

void CurlHttpClient::AddTask(std::shared_ptr<CurlHttpResponse> response)
{
    std::lock_guard<std::mutex> lock(m_mtxResponseQueue);
    m_vcResponseQueue.push_back(std::move(response));
    m_condResponseQueue.notify_one();
}

// Runs the callbacks of queued requests one at a time, so a slow one delays the later callbacks
// but not the transfers.
void CurlHttpClient::DispatchResponseCallbacks()
{
    pthread_setname_np(pthread_self(), "curl-callback");
    std::shared_ptr<CurlHttpResponse> response;
    while (nextEntry(m_vcResponseQueue, m_mtxResponseQueue, m_condResponseQueue, m_bStopThd, response)) {
        if (response && !m_bStopThd) {
            std::shared_ptr<CurlHttpRequest> request = response->GetHttpRequest();
            CurlHttpRequest::ResponseCallback callback = request->GetResponseCallback();
            if (callback)
                callback(this, response.get());
        }
        // The callback received a plain pointer; this thread's hold on the response ends here, so
        // the pointer must not be kept.
        response.reset();
    }
    DecreaseThreadCountAndMayDeleteThis();
}

void CurlHttpClient::ProcessResponse(CurlHttpResponse *response, char *errorBuffer)
{
    std::shared_ptr<CurlHttpRequest> request = response->GetHttpRequest();
    long status = -1;
    int failed = 1;
    TransferGate gate;
    // libcurl writes the buffer only when something fails, so a message from the previous request
    // would otherwise be reported again.
    errorBuffer[0] = '\0';
    if (!gate.open) {
        snprintf(errorBuffer, RESPONSE_BUFFER_SIZE, "the program is ending");
    } else {
        switch (request->GetRequestType()) {
        case CurlHttpRequest::GET:
            failed = processGetTask(this, request.get(), writeData, response->GetResponseData(), &status,
                                    writeHeaderData, response->GetResponseHeader(), errorBuffer);
            break;
        case CurlHttpRequest::POST:
            failed = processPostTask(this, request.get(), writeData, response->GetResponseData(), &status,
                                     writeHeaderData, response->GetResponseHeader(), errorBuffer);
            break;
        case CurlHttpRequest::PUT:
            failed = processPutTask(this, request.get(), writeData, response->GetResponseData(), &status,
                                    writeHeaderData, response->GetResponseHeader(), errorBuffer);
            break;
        default: // only GET, POST and PUT are sent
            status = -1;
            break;
        }
    }
    // Stored for failures too: the HTTP code if an answer came, or -1 if there was none or the
    // gate was closed.
    response->SetResponseCode(status);
    if (!failed) {
        response->SetSucceed(true);
    } else {
        response->SetSucceed(false);
        response->SetErrorMessage(errorBuffer);
    }
}

} // namespace Velmo
