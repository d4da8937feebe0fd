/*
 * Reads a file on the controller through a plink command and shows its text. The constructor
 * starts readXml, the output gathers in the static m_strXmlVersion, and the end of the command
 * strips the marker, shows the text and keeps it in m_strXmlVersionOld for the next viewer.
 */
#include "FormLookXmlVersion.h"
#include "ui_FormLookXmlVersion.h"

#include "Define.h"
#include "Overlay.h"
#include "PlinkCmd.h"

#include <QCoreApplication>
#include <QResizeEvent>

QString FormLookXmlVersion::m_strXmlVersion;
QString FormLookXmlVersion::m_strXmlVersionOld;
// plink's greeting when a server asks to press Return before the session.
const char FormLookXmlVersion::kMarker[] = "Access granted. Press Return to begin session. ";

FormLookXmlVersion::FormLookXmlVersion(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_FormLookXmlVersion)
{
    ui->setupUi(this);
    Overlay::applyOverlayLook(this);
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    Overlay::setKeys(this, {ui->btnClose}, {ui->btnClose});
    readXml();
}

FormLookXmlVersion::~FormLookXmlVersion() { delete ui; }

void FormLookXmlVersion::readXml()
{
    ui->textBrowser->setPlainText(m_strXmlVersionOld);
    m_strXmlVersion.clear();
    // The viewer is the runner's parent and the context of both connections, so neither callback
    // can run once the viewer is destroyed.
    auto *runner = new PlinkCmd(this);
    runner->m_strIp = g_strCurrentIP;
    runner->m_strPlink = PlinkCmd::findPlink(QCoreApplication::applicationDirPath());
    connect(runner, &PlinkCmd::signalRead, this, [](const QString &text) { m_strXmlVersion += text; });
    connect(runner, &PlinkCmd::signalFinishedCmd, this, [this](bool) {
        // Removed only at the end of the command, since the marker may arrive split over two
        // chunks.
        m_strXmlVersion.remove(QLatin1String(kMarker));
        ui->textBrowser->clear();
        ui->textBrowser->setPlainText(m_strXmlVersion);
        m_strXmlVersionOld = m_strXmlVersion;
    });
    runner->execCmd(QStringLiteral("cat /velmo/userdata/SlaveLog"));
}

void FormLookXmlVersion::resizeEvent(QResizeEvent *event)
{
    UIBaseWidget::resizeEvent(event);
    ui->widget->setFixedSize(2 * event->size().width() / 3, 2 * event->size().height() / 3);
}
