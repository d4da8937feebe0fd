#pragma once
// Overlay dialogs of the servo parameter operations. Each covers its parent (the main
// window), dims it around a centred card and deletes itself when closed.
//   FormServoUpdateComfirm      asks before package values are written to the arm.
//   FormServoWriteProgress      progress of that write in percent, then success or failure.
//   Widget2ServoParamsProgress  busy view of a page read or write, then its outcome.
#include "UIBaseWidget.h"

#include <QStringList>

class QLabel;
class QMovie;
class QTextEdit;
class QWidget;
class Ui_FormServoUpdateComfirm;
class Ui_FormServoWriteProgress;
class Ui_Widget2ServoParamsProgress;

class FormServoUpdateComfirm : public UIBaseWidget {
    Q_OBJECT

public:
    explicit FormServoUpdateComfirm(QWidget *parent);
    ~FormServoUpdateComfirm() override;

    void setText(QString str);

signals:
    // OK was pressed; the dialog stays until the receiver closes it.
    void signalOk();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Ui_FormServoUpdateComfirm *ui;
};

class FormServoWriteProgress : public UIBaseWidget {
    Q_OBJECT

public:
    explicit FormServoWriteProgress(QWidget *parent);
    ~FormServoWriteProgress() override;

    void setUpgrading(int iPercent);
    void showSuccess();
    // An empty text gives the plain failure view, any other the view with the text in a box.
    void showFail(QString strErrMsg);
    // The view with the text in a box under title (in place of the failed addresses' title).
    void showFail(const QString &strErrMsg, const QString &title);

private:
    Ui_FormServoWriteProgress *ui;
};

class Widget2ServoParamsProgress : public UIBaseWidget {
    Q_OBJECT

public:
    explicit Widget2ServoParamsProgress(QWidget *parent);
    ~Widget2ServoParamsProgress() override;

    void show();
    void loading();
    // bOk: success view; else the failure view, with errorParams listed when there are any,
    // under listTitle (empty: the failed addresses' title).
    void setMessage(QString strMsg, bool bOk, QStringList errorParams, const QString &listTitle = QString());

private:
    Ui_Widget2ServoParamsProgress *ui;
    QMovie *m_pMovie;
};

namespace ServoDialogs {
// Sizes a failure view with a list: the title wraps over as many lines as its single-line
// width needs (titleMargin added), the text box takes its lines between 100 and 300 px, the
// view the heights of fixed plus extra. Returns nothing; the widgets get fixed sizes.
void sizeFailView(QWidget *view, QLabel *title, int titleMargin, QTextEdit *box, int lines,
                  const QList<QWidget *> &fixed, int extra);
// Makes a word-wrapped label of a view of fixed width as high as its text needs.
void fitWrappedLabel(QWidget *view, QLabel *label);
} // namespace ServoDialogs
