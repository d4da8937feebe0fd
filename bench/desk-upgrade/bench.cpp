// Package download and unpacking as PraxaDesk does it (DownloadTool, then ZLibWrap and 7-Zip
// into a staging folder swapped into place) against curl and two `7z x` passes, alternately,
// three rounds. Round 1 is the process's first download, as a user's one download after start:
// it is held to the target on its own as well as the median of all rounds. Run from a program
// folder with libZLibWrap.so beside it, inside a virtual controller whose update server holds
// the package (bench/desk-upgrade/run.sh).
//   bench_desk_upgrade FAMILY PACKAGE EXPECTED_BYTES
#include "Define.h"
#include "DownloadTool.h"
#include "FolderWalk.h"
#include "MaterialUnpack.h"
#include "PackageStore.h"
#include "ZipDiyManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

qint64 treeBytes(const QString &dir)
{
    qint64 total = 0;
    for (const QFileInfo &fi : FolderWalk::breadthFirst(FolderWalk::listing(dir), dir))
        if (fi.isFile())
            total += fi.size();
    return total;
}

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Seconds of the whole and of its download.
struct Timing {
    double total = -1;
    double download = 0;
};

// curl, then two 7-Zip passes into two folders; total -1 on a failure.
Timing baseline(const QString &url, const QString &work, qint64 expected)
{
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    Timing timing;
    QElapsedTimer t;
    t.start();
    bool ok = run(QStringLiteral("curl"), {QStringLiteral("-sf"), QStringLiteral("-o"), work + "/p.zip", url});
    timing.download = t.nsecsElapsed() / 1e9;
    for (const char *pass : {"/one", "/two"})
        ok = ok && run(QStringLiteral("7z"), {QStringLiteral("x"), work + "/p.zip", QStringLiteral("-o") + work + pass,
                                             QStringLiteral("-p"), QStringLiteral("-y")});
    const double seconds = t.nsecsElapsed() / 1e9;
    ok = ok && treeBytes(work + "/one") == expected && treeBytes(work + "/two") == expected;
    QDir(work).removeRecursively();
    timing.total = ok ? seconds : -1;
    return timing;
}

// The desk's way; total -1 on a failure.
Timing desk(const QString &family, const QString &package, qint64 expected)
{
    PackageStore::removeTree(PackageStore::packageDir(family, package));
    ZipDiyManager zip;
    DownloadTool tool;
    QEventLoop loop;
    bool downloaded = false;
    QObject::connect(&tool, &DownloadTool::sigDownloadFinished, &loop, [&](bool ok) {
        downloaded = ok;
        loop.quit();
    });
    QElapsedTimer t;
    t.start();
    tool.startDownload(PackageStore::archiveUrl(family, package), PackageStore::familyDir(family));
    loop.exec();
    Timing timing;
    timing.download = t.nsecsElapsed() / 1e9;
    const bool ok = downloaded && MaterialUnpack::unpackPackage(zip, family, package) == MaterialUnpack::Outcome::Unpacked;
    const double seconds = t.nsecsElapsed() / 1e9;
    timing.total = ok && treeBytes(PackageStore::packageDir(family, package)) == expected ? seconds : -1;
    return timing;
}

} // namespace

int main(int argc, char **argv)
{
    DownloadTool::settleProcessMemory(); // as PraxaDesk's start-up does
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_desk_upgrade FAMILY PACKAGE EXPECTED_BYTES\n");
        return 2;
    }
    const QString family = QString::fromLocal8Bit(argv[1]);
    const QString package = QString::fromLocal8Bit(argv[2]);
    const qint64 expected = QByteArray(argv[3]).toLongLong();
    g_strHttpVelmoPrefix = g_strHttpVelmoPrefixRealse;
    const QString url = PackageStore::archiveUrl(family, package);
    const QString work = QCoreApplication::applicationDirPath() + QStringLiteral("/baseline");

    std::vector<double> ratios;
    for (int round = 1; round <= 3; ++round) {
        const Timing base = baseline(url, work, expected);
        const Timing ours = desk(family, package, expected);
        if (base.total < 0 || ours.total < 0) {
            std::printf("round %d: %s failed\n", round, base.total < 0 ? "curl + 2 x 7z" : "PraxaDesk");
            return 1;
        }
        ratios.push_back(ours.total / base.total);
        std::printf("round %d: PraxaDesk %.2f s (download %.2f, unpack %.2f), curl + 2 x 7z %.2f s (curl %.2f, 7z %.2f), "
                    "ratio %.2f\n",
                    round, ours.total, ours.download, ours.total - ours.download, base.total, base.download,
                    base.total - base.download, ours.total / base.total);
        std::fflush(stdout);
    }
    const double target = 1.2;
    const double first = ratios.front();
    const bool firstMet = first <= target;
    std::printf("first round (the process's first download) ratio %.2f (target at most %.2f): %s\n", first, target,
                firstMet ? "met" : "MISSED");
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[1];
    const bool medianMet = median <= target;
    std::printf("median ratio %.2f (target at most %.2f): %s\n", median, target, medianMet ? "met" : "MISSED");
    return firstMet && medianMet ? 0 : 1;
}
