#pragma once

#include <QWidget>

class FormMenuButton;
class QMenu;

// One window with every widget of the kit in its main states.
class Gallery : public QWidget
{
public:
    Gallery();

    // Runs the parts that block in their own event loop (the icon message box,
    // the open version menu) and calls whenAllShown inside the innermost loop.
    void openBlockingParts(std::function<void()> whenAllShown);

private:
    QWidget *m_formMsgPage = nullptr;
    FormMenuButton *m_openMenuButton = nullptr;
    QMenu *m_menu = nullptr;
};
