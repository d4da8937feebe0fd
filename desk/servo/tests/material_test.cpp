// The servo parameters of the robot the run command brings up (Tarn162 with a Halm5 arm), with
// the update material it gets (tools/updmaterial): the update script, the servo templates and
// the upgrade package. The page shows and judges each parameter's limits in the units of its
// value, and the package overwrite leaves the parameters the material's list keeps.
#include "FormServoParamButton.h"
#include "ServoDialogs.h"
#include "ServoTestSupport.h"
#include "material.h"

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QStandardItemModel>

using namespace ServoTest;

namespace {

class ServoMaterial : public PackageWindow {
protected:
    void SetUp() override
    {
        PackageWindow::SetUp();
        sim.reset();
        sim.setState(robot.controllerProfile());
        std::string lua;
        ASSERT_TRUE(material::readFile(UPDATE_SCRIPT, &lua)) << UPDATE_SCRIPT;
        updateScript = QByteArray::fromStdString(lua);
        for (const material::Entry &e : material::servoTemplates({robot}))
            DeskTest::writeFile(getServoParamTemplateDir() + QString::fromStdString(e.path), QByteArray::fromStdString(e.bytes));
        const material::Package &p = robot.package;
        ASSERT_TRUE(material::writePackage(p, packageDir().toStdString()));
        DeskTest::writeFile(QCoreApplication::applicationDirPath() + QStringLiteral("/upgradeFiles/allVersion.ini.cfg"),
                            QByteArray::fromStdString("[" + p.family + "]\n" + p.name + "=1\n"));
    }
    void TearDown() override
    {
        PackageWindow::TearDown();
        QDir(packageDir()).removeRecursively();
        QDir(getServoParamTemplateDir() + QStringLiteral("ServoJointConfig")).removeRecursively();
    }
    QString packageDir() const
    {
        return QCoreApplication::applicationDirPath()
               + QString::fromStdString("/upgradeFiles/" + robot.package.family + "/" + robot.package.name + "/");
    }
    int rowOfIndex(const QString &index)
    {
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->index(r, colParaIndex).data().toString() == index)
                return r;
        return -1;
    }

    const material::Robot robot = material::tarn162();
};

TEST_F(ServoMaterial, LimitsAreInTheUnitsOfTheValue)
{
    ASSERT_TRUE(connectWindow());
    openServoPage();
    // H0A.04 has one decimal: its register's 0..65535 is 0..6553.5 as shown.
    const int row = rowOfIndex(QStringLiteral("H0A.04"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(model()->index(row, colMinValue).data().toString(), QStringLiteral("0"));
    EXPECT_EQ(model()->index(row, colMaxValue).data().toString(), QStringLiteral("6553.5"));
    sim.clearRequests();
    setValue(row, 65535.0);
    pressRowButton(row, "btnWrite");
    QCoreApplication::processEvents();
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("ParaIndex:H0A.04配置参数超过限制!")});
    EXPECT_EQ(requests("POST", "/settings/modifyServoParams").size(), 0u);

    setValue(row, 6553.5);
    pressRowButton(row, "btnWrite");
    ASSERT_TRUE(WindowTest::waitFor([this] { return visibleBubble() != nullptr; }, 10000));
    EXPECT_EQ(takeMessages(), QStringList());
    EXPECT_EQ(stored(QStringLiteral("J1"), QStringLiteral("addr200a05")), 65535.0);
}

TEST_F(ServoMaterial, OverwriteKeepsTheListedParameters)
{
    // The site set J1's torque limit to 30; the drives' speed gain differs from the package.
    sim.setState(R"({"servo": {"params": {"J1": {"addr200105": 30}}}})");
    ASSERT_TRUE(connectWindow());
    choosePackage(QString::fromStdString(robot.package.family), QString::fromStdString(robot.package.name));
    ASSERT_EQ(cardState(), QStringLiteral("需要升级")) << cardInfo();
    sim.clearRequests();
    w<FormServoParamButton>("btnUpgradeWidgetServoParamAllWrite")
        ->findChild<QPushButton *>(QStringLiteral("btnUpdateServoParam"))
        ->click();
    auto *confirm = window->findChild<FormServoUpdateComfirm *>();
    ASSERT_NE(confirm, nullptr) << takeMessages().join('|');
    confirm->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    EXPECT_EQ(takeMessages(), QStringList());
    EXPECT_EQ(cardState(), QStringLiteral("无需要升级"));

    QStringList written;
    for (const auto &post : requests("POST", "/settings/modifyServoParams"))
        written += entryKeys(post);
    EXPECT_EQ(written.size(), 6 * 3) << written.join(' ');
    EXPECT_FALSE(written.contains(QStringLiteral("addr200105"))) << "the torque limit is kept";
    EXPECT_EQ(stored(QStringLiteral("J1"), QStringLiteral("addr200105")), 30.0);
    for (int j = 1; j <= 6; ++j) {
        const QString joint = QStringLiteral("J%1").arg(j);
        EXPECT_EQ(stored(joint, QStringLiteral("addr200101")), 1.0) << joint;    // H01.00
        EXPECT_EQ(stored(joint, QStringLiteral("addr200a05")), 135.0) << joint;  // H0A.04 13.5, one decimal
    }

    // The kept value is no key parameter: a new check finds nothing to upgrade.
    w<FormServoParamButton>("btnUpgradeWidgetServoParamAllWrite")
        ->findChild<QPushButton *>(QStringLiteral("btnCheckServoParam"))
        ->click();
    EXPECT_EQ(cardState(), QStringLiteral("无需要升级")) << cardInfo();
}

} // namespace
