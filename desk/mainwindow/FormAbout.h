#pragma once
// The About page below the main window's title bar: versions of the tool, the maintenance
// service, the cloud configuration and the manual; the tool log export; links to the
// privacy policy and the About card; the switch between the release and debug environments.
#include "UIBaseWidget.h"

class Ui_FormAbout;
class Ui_FormAboutDialog;

class FormAbout : public UIBaseWidget {
    Q_OBJECT

public:
    explicit FormAbout(QWidget *parent);
    ~FormAbout() override;

    // Raises the page, reads the versions again and shows it.
    void show();
    void initUI();
    // The privacy policy page (https, host from the settings).
    static QUrl privacyPolicyUrl();

signals:
    void emitLogExport();

public slots:
    void slotClickLogExport();
    void slotClickLicense();
    void slotAboutClicked();
    // Switches between the release and the debug environment (into the debug one only behind
    // the challenge lock, as it opens the locked tools) and offers the restart that applies it.
    void slotSwitchEnvironment();

protected:
    bool event(QEvent *event) override;

private:
    void switchEnvironment(bool toDebug);

    Ui_FormAbout *ui;
    // The environment the program runs in: a switch takes effect at the next start.
    bool m_debugEnvInEffect;
};

// The About card: a modal overlay over the whole main window with the application name,
// version, the maker's data and the Qt notice. Deletes itself when closed.
class FormAboutDialog : public UIBaseWidget {
    Q_OBJECT

public:
    explicit FormAboutDialog(QWidget *parent);
    ~FormAboutDialog() override;

    static QString contentText();

private:
    Ui_FormAboutDialog *ui;
};
