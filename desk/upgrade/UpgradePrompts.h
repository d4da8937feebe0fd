#pragma once
// The prompts of the one-key upgrade start: the controller's log must be closed (made once by
// the main window, hidden and shown again; it names the processes that hold the log partition
// and offers to end them) and the warning about an old electronic skin (made for each use,
// deleted when closed). They only show texts and emit signals.
#include "Define.h"
#include "UIBaseWidget.h"

#include <QList>

class Ui_IsControlLogBusyWidget;
class Ui_UpgradeIsOldElectronicSkinWidget;

class IsControlLogBusyWidget : public UIBaseWidget {
    Q_OBJECT

public:
    explicit IsControlLogBusyWidget(QWidget *parent);
    ~IsControlLogBusyWidget() override;

    // Raised and shown.
    void show();

    // The processes the service names as holding the log partition, and how many more it found
    // beyond them. Without any the list and the end button are hidden. lookUnfinished: the
    // service's look over the processes ran out of time, so that not every holder could be named;
    // the note says so.
    void setHolders(const QList<VelmoType::PartitionHolder> &holders, int more, bool lookUnfinished = false);
    const QList<VelmoType::PartitionHolder> &holders() const { return m_holders; }

    // A line under the list on what became of the last check or end. While Ending the buttons
    // are disabled.
    enum class Note { None, NoneNamed, Ending, StillHeld, NotEnded, RunGoingOn };
    void setNote(Note note, const QString &detail = QString());

signals:
    void signal_isContinueUpgrade(bool isContinue);
    // The engineer agrees to end the processes listed.
    void signal_endHolders();

public slots:
    // The prompt stays open: the answer decides whether it goes.
    void slot_confirm();
    void slot_cancel();

protected:
    bool event(QEvent *event) override;

private:
    void showHolders();
    void showNote();

    Ui_IsControlLogBusyWidget *ui;
    QList<VelmoType::PartitionHolder> m_holders;
    int m_moreHolders = 0;
    bool m_lookUnfinished = false;
    Note m_note = Note::None;
    QString m_noteDetail;
};

class UpgradeIsOldElectronicSkinWidget : public UIBaseWidget {
    Q_OBJECT

public:
    explicit UpgradeIsOldElectronicSkinWidget(QWidget *parent);
    ~UpgradeIsOldElectronicSkinWidget() override;

signals:
    void signal_toUpgradeDevice();

private:
    Ui_UpgradeIsOldElectronicSkinWidget *ui;
};
