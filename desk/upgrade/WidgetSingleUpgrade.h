#pragma once
// The dialog in which the user chooses the image files of a single firmware or XML upgrade of
// one component: from a package of the version menu (the update script or the cabinet's picker
// fills the file labels) or from the disk (up to six import rows). "升级" emits the chosen files
// and closes. Created once by the main window, kept for its lifetime; closing only hides it.
#include "UIBaseWidget.h"

#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class Ui_WidgetSingleUpgrade;

class WidgetSingleUpgrade : public UIBaseWidget {
    Q_OBJECT

public:
    explicit WidgetSingleUpgrade(QWidget *parent);
    ~WidgetSingleUpgrade() override;

    // The component key the dialog works for.
    void setSingleUpgradeFwOrXML(QString fwOrXML);
    // Rebuilds the version menu from the catalogue copy and the packages present on the PC.
    void searchMenuItems();
    // Shown, then in select mode.
    void show();

    // 0: select mode, any other value: import mode; clears every choice and lays the rows out.
    void setUpgradeStatus(int status);
    // Sizes the card to the rows shown.
    void adjustWidgetSize();

    // The pickers of the cabinets; they write the chosen names into the file labels.
    void showTarn262(QList<QFileInfo> const &fileInfoList, QString upgradeFW, bool isXML, QString fileParentDir);
    void showTarn162(QList<QFileInfo> const &fileInfoList, QString upgradeFW, bool isXML);
    void showTarnBox(QList<QFileInfo> const &fileInfoList, QString upgradeFW, bool isXML);
    void showJet6(QList<QFileInfo> const &fileInfoList, QString upgradeFW, bool isXML);

    // Tests answer the next file dialog with this path instead (empty: cancelled).
    static void setNextFile(const QString &path);
    // What the user calls the component of a key ("J3伺服固件", "末端IO XML").
    static QString componentText(const QString &key);

public slots:
    void slot_menuClicked(QAction *action);
    void slot_clickSelectFile(QLineEdit *p);

    // Says why nothing can be upgraded: a message over the main window of dialog (a child of the
    // dialog's overlay would take its dimming style sheet).
    static void warn(QWidget *dialog, const QString &text);

signals:
    void signal_upgradeSingleFwOrXML(QStringList allUpdateFilePath, QStringList allUpdateFile);

protected:
    bool event(QEvent *event) override;

private:
    void confirm();
    void cancel();
    void clearLabels();
    // The name into the first or the second label (shown), logged with its path.
    void take(int label, const QString &name);
    void takePicked(const QString &first, const QString &second);

    bool isEnglish = false;
    Ui_WidgetSingleUpgrade *ui;
    QPoint move_point;
    bool mouse_press = false;
    QMenu *m_singleMenu = nullptr;
    QString m_singleUpgradeFwOrXML;
    QString m_singleUpgradeFileDir;
    QVector<QLabel *> m_allLabel;
    QVector<QPair<QLineEdit *, QPushButton *>> m_allLine;
    bool m_built = false;
};

// Gives pMenu the fixed width iWidth, and so every submenu below it.
void setAllSubMenuFixWidth(QMenu *pMenu, int iWidth);
