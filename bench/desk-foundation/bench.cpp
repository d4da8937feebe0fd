// PraxaDesk foundation benchmark, run on demand:
//  - MD5 of a 256 MiB file against md5sum (target: at least 0.9 of md5sum's speed)
//  - packing a 100 MiB folder of mixed files with a password against zip -P (target: at most 1.2 x)
//  - the logger taking 1,000,000 lines from 8 threads (lines per second, producers' worst wait;
//    every line must reach the file)
// Usage: bench_desk_foundation [WORK_FOLDER]. Exit status 1 when a target is missed or a result
// is wrong (digests that differ, an archive zip cannot test, lines missing from the log).
#include "CLogger.h"
#include "CMd5.h"
#include "ZipDiyManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The vector comes by value, so sorting leaves the caller's order alone. It must hold at least one
// value; three timings give index 1, the middle one, and an even count gives the upper of the two
// middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs f exactly once and returns wall-clock seconds; f hands its results back through captured
// references.
template <typename F>
double seconds(F f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e9;
}

void writeRandom(const QString &path, qint64 size, QRandomGenerator &rng)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // One 1 MiB buffer is refilled for each write, so memory use stays flat however large the file
    // is.
    QByteArray chunk(1 << 20, '\0');
    for (qint64 done = 0; done < size; done += chunk.size()) {
        // fillRange counts 32-bit words, not bytes: 1,048,576 / 4 = 262,144 words fill the chunk.
        rng.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        // The last write is cut to what remains, so the file ends at exactly size bytes even when
        // size is no multiple of the chunk.
        f.write(chunk.constData(), std::min<qint64>(chunk.size(), size - done));
    }
}

void writeLogLike(const QString &path, qint64 size, QRandomGenerator &rng)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    qint64 done = 0;
    // Only whole lines are written, so the file may pass size by less than one line.
    while (done < size) {
        const QByteArray line = QStringLiteral("2026-10-15 17:36:%1.%2,DEBUG(upgrade.cpp,%3,poll):slave %4 status %5 code 0x%6\n")
                                    .arg(rng.bounded(60), 2, 10, QLatin1Char('0'))
                                    .arg(rng.bounded(1000), 3, 10, QLatin1Char('0'))
                                    .arg(rng.bounded(2000))
                                    .arg(rng.bounded(14))
                                    .arg(rng.bounded(3))
                                    .arg(rng.bounded(0x7010), 4, 16, QLatin1Char('0'))
                                    .toLatin1();
        f.write(line);
        done += line.size();
    }
}

bool benchMd5(const QString &work)
{
    const QString file = work + "/md5-256MiB.bin";
    // The fixed seed gives the same bytes on every run, which keeps runs comparable.
    QRandomGenerator rng(1);
    writeRandom(file, 256ll << 20, rng);
    std::vector<double> ours, theirs;
    QString a, b;
    for (int i = 0; i < 3; ++i) {
        ours.push_back(seconds([&]() { a = CMd5().GetFileMd5(file); }));
        theirs.push_back(seconds([&]() {
            QProcess p;
            p.start("md5sum", {file});
            // -1 lifts QProcess's default 30-second limit, so a slow disk cannot cut the
            // measurement short.
            p.waitForFinished(-1);
            // md5sum prints the digest, then the file name; the text before the first space is the
            // digest.
            b = QString::fromLatin1(p.readAllStandardOutput()).section(' ', 0, 0);
        }));
    }
    // A speed ratio, hence their time over ours: 0.50 s against md5sum's 0.45 s gives 0.90, which
    // just passes.
    const double ratio = median(theirs) / median(ours);
    std::printf("md5 256 MiB: ours %.3f s, md5sum %.3f s, speed ratio %.2f (target >= 0.90) %s, digests %s\n",
                median(ours), median(theirs), ratio, ratio >= 0.9 ? "PASS" : "MISS", a == b ? "equal" : "DIFFER");
    QFile::remove(file);
    // The length check matters when both sides fail: two empty strings would compare equal.
    return ratio >= 0.9 && a == b && a.size() == 32;
}

