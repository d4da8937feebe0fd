// The main window's power-off save point: the export of the controller's saved joint positions
// into a JSON file stamped with the arm's serial number, and the import of such a file, which
// must belong to this arm when the update script asks for the serial-number check.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "ControllerIdle.h"
#include "ControllerWriteGuard.h"
#include "DeskLog.h"
#include "PowerOffPointParamsWidget.h"
#include "SystemFileTools.h"
#include "VelmoProtocol.h"
#include "WidgetSystemToolTip.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The popup's codes of the save-point flows.
enum SavePointStatus {
    // Importing and Exporting go to showSystemToolTip, which opens the popup; the other codes
    // replace them there through setRepairStatus when the flow ends. The popup takes the
    // system-tool page's codes too (1, 2, 3, 4, 21, 22, 25, 33, 52 and -1), so a new value here
    // must not collide with those.
    Importing = 31,
    Exporting = 32,
    Imported = 23,
    Exported = 24,
    FileUnreadable = 41,
    FileEmpty = 42,
    FileNotObject = 43,
    FileWithoutSerial = 44,
    ArmWithoutSerial = 45,
    SerialMismatch = 46,
    ImportRefused = 47,
    NoAnswer = 48,
    AnswerNotObject = 49,
    FileNotCreated = 50,
    FileNotWritten = 51,
};

// A script that gives no answer counts as no check; only an explicit true turns it on.
bool serialCheckOn()
{
    const COptional<bool> need = CLuaApi::getInstance()->isNeedCheckSNCode();
    return need && need.value();
}

} // namespace

// Each click creates its own dialog, so this connection belongs to that dialog alone and repeated
// clicks do not stack up calls.
void MainWidget2::slot_btnPowerOffPointParamsExport()
{
    connect(openSavePointDialog(PowerOffPointParamsWidget::ExportMode), &PowerOffPointParamsWidget::signalPowerOffPointParamsExport,
            this, &MainWidget2::exportSavePoint);
}

void MainWidget2::slot_btnPowerOffPointParamsImport()
{
    connect(openSavePointDialog(PowerOffPointParamsWidget::ImportMode), &PowerOffPointParamsWidget::signalPowerOffPointParamsImport,
            this, &MainWidget2::importSavePoint);
}

// Returns while the dialog is still open, because show() does not block. That is what lets the
// callers connect to its signal afterwards.
PowerOffPointParamsWidget *MainWidget2::openSavePointDialog(int mode)
{
    auto *dialog = new PowerOffPointParamsWidget(PowerOffPointParamsWidget::Mode(mode), this);
    dialog->setGeometry(rect());
    dialog->raise();
    dialog->show();
    return dialog;
}

// Must run as the dialog's slot: the consent to replace a file is read from sender(). Called
// directly, it finds no dialog and treats an existing file as one to keep.
void MainWidget2::exportSavePoint(const QString &dir, const QString &fileName)
{
    showSystemToolTip(Exporting);
    const auto status = [this](int code, const QString &cause = QString()) { systemToolTip()->setRepairStatus(code, cause); };
    const QByteArray reply = m_httpProtocol->getFileSavePos(g_strCurrentIP);
    if (reply.isEmpty()) {
        status(NoAnswer);
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    if (!doc.isObject()) {
        LOG_WARN() << "PowerOffPointParams export savepos json invalid:" << reply;
        status(AnswerNotObject);
        return;
    }
    // Without the check an empty serial is accepted and the file carries an empty sn.data, which
    // the import reads as a file without a serial.
    const QString serial = m_httpProtocol->getSettingsProductInfoHardwareInfo(g_strCurrentIP).RealArmSNCode;
    if (serial.isEmpty() && serialCheckOn()) {
        LOG_WARN() << "PowerOffPointParams export RealArmSNCode is empty";
        status(ArmWithoutSerial);
        return;
    }
    QJsonObject data = doc.object();
    // An "sn" already in the reply is replaced. With serial "A1", {"p":1} becomes
    // {"p":1,"sn":{"data":"A1"}}, and importSavePoint looks in the same place.
    data.insert(QStringLiteral("sn"), QJsonObject{{QStringLiteral("data"), serial}});
    const QByteArray bytes = QJsonDocument(data).toJson(QJsonDocument::Indented);

    // Written beside the target and named only when complete: no half-written file remains. A
    // file of the name is replaced only when the dialog that asked for the export had the user's
    // consent for it.
    const QString path = PowerOffPointParamsWidget::exportFile(dir, fileName);
    // The consent covers one exact path: if the dialog's replaceable file differs from the path
    // built here, nothing is overwritten.
    const auto *dialog = qobject_cast<const PowerOffPointParamsWidget *>(sender());
    const bool replace = dialog && dialog->replaceableFile() == path;
    const QFileInfo target(path);
    // The temporary file sits in the target's folder because a rename does not work across file
    // systems. It removes itself when it goes out of scope, so the early returns below need no
    // clean-up.
    QTemporaryFile file(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        LOG_WARN() << "PowerOffPointParams export open file failed:" << path << file.errorString();
        status(FileNotCreated, file.errorString());
        return;
    }
    // The write may only fill the buffer; the flush brings out an error such as a full disk before
    // the file gets its name.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        LOG_WARN() << "PowerOffPointParams export write failed:" << path << file.errorString();
        status(FileNotWritten, file.errorString());
        return;
    }
    file.close();
    // A temporary file is created for its owner only; this gives the export ordinary read access
    // for others.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    bool existed = false;
    if (replace ? std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0
                : !SystemFileTools::nameNew(file.fileName(), path, existed)) {
        // Only nameNew sets existed. After a failed rename it is still false, so the cause comes
        // from errno.
        const QString cause = existed
            ? QCoreApplication::translate("SystemFileTools", "%1 已存在，未被替换").arg(QDir::toNativeSeparators(path))
            : QString::fromLocal8Bit(std::strerror(errno));
        LOG_WARN() << "PowerOffPointParams export not named:" << path << cause;
        status(FileNotCreated, cause);
        return;
    }
    status(Exported);
}

