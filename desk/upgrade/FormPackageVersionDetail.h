#pragma once
// The release notes of the chosen package over the whole main window: a centred card of two
// thirds of the window with the notes as plain text; deleted when closed.
#include "UIBaseWidget.h"

class Ui_FormPackageVersionDetail;

class FormPackageVersionDetail : public UIBaseWidget {
    Q_OBJECT

public:
    FormPackageVersionDetail(QString text, QWidget *parent);
    ~FormPackageVersionDetail() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Ui_FormPackageVersionDetail *ui;
};
