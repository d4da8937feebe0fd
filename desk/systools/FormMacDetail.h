#pragma once
// The network-card view: the controller's cards with their MAC addresses, as the last
// successful MAC check read them. Made for one use; deletes itself when closed.
#include "UIBaseWidget.h"

#include <QList>
#include <QPair>
#include <QString>

class QLabel;
class QPushButton;

class FormMacDetail : public UIBaseWidget {
    Q_OBJECT

public:
    FormMacDetail(QWidget *parent, QList<QPair<QString, QString>> allCard);

    // Raises and shows the view.
    void show();

protected:
    bool event(QEvent *event) override;

private:
    void retranslate();

    QLabel *m_title = nullptr;
    QPushButton *m_close = nullptr;
};
