#pragma once
// updateconfig.json: the current version, MD5 and address of the update script
// ("updatefirmware") and of the service package ("startServer").
#include <QJsonObject>
#include <QString>

struct UpdateConfigBean {
    int version = 0;
    QString filemd5;
    QString url;

    QJsonObject toJsonObject() const;
    QString toJson() const;
    // Overwrites all three fields; a member that is missing or of the wrong type gives 0 or empty.
    void fromJson(const QString &text);
};

class UpdateConfigObject {
public:
    UpdateConfigObject() = default;
    explicit UpdateConfigObject(QString path);

    QString toJson() const;
    void fromJson(const QString &text);
    // A file that cannot be opened leaves the record as it was.
    void fromJsonFile(const QString &path);

    UpdateConfigBean updatefirmware;
    UpdateConfigBean startServer;
};
