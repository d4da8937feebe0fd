/*
 * Pairs the simulated robots with the texts their upgrades end with, and prepares a run: the
 * package and its catalogue on disk, the controller's state and the arm the restarted service
 * detects. The package has to be offered before the window is built, which is when the catalogue
 * is read.
 */
#include "OneKeyModels.h"

#include "DeskTestSupport.h"
#include "PackageStore.h"
#include "vc_testsupport.h"

#include <QDir>

#include <algorithm>

namespace OneKeyTest {

Model tarn262(const std::string &topology, int axes)
{
    return {material::tarn262(topology, axes), "升级完成会断电，请按柜子船型开关重启一次。"};
}

Model tarn162() { return {material::tarn162(), "升级完成，请按柜子后面的船型开关重启。", "升级内核成功"}; }

Model tarnBox()
{
    return {material::tarnBox(), "请点击 好的 按钮之后,重启或开启小型柜子的开关,待设备重新出现在设备列表中后点击 连接。", "升级内核成功"};
}

Model orvikJet6() { return {material::orvikJet6(), "升级完成，请按柜子后面的船型开关重启。"}; }

QString controllerState(const material::Robot &r) { return QString::fromStdString(r.controllerProfile()); }

void offerPackage(const material::Package &p)
{
    const QString dir = PackageStore::packageDir(QString::fromStdString(p.family), QString::fromStdString(p.name));
    // A file left from an earlier package of the same name would otherwise be among the new ones.
    QDir(dir).removeRecursively();
    ASSERT_TRUE(material::writePackage(p, dir.toStdString())) << dir.toStdString();
    DeskTest::writeFile(PackageStore::catalogueCopy(), ("[" + p.family + "]\n" + p.name + "=1\n").c_str());
}

Package menuEntry(const material::Package &p)
{
    Package entry;
    entry.family = QString::fromStdString(p.family);
    entry.name = QString::fromStdString(p.name);
    return entry;
}

QStringList fileNames(const material::Package &p)
{
    QStringList names;
    for (const material::Entry &e : p.files)
        names << QString::fromStdString(e.path);
    return names;
}

std::vector<std::pair<int, QString>> sortedArrivals()
{
    std::vector<std::pair<int, QString>> out = arrivals();
    // Pairs compare by slave first and then by name, so the order in which the transfers ended
    // does not matter to a comparison.
    std::sort(out.begin(), out.end());
    return out;
}

void restartService(const std::string &arm, double scale)
{
    // Written before the restart, as the service detects the arm from it. A scale of 0.1 reaches
    // the service as 0.100000.
    vc::writeFile("/velmo/userdata/project/properties/controllerType.json", R"({"name": ")" + arm + "\"}");
    // Scale 1 keeps the engine's waits as on a controller; the service still waits for the simulated
    // segment as on a busy machine, as in scripts/run.sh.
    const std::string env = "env PRAXA_TEST_WAIT_SCALE=" + std::to_string(scale);
    ASSERT_EQ(vc::shell(env + " vc-ctl restart server").status, 0);
}

} // namespace OneKeyTest
