#pragma once
// The viewer of the controller's slave log (the XML versions of its slaves), read over SSH with
// "cat" and shown as plain text over the whole main window. The last complete text is kept for
// the next viewer, which shows it while it reads the file again. Deleted when closed.
#include "UIBaseWidget.h"

#include <QString>

class Ui_FormLookXmlVersion;

class FormLookXmlVersion : public UIBaseWidget {
    Q_OBJECT

public:
    explicit FormLookXmlVersion(QWidget *parent);
    ~FormLookXmlVersion() override;

    void readXml();

    // What the running command has written so far, and the last complete text.
    static QString m_strXmlVersion;
    static QString m_strXmlVersionOld;
    // Text that the output may carry besides the file and that is removed from it.
    static const char kMarker[];

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Ui_FormLookXmlVersion *ui;
};
