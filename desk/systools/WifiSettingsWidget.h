#pragma once
// The Wi-Fi name dialog: the new access-point name is a stored prefix followed by a free
// suffix. It checks the name and asks for the save; the main window writes it.
#include "Define.h"
#include "UIBaseWidget.h"

class Ui_WifiSettingsWidget;

class WifiSettingsWidget : public UIBaseWidget {
    Q_OBJECT

public:
    WifiSettingsWidget(const VelmoType::WifiConfig &config, QWidget *parent);
    ~WifiSettingsWidget() override;

    // A warning toast with the text.
    void showError(const QString &text);

    static constexpr int kMaxSsidLength = 22;
    // The stored prefix ("WifiSettings/prefix" of the program's config/config.ini), "Velmo" when
    // none is stored.
    static QString storedPrefix();

signals:
    void saveRequested(const QString &ssid);

public slots:
    void updateNewSsid();
    void togglePrefixEditing();
    void save();
    void retranslate();

protected:
    bool event(QEvent *e) override;

private:
    QString m_currentSsid;
    bool m_prefixEditing = false;
    Ui_WifiSettingsWidget *ui;
};
