// The servo template archive at program start, against the update server inside a virtual
// controller, with the retry interval the program has by default: an archive the server does
// not find yet is asked for again every 3000 ms, silently, until the folder holds its entries;
// a connection made before it arrives gets its servo table once it has.
#include "Define.h"
#include "MaterialWindow.h"
#include "ServoTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTableView>

using namespace UpgradeTest;

namespace {

using TemplateRefresh = MaterialWindow;

TEST_F(TemplateRefresh, AnArchiveNotFoundIsAskedForEvery3000Ms)
{
    WindowTest::writeConfig();  // no shortened intervals
    DeskTest::writeFile(templateDir() + "/HalmContinueParam.json", "{\"old\": 1}");
    DeskTest::writeFile(templateDir() + "/only-in-the-old-folder.csv", "old");
    ASSERT_TRUE(packContent(fixture("servoTemplate"), serverRoot() + kRelease + "ServoTemplateJointConfig.zip"));
    fault("ServoTemplateJointConfig.zip", R"("times": 2, "status": 404)");
    buildAndDownload();
    expectRetries("ServoTemplateJointConfig.zip", 3, 3000 * 95 / 100);
    ASSERT_TRUE(WindowTest::waitFor([&] { return snapshot(templateDir()) == snapshot(fixture("servoTemplate")); }, 10000));
    EXPECT_FALSE(QFileInfo::exists(templateDir() + "_back"));
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|');
}

} // namespace

namespace {

// A connection made while the archive is still on its way warns of no missing template: the
// servo table fills once the archive has arrived.
TEST_F(TemplateRefresh, AConnectionBeforeTheArchiveArrivesGetsItsTableThen)
{
    WindowTest::writeConfig({"[Upgrade]", "templateRetryMs=300", "stallTimeoutMs=60000"});
    for (const char *env : {"debugtmp", "releasetmp"})
        DeskTest::writeFile(QCoreApplication::applicationDirPath() + QStringLiteral("/config/%1/updatefirmware.lua").arg(env),
                            ServoTest::script());
    const QString tree = QDir::currentPath() + QStringLiteral("/arriving-templates");
    QDir(tree).removeRecursively();
    // The simulated control service reports servo version 5.1.0.
    DeskTest::writeFile(tree + QStringLiteral("/paramVersion/HalmTest/5.1.0/V1/servo_template.csv"),
                        ServoTest::tableFile(ServoTest::standardRows()));
    ASSERT_TRUE(packContent(tree, serverRoot() + kRelease + "ServoTemplateJointConfig.zip"));
    // Long enough for the connection to be made first, also on a busy machine.
    fault("ServoTemplateJointConfig.zip", R"("times": 1, "delayMs": 20000)");
    build();
    answerLowResolution();
    g_isRestartServer = false;  // no service starter program in the test folder
    connectController();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|');
    const QAbstractItemModel *table = w<QTableView>("tableServoParamView")->model();
    ASSERT_EQ(table->rowCount(), 0) << "the archive arrived before the connection was made";
    ASSERT_TRUE(WindowTest::waitFor([&] { return table->rowCount() == ServoTest::standardRows().size(); }, 60000))
        << "the table did not fill once the archive arrived: " << table->rowCount() << " rows";
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|');
    QDir(tree).removeRecursively();
}

} // namespace
