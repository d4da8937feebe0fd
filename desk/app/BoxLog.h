#pragma once
// Writes to the log every box shown over the main window (messages, notices, prompts, progress)
// and its closing: the box's kind, its texts and its buttons with their centres in the main
// window, so that the log tells what the user was shown and asked.
#include <QObject>

class QCoreApplication;

class BoxLog : public QObject {
    Q_OBJECT

public:
    // Watches every widget of the application until its event loop ends.
    static void install(QCoreApplication *application);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit BoxLog(QObject *parent);
    int m_next = 0;
};
