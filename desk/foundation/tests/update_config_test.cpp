// updateconfig.json reading and writing.
#include "DeskTestSupport.h"
#include "UpdateConfigObject.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DeskTest;

namespace {

void expectBean(const UpdateConfigBean &b, int version, const char *md5, const char *url, const char *what)
{
    EXPECT_EQ(b.version, version) << what;
    EXPECT_EQ(b.filemd5, QString::fromLatin1(md5)) << what;
    EXPECT_EQ(b.url, QString::fromLatin1(url)) << what;
}

} // namespace

TEST(UpdateConfig, WritesSortedIndentedAndReadsBack)
{
    UpdateConfigObject empty;
    EXPECT_EQ(empty.toJson(), QStringLiteral("{\n"
                                             "    \"startServer\": {\n"
                                             "        \"filemd5\": \"\",\n"
                                             "        \"url\": \"\",\n"
                                             "        \"version\": 0\n"
                                             "    },\n"
                                             "    \"updatefirmware\": {\n"
                                             "        \"filemd5\": \"\",\n"
                                             "        \"url\": \"\",\n"
                                             "        \"version\": 0\n"
                                             "    }\n"
                                             "}\n"));
    UpdateConfigObject cfg;
    cfg.updatefirmware = {12, "0123456789abcdef0123456789abcdef", "http://127.0.0.1:1/a.lua"};
    cfg.startServer = {3, "fedcba9876543210fedcba9876543210", "http://127.0.0.1:1/startServer.zip"};
    UpdateConfigObject back;
    back.fromJson(cfg.toJson());
    expectBean(back.updatefirmware, 12, "0123456789abcdef0123456789abcdef", "http://127.0.0.1:1/a.lua", "script");
    expectBean(back.startServer, 3, "fedcba9876543210fedcba9876543210", "http://127.0.0.1:1/startServer.zip", "service");
}

TEST(UpdateConfig, ReadingTolerantOfBadMembers)
{
    struct Case {
        const char *text;
        int fwVersion;
        const char *fwMd5;
        int ssVersion;
    } cases[] = {
        {R"({"updatefirmware": {"version": 4, "filemd5": "ab", "url": "u"}})", 4, "ab", 0},
        {R"({"updatefirmware": {"version": "3", "filemd5": 5}, "startServer": {"version": 2.5}})", 0, "", 0},
        {R"({"updatefirmware": {"version": 3.0}, "startServer": {"version": 7}})", 3, "", 7},
        {R"({"updatefirmware": [1, 2], "startServer": "x"})", 0, "", 0},
        {R"([{"updatefirmware": {"version": 4}}])", 0, "", 0},
        {"not json", 0, "", 0},
    };
    for (const Case &c : cases) {
        UpdateConfigObject cfg;
        cfg.updatefirmware = {99, "old", "old"};
        cfg.startServer = {99, "old", "old"};
        cfg.fromJson(QString::fromUtf8(c.text));
        EXPECT_EQ(cfg.updatefirmware.version, c.fwVersion) << c.text;
        EXPECT_EQ(cfg.updatefirmware.filemd5, QString::fromLatin1(c.fwMd5)) << c.text;
        EXPECT_EQ(cfg.startServer.version, c.ssVersion) << c.text;
        EXPECT_TRUE(cfg.startServer.url.isEmpty()) << c.text;
    }
}

TEST(UpdateConfig, FileReading)
{
    QTemporaryDir dir;
    // A file that cannot be opened leaves the record as it was.
    UpdateConfigObject cfg;
    cfg.startServer.version = 5;
    cfg.fromJsonFile(dir.filePath("missing.json"));
    EXPECT_EQ(cfg.startServer.version, 5);
    EXPECT_EQ(UpdateConfigObject(dir.filePath("missing.json")).updatefirmware.version, 0);

    // Bytes after a NUL are ignored.
    const QString good = dir.filePath("good.json");
    writeFile(good, QByteArray(R"({"startServer": {"version": 8, "filemd5": "m", "url": "u"}})") + '\0' + "garbage");
    expectBean(UpdateConfigObject(good).startServer, 8, "m", "u", "nul after the object");

    // A NUL that cuts the object short leaves invalid JSON: both items empty.
    const QString cut = dir.filePath("cut.json");
    writeFile(cut, QByteArray(R"({"startServer": {"version": 8,)") + '\0' + R"( "url": "u"}})");
    UpdateConfigObject fromCut;
    fromCut.startServer.version = 1;
    fromCut.fromJsonFile(cut);
    expectBean(fromCut.startServer, 0, "", "", "cut");
    expectBean(fromCut.updatefirmware, 0, "", "", "cut");
}