bool benchZip(const QString &work)
{
    const QString src = work + "/mixed";
    QRandomGenerator rng(2);
    QDir().mkpath(src + "/logs");
    QDir().mkpath(src + "/bin/nested");
    for (int i = 0; i < 200; ++i)
        writeLogLike(QStringLiteral("%1/logs/%2-dbg.log").arg(src).arg(i), 250 * 1024, rng); // ~50 MiB text
    for (int i = 0; i < 20; ++i)
        writeRandom(QStringLiteral("%1/bin/nested/fw%2.bin").arg(src).arg(i), 2 << 20, rng); // 40 MiB random
    for (int i = 0; i < 10; ++i) {                                                           // 10 MiB sparse-ish
        QFile f(QStringLiteral("%1/bin/table%2.dat").arg(src).arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(1 << 20, '\x11'));
    }
    std::vector<double> ours, theirs;
    for (int i = 0; i < 3; ++i) {
        // Both archives go before each round; zip would otherwise update the existing one, which
        // is different work from creating it.
        QFile::remove(work + "/ours.zip");
        QFile::remove(work + "/zip.zip");
        ours.push_back(seconds([&]() { ZipDiyManager().zipDiyCompress(src, work + "/ours.zip", "quill586"); }));
        theirs.push_back(seconds([&]() {
            QProcess p;
            // Running inside work lets zip take the relative name "mixed", so its entries carry no
            // temporary path.
            p.setWorkingDirectory(work);
            p.start("zip", {"-q", "-r", "-P", "quill586", "zip.zip", "mixed"});
            p.waitForFinished(-1);
        }));
    }
    // A time ratio, ours over theirs, so lower is better, the reverse of the MD5 ratio.
    const double ratio = median(ours) / median(theirs);
    std::printf("zip 100 MiB with password: ours %.3f s (%lld bytes), zip -P %.3f s (%lld bytes), time ratio %.2f "
                "(target <= 1.20) %s\n",
                median(ours), QFileInfo(work + "/ours.zip").size(), median(theirs), QFileInfo(work + "/zip.zip").size(),
                ratio, ratio <= 1.2 ? "PASS" : "MISS");
    // The archive must open with the password, every entry intact.
    QProcess test;
    // -t checks each entry's CRC without extracting anything. The archive tested is the one left
    // by the third round.
    test.start("unzip", {"-t", "-qq", "-P", "quill586", work + "/ours.zip"});
    const bool intact = test.waitForFinished(-1) && test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0;
    std::printf("zip archive test with unzip: %s\n", intact ? "PASS" : "FAIL");
    QDir(src).removeRecursively();
    return ratio <= 1.2 && intact;
}

bool benchLogger(const QString &work)
{
    CLogger logger(work + "/logs");
    logger.startLogServer();
    logger.setLogOnFile(true);
    const int threads = 8, perThread = 125000;
    // Sized in full beforehand: each producer writes only its own inner vector, so no lock or
    // reallocation disturbs the timed loop.
    std::vector<std::vector<long long>> waits(threads, std::vector<long long>(perThread));
    QElapsedTimer total;
    total.start();
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t)
        producers.emplace_back([&waits, t]() {
            for (int i = 0; i < perThread; ++i) {
                const auto start = std::chrono::steady_clock::now();
                // The temporary QDebug sends its message when destroyed at the end of this
                // statement, so the clock read below covers the delivery. The function name
                // "producer" and the leading "thread " are what the count of lines on disk
                // searches for.
                QMessageLogger("bench.cpp", __LINE__, "producer").debug().noquote().nospace() << "thread " << t << " line " << i;
                waits[t][i] = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
            }
        });
    for (auto &p : producers)
        p.join();
    // Taken before waitWritten, this covers the producers alone; written also includes the
    // backlog, and the lines-per-second figure uses that longer time.
    const double producing = total.nsecsElapsed() / 1e9;
    const bool flushed = logger.waitWritten(600000);
    const double written = total.nsecsElapsed() / 1e9;
    logger.stopLogServer();
    qint64 lines = 0;
    // Sums over every file in the folder, so the count holds however many files the log is spread
    // across.
    for (const QFileInfo &log : QDir(work + "/logs").entryInfoList(QDir::Files)) {
        QFile f(log.filePath());
        f.open(QIODevice::ReadOnly);
        lines += f.readAll().count("producer):thread ");
    }
    std::vector<long long> all;
    for (const auto &w : waits)
        all.insert(all.end(), w.begin(), w.end());
    std::sort(all.begin(), all.end());
    // Picks the sorted wait at the rank rounded down and turns nanoseconds into microseconds: for
    // a million waits, q = 0.99 reads index 989,999.
    auto at = [&all](double q) { return all[static_cast<size_t>(q * (all.size() - 1))] / 1e3; };
    std::printf("logger 1,000,000 lines from 8 threads: queued in %.3f s, on disk after %.3f s, %.0f lines/s; "
                "producer wait per line: median %.1f us, p99 %.1f us, p99.9 %.1f us, worst %.1f us\n",
                producing, written, threads * perThread / written, at(0.5), at(0.99), at(0.999), all.back() / 1e3);
    std::printf("logger lines on disk: %lld of %d %s\n", lines, threads * perThread,
                flushed && lines == threads * perThread ? "PASS" : "FAIL");
    // The count must match exactly, so duplicated lines fail the run just as lost ones do.
    return flushed && lines == threads * perThread;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {}); // quiet packing
    // QTemporaryDir replaces XXXXXX with random characters and deletes the folder when main
    // returns, including the archives and logs still in it.
    QTemporaryDir tmp(argc > 1 ? QString::fromLocal8Bit(argv[1]) + "/bench-XXXXXX" : QDir::tempPath() + "/praxa-bench-XXXXXX");
    if (!tmp.isValid())
        return 1;
    bool ok = benchMd5(tmp.path());
    // The call stands before && ok so that it runs even after an earlier miss; the other way
    // round, short-circuiting would skip it.
    ok = benchZip(tmp.path()) && ok;
    ok = benchLogger(tmp.path()) && ok;
    std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED OR WRONG RESULT");
    return ok ? 0 : 1;
}
