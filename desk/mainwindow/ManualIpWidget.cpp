/*
 * Lets the user type extra controller addresses, one row of four octet fields each, and hands them
 * to the main window's device search. The dialog owns the rows and numbers them by their place in
 * the layout; a row reports its delete button by signal and the dialog removes it. Saving checks
 * every row first, then remembers the list in a static member and emits it. The dialog deletes
 * itself on closing, so that static list is what refills the rows next time.
 */
#include "ManualIpWidget.h"
#include "ui_IPAdressWidget.h"
#include "ui_ManualIpWidget.h"

#include "Define.h"
#include "MainWidget2.h"
#include "MessageWidget.h"
#include "Overlay.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QSet>

QList<QStringList> ManualIpWidget::m_allIp;

ManualIpWidget::ManualIpWidget(QWidget *parent)
    : UIBaseWidget(parent), ui(new Ui_ManualIpWidget)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
    // The opener creates the dialog with new and keeps no pointer, so closing is what frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->btnAdd, &QPushButton::clicked, this, &ManualIpWidget::slot_addIP);
    connect(ui->btnSave, &QPushButton::clicked, this, &ManualIpWidget::slot_saveIPs);
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    Overlay::setKeys(this, {ui->btnSave}, {ui->btnClose});
    initIP();
}

ManualIpWidget::~ManualIpWidget() { delete ui; }

void ManualIpWidget::show()
{
    raise();
    UIBaseWidget::show();
}

IPAdressWidget *ManualIpWidget::insertAddAddress()
{
    auto *row = new IPAdressWidget(this);
    connect(row, &IPAdressWidget::signal_deleteThisWidget, this, &ManualIpWidget::slot_delIPAddress);
    // The rows stand at the front of the layout, so the row count is also the index just behind
    // the last one. With two rows the new one goes in at index 2 and is labelled 3, ahead of
    // anything else the layout holds.
    ui->verticalLayout->insertWidget(m_ipWndCount, row);
    ++m_ipWndCount;
    row->setSerial(tr("IP地址") + QString::number(m_ipWndCount));
    return row;
}

void ManualIpWidget::updateAddButton() { ui->btnAdd->setEnabled(m_ipWndCount < kMaxAddresses); }

void ManualIpWidget::slot_addIP()
{
    insertAddAddress();
    updateAddButton();
}

// Runs inside a signal emitted by the row itself, so the row is freed with deleteLater() and not
// at once. It must leave the layout before the recount, or it would still be numbered.
void ManualIpWidget::slot_delIPAddress(QWidget *w)
{
    ui->verticalLayout->removeWidget(w);
    w->hide();
    w->deleteLater();
    updateIPAddressIndex();
    updateAddButton();
}

// Counts the rows again from the layout, which closes the gap after a deletion: removing row 2 of
// 3 turns row 3 into 2. Items that are not address rows are skipped.
void ManualIpWidget::updateIPAddressIndex()
{
    m_ipWndCount = 0;
    for (int i = 0; i < ui->verticalLayout->count(); ++i) {
        auto *row = qobject_cast<IPAdressWidget *>(ui->verticalLayout->itemAt(i)->widget());
        if (!row)
            continue;
        ++m_ipWndCount;
        row->setSerial(tr("IP地址") + QString::number(m_ipWndCount));
    }
}

int ManualIpWidget::getAddressCount() { return m_ipWndCount; }

bool ManualIpWidget::checkIpValid(QStringList ipList)
{
    if (ipList.size() != 4)
        return false;
    for (const QString &part : qAsConst(ipList)) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        // The cast turns a negative number into a very large one, so a single comparison covers
        // both ends of 0 to 255. An empty field already fails in toInt().
        if (!ok || static_cast<unsigned>(value) > 255u)
            return false;
        // "010" names another address to the programs that reach the controller (octal 8): the
        // search would not probe what the user typed.
        if (part.size() > 1 && part.startsWith(QLatin1Char('0')))
            return false;
    }
    return true;
}

void ManualIpWidget::initIP()
{
    for (const QStringList &entry : qAsConst(m_allIp))
        insertAddAddress()->setIPAddress(entry);
    updateAddButton();
}

QList<QStringList> ManualIpWidget::savedRows() { return m_allIp; }

void ManualIpWidget::resetSavedRows() { m_allIp.clear(); }

