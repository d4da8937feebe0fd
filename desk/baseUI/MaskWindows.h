#pragma once

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace Ui {
class ShadowWindow;
}

// Dark mask that takes a top widget's geometry and is shown and hidden
// together with a watched widget.
class ShadowWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ShadowWindow(QWidget *parent = nullptr);
    ~ShadowWindow() override;

    void installWidget(QWidget *widget);
    void setMaskColor(const QColor &color, float opacity);
    void setTopWidget(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void init();

    QPointer<QWidget> m_topWidget;
    QWidget *m_widget = nullptr;
    Ui::ShadowWindow *ui;
};

// Frameless dialog over the main window that holds one widget; when that
// widget asks to close, the dialog is accepted instead.
class MaskDialogContainer : public QDialog
{
    Q_OBJECT
public:
    MaskDialogContainer();

    void createMask(QWidget *pWidget);
    void replaceMask(QWidget *pWidget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_pWidget = nullptr;
};
