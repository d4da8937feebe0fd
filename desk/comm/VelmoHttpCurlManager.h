#pragma once
// Blocking JSON GET and POST over the threaded HTTP client: the calling thread (the GUI
// thread) keeps handling its events in a local event loop until the reply is back. The
// result is the body of a 2xx reply, or empty bytes when anything went wrong.
#include <QByteArray>
#include <QString>

class VelmoHttpCurlManager {
public:
    VelmoHttpCurlManager() = default;

    // timeout in milliseconds; the whole transfer may take (timeout + 1000) / 1000 seconds.
    QByteArray httpManagerGet(QString httpGet, int timeout);
    QByteArray httpManagerPost(QString httpPost, QString postData, int timeout);
    // The same POST; status receives the reply's HTTP status (0 when none came) and errorBody
    // the body of a reply whose status is outside 2xx.
    QByteArray httpManagerPost(QString httpPost, QString postData, int timeout, int *status, QByteArray *errorBody);
};
