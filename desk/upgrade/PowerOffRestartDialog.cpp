/*
 * Places a fixed-size notice inside its parent window, and on OK closes first itself and then the
 * parent.
 */
#include "PowerOffRestartDialog.h"
#include "ui_PowerOffRestartDialog.h"

#include <QPointer>

PowerOffRestartDialog::PowerOffRestartDialog(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_PowerOffRestartDialog)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->btnOK, &QPushButton::clicked, this, &PowerOffRestartDialog::onBtnOKClicked);
    hide();
}

PowerOffRestartDialog::~PowerOffRestartDialog() { delete ui; }

void PowerOffRestartDialog::onBtnOKClicked()
{
    // The parent is fetched before close(), which schedules this widget's deletion. QPointer
    // becomes null if the parent is destroyed meanwhile.
    QPointer<QWidget> owner = parentWidget();
    close();
    if (owner)
        owner->close();
}

void PowerOffRestartDialog::showOverLowerPart(QWidget *anchorWidget)
{
    QWidget *owner = parentWidget();
    if (!anchorWidget || !owner)
        return;
    const QPoint at = owner->mapFromGlobal(anchorWidget->mapToGlobal(QPoint(0, 0)));
    constexpr int kWidth = 480;
    constexpr int kHeight = 300;
    // An 800 wide anchor puts the panel 160 from its left edge; a 400 wide one would give -40, so
    // the edge is used.
    int left = at.x() + (anchorWidget->width() - kWidth) / 2;
    if (left < at.x())
        left = at.x();
    // 320 is the panel's height plus a gap of 20 below it.
    setGeometry(left, at.y() + anchorWidget->height() - 320, kWidth, kHeight);
    raise();
    show();
}
