/*
 * Converts the update configuration between JSON text and its two sections. Parsing replaces every
 * field of a section, and values that are missing or of the wrong type become 0 or an empty
 * string, so nothing of an earlier parse remains.
 */
#include "UpdateConfigObject.h"

#include <QFile>
#include <QJsonDocument>

#include <cmath>
#include <climits>

namespace {

QJsonObject parseObject(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

QString indented(const QJsonObject &obj) { return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented)); }

} // namespace

QJsonObject UpdateConfigBean::toJsonObject() const
{
    return {{QStringLiteral("version"), version}, {QStringLiteral("filemd5"), filemd5}, {QStringLiteral("url"), url}};
}

QString UpdateConfigBean::toJson() const { return indented(toJsonObject()); }

void UpdateConfigBean::fromJson(const QString &text)
{
    const QJsonObject obj = parseObject(text);
    const QJsonValue v = obj.value(QLatin1String("version"));
    const double d = v.toDouble();
    // Only whole numbers in the range of int are taken: 3.0 gives 3, while 3.5 or the text "3"
    // gives 0. The range test must come before the cast, which is undefined for larger values.
    version = (v.isDouble() && std::floor(d) == d && d >= INT_MIN && d <= INT_MAX) ? static_cast<int>(d) : 0;
    const QJsonValue md5 = obj.value(QLatin1String("filemd5"));
    filemd5 = md5.isString() ? md5.toString() : QString();
    const QJsonValue address = obj.value(QLatin1String("url"));
    url = address.isString() ? address.toString() : QString();
}

UpdateConfigObject::UpdateConfigObject(QString path) { fromJsonFile(path); }

QString UpdateConfigObject::toJson() const
{
    return indented({{QStringLiteral("updatefirmware"), updatefirmware.toJsonObject()},
                     {QStringLiteral("startServer"), startServer.toJsonObject()}});
}

void UpdateConfigObject::fromJson(const QString &text)
{
    const QJsonObject obj = parseObject(text);
    // The bean parses text, so the section is written out again first. A missing section becomes
    // an empty object and resets the bean.
    updatefirmware.fromJson(indented(obj.value(QLatin1String("updatefirmware")).toObject()));
    startServer.fromJson(indented(obj.value(QLatin1String("startServer")).toObject()));
}

void UpdateConfigObject::fromJsonFile(const QString &path)
{
    QFile file(path);
    // The fields keep their values when the file cannot be opened.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    fromJson(QString::fromUtf8(bytes));
}
