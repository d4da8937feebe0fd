/*
 * Shows a given text on a card over a translucent dark background and deletes itself when closed.
 */
#include "FormPackageVersionDetail.h"
#include "ui_FormPackageVersionDetail.h"

#include <QResizeEvent>

FormPackageVersionDetail::FormPackageVersionDetail(QString text, QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_FormPackageVersionDetail)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // Names no window type, so a form with a parent stays a child inside it.
    setWindowFlags(Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    ui->textBrowser->setPlainText(text);
}

FormPackageVersionDetail::~FormPackageVersionDetail() { delete ui; }

void FormPackageVersionDetail::resizeEvent(QResizeEvent *event)
{
    // Integer division: 1000 x 700 gives 666 x 466.
    ui->widget->setFixedSize(2 * event->size().width() / 3, 2 * event->size().height() / 3);
    UIBaseWidget::resizeEvent(event);
}
