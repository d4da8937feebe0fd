#pragma once
// The dialogs of the backup page: they ask for a folder or an archive and hand the choice on by
// signal. Each is a dimmed overlay over the main window that deletes itself when closed.
#include "UIBaseWidget.h"

#include <QStringList>

#include <functional>

class DlgMsgBox;
class Ui_FileBackupWidget;
class Ui_FileRecoveryWidget;
class Ui_Widget2FileRecoveryTip;

// The question before a file tool would replace the file of its name in the chosen folder, over
// the tool's dialog: the title says what is there, the text names it; "替换" calls replace,
// "保留" only closes the question (the dialog stays open, nothing is written).
DlgMsgBox *askReplace(QWidget *over, const QString &objectName, const QString &title, const QString &text,
                      const std::function<void()> &replace);

// Asks for the target folder of a backup and shows the backup's name, made once from the
// connected controller's facts and today's date. An archive of that name in the folder is
// replaced only when the user says so: a question names it first, and keeping it leaves the
// dialog open with nothing written.
class FileBackupWidget : public UIBaseWidget {
    Q_OBJECT

public:
    explicit FileBackupWidget(QWidget *parent);
    ~FileBackupWidget() override;

signals:
    // replaceExisting: the user agreed to replace the archive of that name in the folder.
    void signalFileBackupStart(QString lineSelectedBackupDir, QString backupFileName, bool replaceExisting);

private:
    void selectDir();
    void start();

    Ui_FileBackupWidget *ui;
};

// Asks for the backup archive to put back on the controller.
class FileRecoveryWidget : public UIBaseWidget {
    Q_OBJECT

public:
    explicit FileRecoveryWidget(QWidget *parent);
    ~FileRecoveryWidget() override;

signals:
    void signalFileRecoveryStart(QString strSelectedBackupFileName);

private:
    Ui_FileRecoveryWidget *ui;
};

// The recovery's confirmation, which turns into its failure view when the archive does not fit.
class Widget2FileRecoveryTip : public UIBaseWidget {
    Q_OBJECT

public:
    explicit Widget2FileRecoveryTip(QWidget *parent);
    ~Widget2FileRecoveryTip() override;

    // With isFinish false: the failure view saying that msg is not the same.
    void setWidgetStatus(bool isFinish, QString msg);

signals:
    void signalsFileRecoveryStart();

private:
    Ui_Widget2FileRecoveryTip *ui;
};
