/*
 * Holds two ways to put a layer over a window, both driven by event filters on a widget they are
 * given. ShadowWindow follows its watched widget: Show and Hide events of that widget show and
 * hide the mask. MaskDialogContainer takes its widget into a grid layout and turns a Close event
 * of it into accept(). Both take their geometry from another window again at each show.
 */
#include "MaskWindows.h"
#include "ui_ShadowWindow.h"

#include "BaseResources.h"
#include "KitHostWindow.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QPainter>

ShadowWindow::ShadowWindow(QWidget *parent)
    : QWidget(parent, Qt::WindowStaysOnTopHint)
    , ui(new Ui::ShadowWindow)
{
    ui->setupUi(this);
    init();
}

ShadowWindow::~ShadowWindow()
{
    delete ui;
}

void ShadowWindow::init()
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setMaskColor(QColor(0, 0, 0), 0.6f);
    // The default when setTopWidget is not called; with no active window it is null, and showEvent
    // then leaves the geometry as it is.
    m_topWidget = QApplication::activeWindow();
}

void ShadowWindow::installWidget(QWidget *widget)
{
    if (!widget)
        return;
    m_widget = widget;
    widget->installEventFilter(this);
    // m_widget is a raw pointer, so it must be cleared when the widget dies. The comparison keeps
    // a widget installed later from being dropped when an earlier one is destroyed.
    connect(widget, &QObject::destroyed, this, [this, widget] {
        if (m_widget == widget)
            m_widget = nullptr;
    });
}

void ShadowWindow::setMaskColor(const QColor &color, float opacity)
{
    if (!color.isValid())
        return;
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, color);
    setPalette(pal);
    setWindowOpacity(opacity);
}

void ShadowWindow::setTopWidget(QWidget *widget)
{
    if (widget)
        m_topWidget = widget;
}

bool ShadowWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_widget && watched == m_widget) {
        if (event->type() == QEvent::Show)
            show();
        else if (event->type() == QEvent::Hide)
            hide();
    }
    // Showing and hiding are side effects only; the event still reaches the watched widget.
    return QWidget::eventFilter(watched, event);
}

void ShadowWindow::showEvent(QShowEvent *event)
{
    if (m_topWidget)
        setGeometry(m_topWidget->geometry());
    QWidget::showEvent(event);
}

MaskDialogContainer::MaskDialogContainer()
    : QDialog(kitHostWindow())
{
    praxaInitBaseUiResources();
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    QFile sheet(QStringLiteral(":/qss/myqss/MaskDialogContainer.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(sheet.readAll()));
    new QGridLayout(this);
}

void MaskDialogContainer::createMask(QWidget *pWidget)
{
    if (!pWidget)
        return;
    m_pWidget = pWidget;
    pWidget->installEventFilter(this);
    pWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Adding it to the layout makes the widget a child of this dialog, so it dies with the dialog
    // unless it is given another parent first.
    static_cast<QGridLayout *>(layout())->addWidget(pWidget, 0, 0);
}

void MaskDialogContainer::replaceMask(QWidget *pWidget)
{
    if (m_pWidget) {
        m_pWidget->removeEventFilter(this);
        m_pWidget->hide();
    }
    // With an empty layout takeAt returns null, so this also works before the first createMask.
    delete layout()->takeAt(0); // the layout item only; the old widget stays with its owner
    m_pWidget = nullptr;
    if (!pWidget)
        return;
    // createMask must come before show(): it installs the filter and the layout place, but does
    // not make the widget visible.
    createMask(pWidget);
    pWidget->show();
}

bool MaskDialogContainer::eventFilter(QObject *watched, QEvent *event)
{
    if (m_pWidget && watched == m_pWidget && event->type() == QEvent::Close) {
        // Closing the held widget answers the dialog; the widget itself stays open.
        event->ignore();
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void MaskDialogContainer::paintEvent(QPaintEvent *)
{
    // WA_TranslucentBackground stops Qt from filling the window's background, so the palette's
    // window colour is painted here by hand.
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

void MaskDialogContainer::showEvent(QShowEvent *event)
{
    if (QWidget *mainWindow = kitHostWindow())
        setGeometry(mainWindow->geometry());
    QDialog::showEvent(event);
}
