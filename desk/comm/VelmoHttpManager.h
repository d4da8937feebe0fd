#pragma once
// Blocking JSON GET and POST over Qt's network access, the alternative to VelmoHttpCurlManager:
// the calling thread keeps handling its events in a local event loop until the reply has
// finished or the time-out has aborted it. The result is the reply's body, or empty bytes on
// any network error (an HTTP status outside 2xx counts as one) or time-out.
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>

class VelmoHttpManager : public QNetworkAccessManager {
    Q_OBJECT

public:
    explicit VelmoHttpManager(QObject *parent = nullptr);

    // timeout in milliseconds: the reply is aborted when it has not finished by then.
    QByteArray httpManagerGet(QString httpGet, int timeout);
    QByteArray httpManagerPost(QString httpPost, QString postData, int timeout);

signals:
    void signal_httpGetReply(QString, QString);
    void signal_httpPostReply(QString);

private:
    enum class Method { Get, Post };
    QByteArray call(Method method, const QString &url, const QString &postData, int timeout);

    int m_count = 0; // requests under way
    int m_id = 0;    // number of the last request
};
