#pragma once
// The main window in the program folder of the update material tests, inside a virtual
// controller with the update server (updsrv, scripted over its control port 22180), the
// control-service simulator on the controller's addresses and PraxaServer: publishing
// material, building the window with or without its start-up downloads, connecting, the
// catalogue menu, the progress dialog, toasts and message boxes.
#include "UpgradeTestSupport.h"
#include "WindowTestSupport.h"
#include "ctrlsim_control.h"

#include <QAction>
#include <QByteArray>
#include <QMenu>
#include <QTemporaryDir>

#include <vector>

class ProgressDialog;

namespace UpgradeTest {

// Offered on a Tarn162 cabinet whatever its servo version.
extern const QString kFamily;
extern const QString kPackage;
extern const QString kRelease;
extern const char *const kUnpackHint;

QString serverRoot();
QString md5Of(const QByteArray &bytes);
// updateconfig.json naming the update script and the service package below material/.
QByteArray updateConfig(int scriptVersion, const QString &scriptMd5, int serviceVersion, const QString &serviceMd5);

} // namespace UpgradeTest

class MaterialWindow : public MainWindowFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    void publish(const QString &path, const QByteArray &bytes);
    QByteArray published(const QString &path);
    void fault(const QString &path, const QString &members);
    std::vector<ctrlsim::Request> requestsFor(const QString &path);
    // Attempts at path (requests within 100 ms of the one before are one) came at least count
    // times, each at least gapMs after the one before.
    void expectRetries(const QString &path, size_t count, int gapMs);

    // A window without the device search (the page is driven directly).
    void buildQuiet();
    // A window whose first turn starts the downloads (a low-resolution question answered).
    void buildAndDownload();
    // Goes on at the question of the first turn on a small screen: the downloads start.
    void answerLowResolution();
    void rebuild();
    // Connects the window (built with its device search) to the simulated controller on 192.168.5.1.
    void connectController();

    void facts(const QString &cabinet, const QString &controller, const QString &servo1, int axes = 6);
    void catalogue(const QByteArray &ini);

    QMenu *menu();
    QStringList titles();
    QAction *item(const QString &family, const QString &package);
    QStringList items(const QString &family);
    void choose(const QString &family, const QString &package);

    ProgressDialog *dialog();
    QString dialogTitle();
    // Imports the folder and confirms the progress dialog (from the event loop, as the import
    // waits for it) once its button shows. Returns the title it had then, empty when it never
    // showed (a refused or cancelled import); toastsAtConfirm gets the toasts shown at that moment.
    QString importFolder(const QString &folder, QStringList *toastsAtConfirm = nullptr);
    QStringList toasts();
    QString templateDir();
    // The texts of the message boxes now shown, without the line breaks of their wrapping.
    QStringList messages();

    ctrlsim::Control server{22180};
    ctrlsim::Control sim;
    QTemporaryDir work;
};
