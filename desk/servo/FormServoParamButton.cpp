#include "FormServoParamButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

FormServoParamButton::FormServoParamButton(QWidget *parent)
    : UIBaseWidget(parent)
    , m_title(new QLabel(this))
    , m_notice(new QLabel(this))
    , m_btnCheck(new QPushButton(this))
    , m_btnUpdate(new QPushButton(this))
{
    m_title->setObjectName(QStringLiteral("labelServoParamTitle"));
    m_notice->setObjectName(QStringLiteral("labelServoParamNotice"));
    m_btnCheck->setObjectName(QStringLiteral("btnCheckServoParam"));
    m_btnUpdate->setObjectName(QStringLiteral("btnUpdateServoParam"));
    m_title->setStyleSheet(QStringLiteral("font-size: 16px;\nfont-weight: 350;\ncolor: #2D3440;"));
    m_notice->setStyleSheet(QStringLiteral("font-size: 14px;\ncolor: #CE4949;"));
    const QString link = QStringLiteral("border: none;\nfont-size: 14px;\ncolor: #0047BB;");
    m_btnCheck->setStyleSheet(link);
    m_btnUpdate->setStyleSheet(link);
    m_btnCheck->setCursor(Qt::PointingHandCursor);
    m_btnUpdate->setCursor(Qt::PointingHandCursor);
    m_notice->hide();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_title);
    row->addWidget(m_notice);
    row->addStretch(1);
    row->addWidget(m_btnCheck);
    row->addWidget(m_btnUpdate);

    connect(m_btnCheck, &QPushButton::clicked, this, &FormServoParamButton::signalCheckServoParam);
    connect(m_btnUpdate, &QPushButton::clicked, this, &FormServoParamButton::signalUpdateServoParam);
    retranslate();
}

void FormServoParamButton::retranslate()
{
    m_title->setText(tr("伺服参数"));
    m_notice->setText(tr("需要升级"));
    m_btnCheck->setText(tr("检查关键伺服参数"));
    m_btnUpdate->setText(tr("覆盖最新参数"));
}

bool FormServoParamButton::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        return true;
    }
    return QWidget::event(event);
}
