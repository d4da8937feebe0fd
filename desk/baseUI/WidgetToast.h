#pragma once

#include "UIBaseWidget.h"

class QTimer;

namespace Ui {
class WidgetToast;
}

// Short notice at the top centre of the main window: shown unchanged for its
// duration, then it fades out over a second and deletes itself. Made only
// through ok(), fail() and warn(); without a registered main window nothing is shown.
class WidgetToast : public UIBaseWidget
{
    Q_OBJECT
public:
    ~WidgetToast() override;

    static void ok(const QString &strTxt, int iDurationsMillseconds);
    static void fail(const QString &strTxt, int iDurationsMillseconds);
    static void warn(const QString &strTxt, int iDurationsMillseconds);

    static constexpr int kFadeMilliseconds = 1000;

private:
    explicit WidgetToast(QWidget *parent);
    static void raiseToast(const QString &strTxt, int iType, int iDurationsMillseconds);
    // iType: 1 success, 2 failure, 3 warning.
    void setText(const QString &strTxt, int iType, int iDurationsMillseconds);
    void fadeOut();

    Ui::WidgetToast *ui;
    QTimer *m_pTimer;
};
