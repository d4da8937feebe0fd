/*
 * Takes a press through a chain: mousePressEvent checks the menu, the position and the gate, then
 * slotClickShowMenu marks the button as open, fits the menu to its width and blocks in QMenu::exec
 * until the menu closes. The open state lives in the dynamic property "drop-down", which style
 * sheet rules can match. m_strPackVersion holds the text last given to changeMenuButtonText; while
 * it is empty, the prompt stands in its place.
 */
#include "FormMenuButton.h"
#include "ui_FormMenuButton.h"

#include "BaseResources.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace {
void setAllSubMenuFixWidth(QMenu *pMenu, int iWidth)
{
    pMenu->setFixedWidth(iWidth);
    for (QAction *action : pMenu->actions()) {
        if (QMenu *sub = action->menu())
            setAllSubMenuFixWidth(sub, iWidth);
    }
}
} // namespace

FormMenuButton::FormMenuButton(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui::FormMenuButton)
{
    praxaInitBaseUiResources();
    ui->setupUi(this);
}

FormMenuButton::~FormMenuButton()
{
    delete ui;
}

void FormMenuButton::setMenu(QMenu *menu)
{
    m_pMenu = menu;
}

void FormMenuButton::setOnEventBeforeShowMenu(std::function<bool()> gate)
{
    m_pfnEvent = std::move(gate);
}

void FormMenuButton::changeMenuButtonText(QString strText, bool bHasPackage)
{
    m_strPackVersion = strText;
    // A style sheet rule that selects on a property is matched when the widget is polished, so the
    // change of "download" needs this unpolish and the polish at the end to show.
    ui->menuLeftIcon->style()->unpolish(ui->menuLeftIcon);
    if (!strText.isEmpty()) {
        ui->menuText->setText(strText);
        ui->menuLeftIcon->show();
        ui->menuLeftIcon->setProperty("download", bHasPackage ? QVariant(QStringLiteral("ok")) : QVariant());
    } else {
        ui->menuText->setStyleSheet(QStringLiteral("color:#A6AEBA;font-size:14px;font-weight:350;background-color:#FFF;"));
        ui->menuText->setText(tr("请选择将要升级的版本"));
        ui->menuLeftIcon->hide();
    }
    ui->menuLeftIcon->style()->polish(ui->menuLeftIcon);
}

bool FormMenuButton::event(QEvent *event)
{
    // retranslateUi puts the form's own texts back, so it runs only while no version is chosen;
    // otherwise the event goes on to the base class.
    if (event->type() == QEvent::LanguageChange && m_strPackVersion.isEmpty()) {
        ui->retranslateUi(this);
        return true;
    }
    return UIBaseWidget::event(event);
}

void FormMenuButton::mousePressEvent(QMouseEvent *pEvent)
{
    const QRect globalRect(mapToGlobal(QPoint(0, 0)), size());
    if (!m_pMenu || m_pMenu->actions().isEmpty())
        return;
    if (!globalRect.contains(pEvent->globalPos()))
        return;
    // Asked last, so a press that could open nothing does not run the gate.
    if (m_pfnEvent && m_pfnEvent())
        slotClickShowMenu();
}

void FormMenuButton::setDropDown(bool on)
{
    style()->unpolish(this);
    ui->menuRightIcon->style()->unpolish(ui->menuRightIcon);
    setProperty("drop-down", on ? QVariant(QStringLiteral("on")) : QVariant());
    ui->menuRightIcon->setProperty("drop-down", on ? QStringLiteral("on") : QString());
    style()->polish(this);
    ui->menuRightIcon->style()->polish(ui->menuRightIcon);
}

void FormMenuButton::slotClickShowMenu()
{
    if (!m_pMenu)
        return;
    if (property("drop-down").toString() == QLatin1String("on")) {
        setDropDown(false);
        return;
    }
    setDropDown(true);
    setAllSubMenuFixWidth(m_pMenu, width());
    // exec() runs a nested event loop in which the button may be deleted; the QPointer is then
    // null and no member is touched after the menu closes.
    QPointer<FormMenuButton> self(this);
    m_pMenu->exec(mapToGlobal(QPoint(0, height())) + QPoint(0, 2));
    if (self)
        setDropDown(false);
}

QMenuIconStyle::QMenuIconStyle()
    : QProxyStyle()
{
}

int QMenuIconStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (metric == QStyle::PM_SmallIconSize)
        return 30;
    return QProxyStyle::pixelMetric(metric, option, widget);
}
