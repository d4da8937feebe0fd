// The servo template archive at program start, against the update server inside a virtual
// controller, with the retry interval the program has by default: an archive the server does
// not find yet is asked for again every 3000 ms, silently, until the folder holds its entries.
#include "Define.h"
#include "MaterialWindow.h"

#include <QFileInfo>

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
