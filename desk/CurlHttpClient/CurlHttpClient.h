/*
 * Declares the request a caller fills in, the response its callback receives, and the singleton
 * client that turns one into the other. A request goes in by shared pointer and the response keeps
 * that pointer, so the request lives at least as long as the response made for it. The callback
 * travels inside the request; it gets plain pointers, so it has to copy what it wants to keep.
 * Each queue has a mutex and a condition variable of its own, and so the sending side and the
 * callback side can be locked apart.
 */
#pragma once
// PraxaDesk's HTTP client over libcurl: one process-wide object with a request queue served by
// one request thread (one transfer at a time, in the order sent) and a response queue served
// by one dispatch thread that calls each request's callback.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Velmo {

class CurlHttpClient;
class CurlHttpResponse;

class CurlHttpRequest {
public:
    enum Type : int32_t { GET = 0, POST = 1, PUT = 2, UNKNOWN = 3 };
    using ResponseCallback = std::function<void(CurlHttpClient *, CurlHttpResponse *)>;

    void SetRequestType(Type type) { m_requestType = type; }
    Type GetRequestType() const { return m_requestType; }
    void SetUrl(const std::string &url) { m_strUrl = url; }
    // The pointer leads into the request's own string: it is valid until the next SetUrl or the
    // end of the request.
    const char *GetUrl() const { return m_strUrl.c_str(); }
    void SetConnectTimeout(int seconds) { m_iConnectTimeoutSeconds = seconds; }
    int GetConnectTimeout() const { return m_iConnectTimeoutSeconds; }
    void SetReadTimeout(int seconds) { m_iReadTimeoutSeconds = seconds; }
    int GetReadTimeout() const { return m_iReadTimeoutSeconds; }

    void SetRequestData(const char *data, unsigned size);
    // Never null: an empty text when there is no body.
    const char *GetRequestData() const;
    unsigned GetRequestDataSize() const { return static_cast<unsigned>(m_vcRequestData.size()); }

    void AddHeader(const std::string &name, const std::string &value);
    // Takes whole lines, such as "X-One:1". One named header and two such lines make three entries
    // in GetHeaders.
    void AddHeader(const std::vector<std::string> &lines);
    // Returns a copy, so changing the result leaves the request as it was.
    std::vector<std::string> GetHeaders() const { return m_vcRequestHeader; }
    void ClearHeaders() { m_vcRequestHeader.clear(); }

    void SetTagId(int64_t tag) { m_iTag = tag; }
    int64_t GetTagId() const { return m_iTag; }
    // A plain pointer that this class never frees: its owner must keep the target alive for as
    // long as a callback may read it.
    void SetUserData(void *data) { m_pUserData = data; }
    void *GetUserData() const { return m_pUserData; }

    void SetResponseCallback(ResponseCallback callback) { m_OnResponseCallback = std::move(callback); }
    ResponseCallback GetResponseCallback() const { return m_OnResponseCallback; }

private:
    // The type has to be set before sending: a request left UNKNOWN is expected to fail with
    // status -1 without reaching the peer.
    Type m_requestType = UNKNOWN;
    std::string m_strUrl;
    int m_iConnectTimeoutSeconds = 30;
    int m_iReadTimeoutSeconds = 60;
    std::vector<char> m_vcRequestData;
    std::vector<std::string> m_vcRequestHeader;
    int64_t m_iTag = 0;
    void *m_pUserData = nullptr;
    ResponseCallback m_OnResponseCallback;
};

class CurlHttpResponse {
public:
    explicit CurlHttpResponse(std::shared_ptr<CurlHttpRequest> request) : m_pHttpRequest(std::move(request)) {}

    std::shared_ptr<CurlHttpRequest> GetHttpRequest() const { return m_pHttpRequest; }
    bool IsSucceed() const { return m_bSucceed; }
    void SetSucceed(bool succeed) { m_bSucceed = succeed; }
    // Points to the response's own buffer, which can be filled in place; it is never null and ends
    // with the response.
    std::vector<char> *GetResponseData() { return &m_vcResponseData; }
    std::vector<char> *GetResponseHeader() { return &vc_vcResponseHeader; }
    void SetResponseData(const std::vector<char> &data) { m_vcResponseData = data; }
    void SetResponseHeader(const std::vector<char> &data) { vc_vcResponseHeader = data; }
    int32_t GetResponseCode() const { return m_iResponseCode; }
    // libcurl gives the status as a long. Besides HTTP codes this holds -1 for a transfer that
    // failed, as the tests expect.
    void SetResponseCode(long code) { m_iResponseCode = static_cast<int32_t>(code); }
    const char *GetErrorMessage() const { return m_strErrMsg.c_str(); }
    void SetErrorMessage(const std::string &text) { m_strErrMsg = text; }

private:
    std::shared_ptr<CurlHttpRequest> m_pHttpRequest;
    bool m_bSucceed = false;
    std::vector<char> m_vcResponseData;
    std::vector<char> vc_vcResponseHeader;
    int32_t m_iResponseCode = 0;
    std::string m_strErrMsg;
};

class CurlHttpClient {
public:
    static constexpr int RESPONSE_BUFFER_SIZE = 512;

    // Creates no thread by itself; the first Send does. After DestroyInstance a pointer fetched
    // earlier must not be used, and the next call here gives a working client again.
    static CurlHttpClient *GetInstance();
    static void DestroyInstance();

    // A null request is accepted and answered with true, but nothing is sent for it.
    bool Send(std::shared_ptr<CurlHttpRequest> request);
    void SendImmediate(std::shared_ptr<CurlHttpRequest> request);
    void ClearResponseAndRequestQueue();

    void SetCookiesFileFullPath(const char *path);
    std::string GetCookiesFileFullPath() const;
    void SetSSLVerification(const char *caFile);
    std::string GetSSLVerification() const;
    void SetProxy(const char *host, int port);
    std::string getProxy() const { return m_proxytIpAndPort; }

    CurlHttpClient(const CurlHttpClient &) = delete;
    CurlHttpClient &operator=(const CurlHttpClient &) = delete;

private:
    CurlHttpClient();
    // Private, so that code outside the class can neither delete the client nor place one on the
    // stack.
    ~CurlHttpClient() = default;

    void InitThreadSemphore();
    void NetworkThread();
    void NetworkThreadAlone(std::shared_ptr<CurlHttpRequest> request, std::shared_ptr<CurlHttpResponse> response);
    void AddTask(std::shared_ptr<CurlHttpResponse> response);
    void DispatchResponseCallbacks();
    void ProcessResponse(CurlHttpResponse *response, char *errorBuffer);
    void IncreaseThreadCount();
    void DecreaseThreadCountAndMayDeleteThis();

    std::atomic<bool> m_isInit{false};
    std::atomic<int> m_threadCount{0};
    std::atomic<bool> m_bStopThd{false};
    std::list<std::shared_ptr<CurlHttpRequest>> m_vcRequestQueue;
    std::mutex m_mtxRequestQueue;
    std::condition_variable m_condRequestQueue;
    std::list<std::shared_ptr<CurlHttpResponse>> m_vcResponseQueue;
    std::mutex m_mtxResponseQueue;
    std::condition_variable m_condResponseQueue;
    std::string m_strSslCaFilename;
    // Mutable, so that the const getter can lock it too.
    mutable std::mutex m_mtxSslCaFileMutex;
    std::string m_proxytIpAndPort;
    std::string m_strCookieFile;
    mutable std::mutex m_mtxCookieFile;
    char m_szResponseMessage[RESPONSE_BUFFER_SIZE];
};

} // namespace Velmo
