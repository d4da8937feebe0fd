/*
 * Shows a message and blocks its caller in a local event loop until a button is clicked. The
 * setters fill in the texts and choose the buttons first; exec() then measures them, fixes the
 * card's size, shows the box and enters m_loopExit. A click stores its answer in m_btn and quits
 * that loop, which lets exec() hide the box and return the answer.
 */
#include "FormMsgBox.h"
#include "ui_FormMsgBox.h"

#include "BaseResources.h"
#include "Overlay.h"

#include <QFontMetrics>

namespace {
const int kButtonMinWidth = 100; // the form's button width
}

FormMsgBox::FormMsgBox(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui::FormMsgBox)
{
    praxaInitBaseUiResources();
    ui->setupUi(this);
    Overlay::applyOverlayLook(this);
    ui->btnOk->hide();
    ui->btnCancel->hide();
    ui->labelInfo->setWordWrap(true);
    connect(ui->btnOk, &QPushButton::clicked, this, [this] {
        m_btn = QMessageBox::Ok;
        m_loopExit.quit();
    });
    connect(ui->btnCancel, &QPushButton::clicked, this, [this] {
        m_btn = QMessageBox::Cancel;
        m_loopExit.quit();
    });
}

FormMsgBox::~FormMsgBox()
{
    delete ui;
}

void FormMsgBox::setText(QString strText, bool bTrue)
{
    ui->labelInfo->setText(strText);
    ui->labelIcon->setEnabled(bTrue);
}

void FormMsgBox::setOk(bool bShow, QString strTxt)
{
    if (bShow)
        ui->btnOk->setText(strTxt);
    ui->btnOk->setVisible(bShow);
}

void FormMsgBox::setCancel(bool bShow, QString strTxt)
{
    if (bShow)
        ui->btnCancel->setText(strTxt);
    ui->btnCancel->setVisible(bShow);
}

QMessageBox::StandardButton FormMsgBox::exec()
{
    // The style sheet's font must be in place before the text is measured, or the label gets the
    // wrong size.
    ensurePolished();

    int width = ui->labelIcon->width();
    int height = ui->labelIcon->height();

    QLabel *label = ui->labelInfo;
    const QFontMetrics fm(label->font());
    const int textWidth = fm.horizontalAdvance(label->text());
    const int lineHeight = fm.height();
    // Above 800 pixels the label wraps, with the line count rounded up: a text 1700 wide gives
    // (1700 + 799) / 800 = 3 lines. In the middle range the 10 spare pixels keep word wrap from
    // breaking a text that fits one line.
    if (textWidth > 800)
        label->setFixedSize(800, lineHeight * ((textWidth + 799) / 800));
    else if (textWidth < 300)
        label->setFixedWidth(300);
    else
        label->setFixedSize(textWidth + 10, lineHeight + 5);
    width += label->width();
    height = qMax(height, label->height());

    // At least the form's size, wider for a longer text (measured in the style sheet's font).
    auto textWidthOf = [](QPushButton *b) {
        b->ensurePolished();
        return qMax(kButtonMinWidth, QFontMetrics(b->font()).horizontalAdvance(b->text()) + 32);
    };
    // isHidden() tells what setOk and setCancel asked for; isVisible() would be false here for
    // both buttons, as the box itself is not shown yet.
    const bool okShown = !ui->btnOk->isHidden();
    const bool cancelShown = !ui->btnCancel->isHidden();
    int rowWidth = 0;
    int extraHeight = 100;
    if (okShown && cancelShown) {
        const int buttonWidth = qMax(textWidthOf(ui->btnOk), textWidthOf(ui->btnCancel));
        ui->btnOk->setFixedWidth(buttonWidth);
        ui->btnCancel->setFixedWidth(buttonWidth);
        rowWidth = 2 * buttonWidth + 40;
        extraHeight = ui->btnOk->height() + 100;
    } else if (okShown || cancelShown) {
        QPushButton *button = okShown ? ui->btnOk : ui->btnCancel;
        button->setFixedWidth(textWidthOf(button));
        rowWidth = button->width();
        extraHeight = button->height() + 100;
    }
    ui->widget->setFixedSize(qMax(width, rowWidth) + 40, height + extraHeight);

    Overlay::setKeys(this, {ui->btnOk, ui->btnCancel}, {ui->btnCancel, ui->btnOk});
    raise();
    show();
    m_loopExit.exec();
    // Hidden, not closed: applyOverlayLook sets WA_DeleteOnClose, so close() would have the box
    // deleted while the caller still holds it.
    hide();
    return m_btn;
}
