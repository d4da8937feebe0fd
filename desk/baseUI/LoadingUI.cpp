/*
 * Sets up a frameless, translucent panel that takes the keyboard while a looping image plays above
 * its text lines. Both lines start hidden and appear once setText or setBigText gives them a text.
 */
#include "LoadingUI.h"
#include "ui_LoadingUI.h"

#include "BaseResources.h"
#include "Overlay.h"

#include <QFile>
#include <QMovie>

LoadingUI::LoadingUI(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui::LoadingUI)
{
    praxaInitBaseUiResources();
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Over what waits for the work: no key reaches it meanwhile.
    Overlay::takeKeyboard(this);
    QFile sheet(QStringLiteral(":/qss/myqss/LoadingUI.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(sheet.readAll()));

    // QLabel does not take ownership of a movie, so the panel is its parent and destroys it.
    auto *movie = new QMovie(QStringLiteral(":/image/images/loading.gif"), QByteArray(), this);
    ui->labelDoing->setMovie(movie);
    movie->start();
    ui->labelBig->hide();
    ui->label->hide();
}

LoadingUI::~LoadingUI()
{
    delete ui;
}

void LoadingUI::setText(const QString &str)
{
    // Visibility follows the text, so a later empty string also takes the line out of the layout.
    ui->label->setText(str);
    ui->label->setVisible(!str.isEmpty());
}

void LoadingUI::setBigText(const QString &str)
{
    ui->labelBig->setText(str);
    ui->labelBig->setVisible(!str.isEmpty());
}
