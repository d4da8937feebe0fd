#pragma once
// The servo parameter page of the main window: the table of one joint's parameters (model,
// tick-all header, tick and read/write delegates), its import and export, and the five
// operations that move values between the table and the joint's drive (row read and write,
// read and write of the ticked rows in batches, the PID read). GUI thread only; every wait
// keeps the event loop running.
#include "Define.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

class IsCheckDelegate;
class MyCheckBoxHeader;
class QComboBox;
class QLabel;
class QPushButton;
class QStandardItem;
class ReadAWriteBtnDelegate;
class TableModel;
class VelmoProtocol;
class VelmoTableView;

class ServoParamsPage : public QObject {
    Q_OBJECT

public:
    // The form's widgets the page works with.
    struct Widgets {
        QWidget *window = nullptr;  // parent of the overlays; the row bubble is centred on it
        QWidget *page = nullptr;    // disabled while an operation waits
        QComboBox *comboServo = nullptr;
        VelmoTableView *view = nullptr;
        QPushButton *btnReadAll = nullptr;
        QPushButton *btnWriteAll = nullptr;
        QPushButton *btnReadPID = nullptr;
        QPushButton *btnExport = nullptr;
        QPushButton *btnImport = nullptr;
        QWidget *connectButton = nullptr;  // property "isConnected" is 2 while a controller is connected
    };

    // toolPagesLocked tells whether the window keeps its tool pages disabled (no usable
    // connection); the page is enabled again after an operation only when it is false.
    ServoParamsPage(const Widgets &widgets, VelmoProtocol *protocol, std::function<bool()> toolPagesLocked,
                    QObject *parent = nullptr);
    ~ServoParamsPage() override;

    TableModel *model() const { return m_model; }
    MyCheckBoxHeader *header() const { return m_header; }
    ReadAWriteBtnDelegate *readWriteDelegate() const { return m_readWriteDelegate; }
    IsCheckDelegate *isCheckDelegate() const { return m_isCheckDelegate; }
    int servoParamsCount() const { return m_servoParamsCount; }

    // Loads a table file (rebuilds the table) or a value file (fills values of rows already in
    // it). True when at least one row was loaded or one value set. May show one warning.
    bool importServoParamsExcel(const QString &path);
    // Asks for a file and imports it; "导入成功" when that worked.
    void importFromDialog();
    // Asks for a file name and writes the table's key columns as a value file.
    void exportServoParamsExcel();

    void singleRead(int row);
    void singleWrite(int row);
    void readAll();
    void writeAll();
    void readPid();

    // Tests answer the next open or save dialog with this path (empty: cancelled), and read
    // the start path the last dialog was given.
    static void setNextFileName(const QString &path);
    static QString lastDialogStartPath();
    // Read-only address list beside the program.
    static QString readOnlyListFile();
    // Whether the connected controller's control service answers at all (a refusal is an
    // answer): asked when a servo request failed, to tell a lost service from a refusal.
    static bool controlServiceAnswers(VelmoProtocol *protocol);
    // What a read or a write that lost the service says.
    static QString stoppedAnsweringText(bool write);

    // The joint whose drive a row's value was last read from or written to, or whose exported
    // file it was imported from, on the value cell; none for a value typed by the user or of
    // any other file.
    static constexpr int kValueJointRole = Qt::UserRole + 1;

    static constexpr int kBatchSize = 20;
    static constexpr int kSingleWaitMs = 300;
    static constexpr int kPidWaitMs = 6000;
    static constexpr int kDefaultEntryWaitMs = 400;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString paramIndexAt(int row) const;
    QString textAt(int row, int column) const;
    int dotBitsAt(int row) const;
    bool isReadOnlyRow(int row) const;
    bool isTicked(int row) const;
    // A row's value as a number; false when the cell holds no number.
    bool valueAt(int row, double *value) const;
    // shown in drive units, when row can take it: a number within the row's limits (an empty
    // limit cell counts as 0) with no more decimals than the row holds.
    bool valueFitsRow(int row, double shown, double *drive) const;
    VelmoType::StructServoParam entryFor(int row, bool write, const QString &joint) const;

    // Puts values read from joint into the rows that match an entry's key; lists refused rows
    // and the requested rows without an entry.
    QStringList applyReadResult(const VelmoType::StructSettingsServoParamsResult &result,
                                const QSet<int> &requestedRows, const QString &joint);
    QStringList writeFailures(const VelmoType::StructSettingsServoParamsResult &result,
                              const QList<int> &requestedRows) const;
    // Reads or writes the rows on joint in batches of kBatchSize with the progress dialog.
    void runBatches(QList<int> pending, bool write, const QString &joint);

    // The writes, asked again with the question the user agreed to.
    void writeRow(int row, const QString &agreed);
    void writeTicked(const QString &agreed);
    // Whether rows may be written to joint now: true when no row holds another joint's value
    // or the user agreed to this very question before. Otherwise asks, and calls again with the
    // question once the user agrees.
    bool mayWrite(const QList<int> &rows, const QString &joint, const QString &agreed,
                  const std::function<void(const QString &)> &again);
    // The joints other than joint whose values rows hold, in joint order.
    QStringList otherJoints(const QList<int> &rows, const QString &joint) const;
    void setValueJoint(int row, const QString &joint);
    void clearValueJoints();
    // The notice beside the joint box: the table holds values of other joints than the chosen one.
    void updateJointNotice();
    void placeJointNotice();

    bool isBusy() const;
    bool beginOperation();
    void endOperation();
    void warn(const QString &text) const;
    // The outcome of the single read or write of row.
    void bubble(const QString &text, bool ok, int row) const;
    // A value of row its drive cannot take; file: the imported file that holds it (empty: typed).
    void refuseValue(int row, const QString &file = QString()) const;
    // A value of row that is no number (value: its text); file as for refuseValue.
    void refuseNoNumber(int row, const QString &value, const QString &file = QString()) const;
    // Whether row holds a value its drive can take, refused with the reason when not. Every
    // write of a row asks this first.
    bool checkWritableValue(int row) const;
    QString fileDialog(bool save, const QString &caption, const QString &dir, const QString &filter) const;

    bool importTableFile(const QStringList &lines, const QStringList &header, const QString &shown);
    // path: the file the lines come from; joint: the joint it holds the values of (the export
    // named it so), or empty.
    bool importValueFile(const QStringList &lines, const QString &path, const QString &joint);
    void markPidRows();
    void applyColumn0Header();

    Widgets m_w;
    VelmoProtocol *m_protocol;
    std::function<bool()> m_toolPagesLocked;
    TableModel *m_model;
    MyCheckBoxHeader *m_header;
    IsCheckDelegate *m_isCheckDelegate;
    ReadAWriteBtnDelegate *m_readWriteDelegate;
    QLabel *m_jointNotice;
    int m_servoParamsCount = 0;
    bool m_busy = false;
};
