// MD5 of memory and files, against the RFC 1321 suite and the system's md5sum.
#include "CMd5.h"
#include "DeskTestSupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DeskTest;

TEST(Md5, Rfc1321Suite)
{
    const std::pair<std::string, const char *> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // One object hashes all the inputs in turn, so nothing of an earlier input may remain in it.
    CMd5 md5;
    for (const auto &c : suite)
        EXPECT_EQ(md5.GetMd5(c.first), c.second) << c.first;
    // An embedded NUL is part of the input.
    EXPECT_EQ(md5.GetMd5(std::string("a\0b", 3)), "70350f6027bce3713f6b76473084309b");

    unsigned char out[32];
    // The fill value marks bytes that were not written. It differs from the digest bytes next to
    // each boundary.
    std::fill(std::begin(out), std::end(out), 0xEE);
    md5.GetMd5(reinterpret_cast<const unsigned char *>("abc"), 3, out, 8);
    EXPECT_EQ(out[0], 0x90);
    EXPECT_EQ(out[7], 0xb0);
    EXPECT_EQ(out[8], 0xEE); // only 8 bytes written
    md5.GetMd5(reinterpret_cast<const unsigned char *>("abc"), 3, out, 32);
    EXPECT_EQ(out[15], 0x72);
    EXPECT_EQ(out[16], 0xEE); // never more than 16
}

// The sizes lie around MD5's 64-byte block and around 102400 bytes and its double, plus an empty
// file. File and memory must both agree with md5sum.
TEST(Md5, FilesAgainstMd5sum)
{
    QTemporaryDir dir;
    QByteArray data(300000, '\0');
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator rng(1321);
    for (char &c : data)
        c = static_cast<char>(rng.bounded(256));
    CMd5 md5;
    for (int size : {0, 1, 63, 64, 102399, 102400, 102401, 204801, 300000}) {
        const QString file = dir.filePath(QStringLiteral("f%1").arg(size));
        writeFile(file, data.left(size));
        QProcess p;
        p.start("md5sum", {file});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString expected = QString::fromLatin1(p.readAllStandardOutput()).section(' ', 0, 0);
        // If md5sum printed nothing, the expected text would be empty, just what GetFileMd5
        // returns for an unreadable file, and the two would wrongly agree.
        ASSERT_EQ(expected.size(), 32);
        EXPECT_EQ(md5.GetFileMd5(file), expected) << size;
        EXPECT_EQ(QString::fromStdString(md5.GetMd5(data.left(size).toStdString())), expected) << size;
    }
}

// A failure gives an empty string, which cannot be confused with an empty file: that one has a
// digest, d41d8cd9 and so on.
TEST(Md5, FilesThatCannotBeRead)
{
    QTemporaryDir dir;
    CMd5 md5;
    EXPECT_TRUE(md5.GetFileMd5(dir.filePath("missing")).isEmpty());
    EXPECT_TRUE(md5.GetFileMd5(dir.path()).isEmpty());
    // Opens, but every read fails.
    EXPECT_TRUE(md5.GetFileMd5("/proc/self/mem").isEmpty());
}
