// The main window's Wi-Fi name tool: reads the controller's access point, opens the dialog and
// writes the new name back with the password and switch as they were read.
#include "MainWidget2.h"

#include "ControllerWriteGuard.h"
#include "LoadingUI.h"
#include "VelmoProtocol.h"
#include "WidgetToast.h"
#include "WifiSettingsWidget.h"

void MainWidget2::systemToolWifiSettings()
{
    auto *busy = new LoadingUI(this);
    busy->setGeometry(0, 0, width(), height());
    busy->raise();
    busy->show();
    busy->repaint();
    const VelmoType::WifiConfig config = m_httpProtocol->getInterfaceWifiConfig(g_strCurrentIP, 5000);
    busy->close();
    busy->deleteLater();
    if (!config.valid) {
        showWarn(tr("获取WiFi设置失败，请检查控制器连接"));
        return;
    }
    if (config.busy) {
        showWarn(tr("WiFi正在设置中，请稍后重试"));
        return;
    }
    auto *dialog = new WifiSettingsWidget(config, this);
    dialog->setGeometry(0, 0, width(), height());
    connect(dialog, &WifiSettingsWidget::saveRequested, this, [this, dialog, config](const QString &ssid) {
        VelmoType::WifiConfig changed = config;
        changed.ssid = ssid;
        dialog->setEnabled(false);
        if (!m_writeGuard->allows()) {
            dialog->setEnabled(true);
            return;
        }
        if (m_httpProtocol->postInterfaceWifiConfig(g_strCurrentIP, changed, 5000)) {
            dialog->close();
            WidgetToast::ok(tr("修改成功"), 2000);
            return;
        }
        dialog->setEnabled(true);
        dialog->showError(tr("WiFi设置保存失败，请检查控制器连接"));
    });
    dialog->show();
}
