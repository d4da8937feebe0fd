/*
 * Gives each test a temporary working folder with its own settings and a reset simulator, and
 * builds the JSON text that makes the simulator answer with a chosen reply.
 */
#include "CommTestSupport.h"

#include "CommSettings.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

void CommTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_oldDir = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    DeskTest::writeFile(m_dir.path() + QStringLiteral("/config/config.ini"),
                        "[Network]\ninternetProbeUrl=http://localhost:22000/probe\n");
    CommSettings::internetProbeUrl();
    sim.reset();
}

// Leaves the temporary folder before the fixture's destruction removes it.
void CommTest::TearDown() { QDir::setCurrent(m_oldDir); }

std::string replyFault(const std::string &path, const std::string &body, int status, int times)
{
    const QJsonObject fault{{QStringLiteral("path"), QString::fromStdString(path)},
                            {QStringLiteral("body"), QString::fromStdString(body)},
                            {QStringLiteral("status"), status},
                            {QStringLiteral("times"), times}};
    return QJsonDocument(fault).toJson(QJsonDocument::Compact).toStdString();
}