void ManualIpWidget::slot_saveIPs()
{
    // Collected in a local list, so an invalid row leaves the remembered addresses untouched and
    // the dialog open for correction.
    QList<QStringList> allIp;
    QSet<QString> saveIpList;
    for (int i = 0; i < ui->verticalLayout->count(); ++i) {
        auto *row = qobject_cast<IPAdressWidget *>(ui->verticalLayout->itemAt(i)->widget());
        if (!row)
            continue;
        const QStringList ipList = row->getIPAddress();
        if (!checkIpValid(ipList)) {
            QWidget *host = PublicgGetMainWindow();
            auto *box = new MessageWidget(host ? host : this);
            box->setMessage(QStringLiteral("warn"), tr("IP地址不合法或IP地址不能为空，\n请输入正确的IP!"));
            box->show();
            return;
        }
        const QString saveIp = ipList.join(QLatin1Char('.'));
        // A repeated address is dropped silently and its first row is kept.
        if (saveIpList.contains(saveIp))
            continue;
        saveIpList.insert(saveIp);
        allIp.append(ipList);
    }
    m_allIp = allIp;
    // The set gives the addresses in no particular order, while m_allIp keeps the order of the
    // rows. With no rows the list is empty, and the receiver then searches its two fixed
    // addresses.
    emit signal_saveIpsToMainWindow(saveIpList.values());
    close();
}

IPAdressWidget::IPAdressWidget(QWidget *parent)
    : UIBaseWidget(parent), ui(new Ui_IPAdressWidget)
{
    ui->setupUi(this);
    setStyleSheet(QStringLiteral("background: #FAFDFF;"));
    connect(ui->btnDelIP, &QPushButton::clicked, this, &IPAdressWidget::slot_delIP);
    const QList<QLineEdit *> fields = {ui->lineIP_1, ui->lineIP_2, ui->lineIP_3, ui->lineIP_4};
    // Admits digits alone; length and range are left to checkIpValid() on saving.
    for (QLineEdit *field : fields)
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+")), field));
    // The first three fields pass the focus on after a third digit. The fourth has no successor,
    // so it gets neither this connection nor the event filter.
    for (int i = 0; i < 3; ++i) {
        QLineEdit *next = fields.at(i + 1);
        connect(fields.at(i), &QLineEdit::textChanged, this, [next](const QString &text) {
            if (text.size() > 2)
                next->setFocus(Qt::OtherFocusReason);
        });
        fields.at(i)->installEventFilter(this);
    }
    ui->lineIP_1->setFocus();
}

IPAdressWidget::~IPAdressWidget() { delete ui; }

bool IPAdressWidget::eventFilter(QObject *watched, QEvent *event)
{
    // "." moves on to the next octet, as in any address field.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->text() == QLatin1String(".")) {
        const QList<QLineEdit *> fields = {ui->lineIP_1, ui->lineIP_2, ui->lineIP_3, ui->lineIP_4};
        const int at = fields.indexOf(qobject_cast<QLineEdit *>(watched));
        // The key is consumed here, and the next octet is selected so that typing replaces it. A
        // watched object that is not one of the fields gives index -1 and falls through.
        if (at >= 0 && at < 3) {
            fields.at(at + 1)->setFocus(Qt::OtherFocusReason);
            fields.at(at + 1)->selectAll();
            return true;
        }
    }
    return UIBaseWidget::eventFilter(watched, event);
}

void IPAdressWidget::setSerial(QString serial) { ui->labelIP->setText(serial); }

QString IPAdressWidget::serial() const { return ui->labelIP->text(); }

QStringList IPAdressWidget::getIPAddress()
{
    return {ui->lineIP_1->text().simplified(), ui->lineIP_2->text().simplified(), ui->lineIP_3->text().simplified(),
            ui->lineIP_4->text().simplified()};
}

void IPAdressWidget::setIPAddress(QStringList ip)
{
    const QList<QLineEdit *> fields = {ui->lineIP_1, ui->lineIP_2, ui->lineIP_3, ui->lineIP_4};
    // Stops at the shorter of the two lists, so a short address leaves the remaining fields as
    // they are.
    for (int i = 0; i < fields.size() && i < ip.size(); ++i)
        fields.at(i)->setText(ip.at(i));
}

void IPAdressWidget::slot_delIP() { emit signal_deleteThisWidget(this); }