// The checks run from the file to the arm to the write guard, and the file is posted only after
// all of them passed. A bad file therefore ends the import before any request goes out.
void MainWidget2::importSavePoint(const QString &filePath)
{
    showSystemToolTip(Importing);
    const auto status = [this](int code, const QString &cause = QString()) { systemToolTip()->setRepairStatus(code, cause); };
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_WARN() << "PowerOffPointParams import open file failed:" << filePath << file.errorString();
        status(FileUnreadable, file.errorString());
        return;
    }
    QByteArray bytes = file.readAll();
    file.close();
    // Text ends at the first NUL byte: "{}" followed by two NULs is read as "{}", and a file that
    // starts with NUL ends as FileEmpty.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const QString text = QString::fromUtf8(bytes);
    if (text.trimmed().isEmpty()) {
        LOG_WARN() << "PowerOffPointParams import file is empty:" << filePath;
        status(FileEmpty);
        return;
    }
    // Parsing only validates. What is posted later is the text itself, so the parse uses the same
    // decoded text and not the raw bytes.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) {
        LOG_WARN() << "PowerOffPointParams import json invalid:" << filePath;
        status(FileNotObject);
        return;
    }
    // A missing "sn", an "sn" that is no object and a "data" that is no string all end as an empty
    // serial.
    const QJsonValue fileSerialValue = doc.object().value(QStringLiteral("sn")).toObject().value(QStringLiteral("data"));
    const QString fileSerial = fileSerialValue.isString() ? fileSerialValue.toString() : QString();
    const bool check = serialCheckOn();
    if (check && fileSerial.isEmpty()) {
        LOG_WARN() << "PowerOffPointParams import sn.data is empty:" << filePath;
        status(FileWithoutSerial);
        return;
    }
    const QString armSerial = m_httpProtocol->getSettingsProductInfoHardwareInfo(g_strCurrentIP).RealArmSNCode;
    if (check && armSerial.isEmpty()) {
        LOG_WARN() << "PowerOffPointParams import RealArmSNCode is empty";
        status(ArmWithoutSerial);
        return;
    }
    // With the check on, both serials are known to be filled here and must be equal. With it off,
    // "A1" against "B2" is still refused, but a serial missing on either side lets the import go
    // on.
    if ((check || (!fileSerial.isEmpty() && !armSerial.isEmpty())) && fileSerial != armSerial) {
        LOG_WARN() << "PowerOffPointParams import sn mismatch, file sn:" << fileSerial << " current sn:" << armSerial;
        status(SerialMismatch);
        return;
    }
    // Asked right before the post, so that the answer fits the controller's state at that time.
    // The text goes into the popup that is already open.
    const QString refusal = m_writeGuard->refusal(ControllerIdle::Action::Write);
    if (!refusal.isEmpty()) {
        status(ImportRefused, refusal);
        return;
    }
    QString failure;
    const QString result = m_httpProtocol->postFileSavePos(g_strCurrentIP, text, &failure);
    if (result == QLatin1String("success"))
        status(Imported);
    else
        status(ImportRefused, systemToolCause(failure));
}
