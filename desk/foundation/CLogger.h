#pragma once
// The process-wide logger: takes over the toolkit's message output, stamps every message with
// the time, level and source position and hands it to one writer thread that appends it to
// a file in "Log-<application name>" beside the program. Files roll over at 100 MiB; files
// older than 10 days are removed when the logger is built.
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QWaitCondition>

#include <atomic>
#include <thread>
#include <vector>

class CLogger : public QObject {
    Q_OBJECT

public:
    static CLogger *getInstance();
    // A logger on a folder of its own (tools and tests); getInstance() is the program's one.
    explicit CLogger(const QString &logDir, QObject *parent = nullptr);
    // The same with files closed past rollOverBytes instead of kRollOverBytes.
    CLogger(const QString &logDir, qint64 rollOverBytes, QObject *parent = nullptr);
    ~CLogger() override;

    void startLogServer();
    void setLogOnFile(bool on);
    void setLogEmitted(bool on);
    void stopLogServer();

    QString getLogDir() const;
    bool isLogOnFile() const;
    bool isLogEmitted() const;
    // Name of the file being written, empty when none is open.
    QString currentLogFile() const;
    qint64 rollOverBytes() const { return m_rollOverBytes; }

    // Waits until every line queued so far has been taken by the writer; false on time-out.
    bool waitWritten(int timeoutMs);

    void timeCleanLogs();
    void clearAllLogFile();

    static void myPrivateLogOutputCallback(QtMsgType type, const QMessageLogContext &context, const QString &msg);
    static QString makePrefix(QtMsgType type, const QMessageLogContext &context, const QDateTime &at);
    static QString makePrefix(QtMsgType type, const QMessageLogContext &context, const QString &stamp);

    // A file is closed once the bytes written to it exceed this count.
    static constexpr qint64 kRollOverBytes = 104857599;
    static constexpr int kKeepDays = 10;

signals:
    void signalPrintLogMsg(const QString &strLog);

private:
    explicit CLogger(QObject *parent);
    void init(const QString &logDir);
    void installOrUninstallDebug();
    void insertLog(const QPair<QString, QString> &line, bool waitWritten);
    void createNewLogFile();
    void writeLines(const std::vector<QPair<QString, QString>> &lines);
    void run();

    // Queue lock: producers hold it only to append a line.
    mutable QMutex m_mtx;
    QWaitCondition m_cond;
    QWaitCondition m_written;
    // Lines waiting for the writer, oldest first; the writer swaps the whole queue out and
    // hands back an empty one that keeps its capacity, so producers seldom allocate.
    std::vector<QPair<QString, QString>> m_logCache;
    quint64 m_queuedCount = 0;
    quint64 m_writtenCount = 0;
    bool m_writerWaiting = false;
    std::atomic<bool> m_bThdRunning{false};
    std::thread m_thdLog;
    std::thread::id m_writerId;

    // File lock: the writer holds it while it opens, writes and rolls the file.
    mutable QMutex m_fileMtx;
    QtMessageHandler m_logCallback = nullptr;
    QFile m_logFile;
    QString m_strLogDir;
    qint64 m_iFileCurrentSize = 0;
    qint64 m_rollOverBytes = kRollOverBytes;
    std::atomic<bool> m_bIsPrintLogFile{false};
    std::atomic<bool> m_bIsEmitted{false};
};
