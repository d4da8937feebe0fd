#pragma once
// PraxaDesk's main window: a frameless top-level window that owns the objects talking to
// the controller and the update server.
#include <QString>
#include <QWidget>

class VelmoProtocol;
class ZipDiyManager;

class MainWidget2 : public QWidget {
    Q_OBJECT

public:
    explicit MainWidget2(QWidget *parent = nullptr);
    ~MainWidget2() override;

    // The one protocol client of the program (null until the controller client is built in).
    VelmoProtocol *GetVelmoProtocol();

    // Loads the alarm table of the downloaded service package into CommonData.
    void readToolParamsToErrorCodes();

public slots:
    void slot_closeWindow();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void firstEventLoopTurn();

    VelmoProtocol *m_httpProtocol = nullptr;
    ZipDiyManager *m_zipDiyManager = nullptr;
    QString m_zipLogExportPassword;
    QString m_upgradeVersion;
    QString m_upgradeParentVersion;
};
