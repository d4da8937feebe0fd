#include "UpgradePrompts.h"
#include "ui_IsControlLogBusyWidget.h"
#include "ui_UpgradeIsOldElectronicSkinWidget.h"

#include "Overlay.h"

#include <QEvent>

IsControlLogBusyWidget::IsControlLogBusyWidget(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_IsControlLogBusyWidget)
{
    ui->setupUi(this);
    Overlay::applyOverlayLook(this);
    // Made once by the main window: closing only hides it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    connect(ui->btnConfirm, &QPushButton::clicked, this, &IsControlLogBusyWidget::slot_confirm);
    connect(ui->btnCancel, &QPushButton::clicked, this, &IsControlLogBusyWidget::slot_cancel);
}

IsControlLogBusyWidget::~IsControlLogBusyWidget() { delete ui; }

void IsControlLogBusyWidget::show()
{
    raise();
    UIBaseWidget::show();
}

void IsControlLogBusyWidget::slot_confirm() { emit signal_isContinueUpgrade(true); }

void IsControlLogBusyWidget::slot_cancel()
{
    emit signal_isContinueUpgrade(false);
    close();
}

bool IsControlLogBusyWidget::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        return true;
    }
    return UIBaseWidget::event(event);
}

UpgradeIsOldElectronicSkinWidget::UpgradeIsOldElectronicSkinWidget(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_UpgradeIsOldElectronicSkinWidget)
{
    ui->setupUi(this);
    Overlay::applyOverlayLook(this);
    connect(ui->btnConfirm, &QPushButton::clicked, this, [this] {
        emit signal_toUpgradeDevice();
        close();
    });
    connect(ui->btnCancel, &QPushButton::clicked, this, &QWidget::close);
}

UpgradeIsOldElectronicSkinWidget::~UpgradeIsOldElectronicSkinWidget() { delete ui; }
