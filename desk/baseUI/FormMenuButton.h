#pragma once

#include "UIBaseWidget.h"

#include <QProxyStyle>

#include <functional>

class QMenu;

namespace Ui {
class FormMenuButton;
}

// Field-like version picker: a status icon, a text and an arrow that opens a
// menu right below the button. A gate decides at each press whether the menu
// may open; without a gate it never opens. The menu belongs to the caller,
// which also reads the chosen action from it.
class FormMenuButton : public UIBaseWidget
{
    Q_OBJECT
public:
    explicit FormMenuButton(QWidget *parent = nullptr);
    ~FormMenuButton() override;

    void setMenu(QMenu *menu);
    void setOnEventBeforeShowMenu(std::function<bool()> gate);
    // Shows a chosen version with its download mark, or the prompt when strText is empty.
    void changeMenuButtonText(QString strText, bool bHasPackage);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *pEvent) override;

private slots:
    void slotClickShowMenu();

private:
    void setDropDown(bool on);

    Ui::FormMenuButton *ui;
    QMenu *m_pMenu = nullptr;
    QString m_strPackVersion;
    std::function<bool()> m_pfnEvent;
};

// Proxy over the application style with 30-pixel small icons (for menus).
class QMenuIconStyle : public QProxyStyle
{
    Q_OBJECT
public:
    QMenuIconStyle();
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
};
