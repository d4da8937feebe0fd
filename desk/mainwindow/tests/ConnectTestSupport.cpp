/*
 * Sets the main window against a controller made of real processes on this machine and changes
 * that controller during a test. Shell commands put its addresses on the loopback interface or
 * take them off, end the service and restart sshd. This state outlives a test, so SetUp itself
 * restores the addresses, drops stored host keys and ends the service.
 */
#include "ConnectTestSupport.h"

#include "DeskTestSupport.h"
#include "HostKeys.h"
#include "ManualIpWidget.h"
#include "vc_testsupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>

namespace {

std::string scratch(const std::string &name) { return std::string(qgetenv("VC_SCRATCH").constData()) + "/" + name; }

} // namespace

void ConnectFixture::SetUp()
{
    // Must come first: it removes the update script, which is written further down.
    MainWindowFixture::SetUp();
    // The service package of the build, in this program's folder as the update material lays it out.
    const QString target = QCoreApplication::applicationDirPath() + QStringLiteral("/tool/releasetmp");
    if (!QFileInfo::exists(target + QStringLiteral("/startServer/startToolServer.exe"))) {
        QDir().mkpath(target);
        // The target folder exists by now, so cp puts startServer inside it. A failed copy ends
        // SetUp, and gtest skips the test body but still runs TearDown.
        ASSERT_EQ(vc::run({"cp", "-a", PRAXA_SERVICE_PACKAGE "/releasetmp/startServer", target.toStdString()}).status, 0);
    }
    // The update material of a field installation: the update script names the arm's servo
    // template folder, where the template of the simulated controller's servo firmware lies.
    WindowTest::writeScript("function getServoParamTemplateArmTypeFile() return 'Halm5' end\n");
    DeskTest::writeFile(templateFile(),
                        "Version = 100121,,,,,,,,,,,,\r\n"
                        "Check,Group,Level,Index,Value,Min,Max,Unit,Default,Name,MapIndex,Bits,ReadOnly\r\n"
                        "TRUE,P0,0,H00.00,1,0,65535,u,1,Motor,0x2001,0,FALSE\r\n");
    QFile::remove(QSsh::HostKeys::defaultFile());
    QSsh::HostKeys::setAccepted(QString());
    sim.reset();
    plugIn();
    stopService();
}

void ConnectFixture::TearDown()
{
    MainWindowFixture::TearDown();
    plugIn();
    WindowTest::removeScript();
    QDir(getServoParamTemplateDir() + QStringLiteral("paramVersion")).removeRecursively();
}

QString ConnectFixture::templateFile()
{
    return getServoParamTemplateDir() + QStringLiteral("paramVersion/Halm5/5.1.0/V1/template.csv");
}

void ConnectFixture::clickConnect() { btn("btnConnect")->click(); }

void ConnectFixture::searchOnce() { window->slot_searchDevice(); }

bool ConnectFixture::buildAndConnect()
{
    build();
    searchOnce();
    // click() works on a hidden button too, so without this check the connect sequence would run
    // with no controller found.
    if (btn("btnConnect")->isHidden())
        return false;
    clickConnect();
    return connectState() == 2;
}

bool ConnectFixture::serviceRuns()
{
    // A refused request, or one cut off after 2 seconds, yields no toolVersion and counts as not
    // running.
    return vc::run({"curl", "-s", "-m", "2", "http://192.168.5.1:22002/protocol/version"}).output.find("toolVersion")
        != std::string::npos;
}

void ConnectFixture::stopService()
{
    vc::run({"pkill", "-x", "PraxaServer"});
    // pkill only sends the signal, so this waits until pgrep finds no such process, which is at
    // once when none ran.
    vc::waitUntil([] { return vc::run({"pgrep", "-x", "PraxaServer"}).status != 0; });
}

void ConnectFixture::unplug()
{
    for (const char *a : {"192.168.5.1/32", "192.168.200.1/32"})
        vc::run({"ip", "addr", "del", a, "dev", "lo"});
}

void ConnectFixture::plugIn()
{
    // replace also accepts an address that is already there, so SetUp can call this in either
    // state.
    for (const char *a : {"192.168.5.1/32", "192.168.200.1/32"})
        vc::run({"ip", "addr", "replace", a, "dev", "lo"});
}

void ConnectFixture::newHostKey()
{
    const std::string dir = scratch("sshd");
    // The old files go first because ssh-keygen asks before overwriting a key, and sshd restarts
    // because it loads its host key at start. From "256 SHA256:abc vcontroller (ED25519)" read
    // keeps the second field, SHA256:abc.
    const vc::RunResult r = vc::shell("set -e; source \"$VC_HOME/lib/common.sh\"; d=\"" + dir +
                                      "\"; vc_stop sshd; rm -f \"$d/host_key\" \"$d/host_key.pub\";"
                                      " ssh-keygen -q -t ed25519 -N '' -C vcontroller -f \"$d/host_key\";"
                                      " ssh-keygen -l -E sha256 -f \"$d/host_key.pub\" | { read -r _ fp _ && echo \"$fp\"; }"
                                      " >\"$d/host_key.sha256\";"
                                      " vc_spawn sshd /usr/sbin/sshd -D -e -f \"$d/sshd_config\";"
                                      " vc_wait_until 10000 vc_listening 22");
    // ASSERT leaves only this function; the calling test goes on unless it checks
    // HasFatalFailure().
    ASSERT_EQ(r.status, 0) << r.output;
}

void ConnectFixture::stopSshd()
{
    const vc::RunResult r = vc::shell("source \"$VC_HOME/lib/common.sh\"; vc_stop sshd");
    ASSERT_EQ(r.status, 0) << r.output;
}

void ConnectFixture::startSshd()
{
    const vc::RunResult r = vc::shell("set -e; source \"$VC_HOME/lib/common.sh\"; d=\"" + scratch("sshd") +
                                      "\"; vc_listening 22 || vc_spawn sshd /usr/sbin/sshd -D -e -f \"$d/sshd_config\";"
                                      " vc_wait_until 10000 vc_listening 22");
    ASSERT_EQ(r.status, 0) << r.output;
}

int ConnectFixture::acceptedLogins()
{
    const std::string log = vc::readFile(scratch("proc/sshd/out.log"));
    int n = 0;
    // Counts over the whole log as it stands, so a test compares the counts before and after its
    // step.
    for (size_t at = log.find("Accepted password"); at != std::string::npos; at = log.find("Accepted password", at + 1))
        ++n;
    return n;
}

QString ConnectFixture::hostKeyFingerprint()
{
    return QString::fromStdString(vc::readFile(scratch("sshd/host_key.sha256"))).trimmed();
}

QString ConnectFixture::boxText() { return w<QComboBox>("boxDevice")->currentText(); }
