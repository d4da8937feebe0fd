/*
 * Takes over Qt's message handler and carries log lines from the threads that log to a file and,
 * on request, to a signal. myPrivateLogOutputCallback stamps a message and insertLog queues it;
 * run, on the writer thread, swaps the queue out, gives the batch to writeLines and then emits the
 * texts. The queue lock guards the queue and its counts, the file lock guards the file and the
 * handler's installation, and code that needs both takes the file lock first. Shutdown stops and
 * joins the writer and only then closes the file.
 */
#include "CLogger.h"

#include "CMSExceptionHandler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <ctime>

namespace {
// The writer takes queued lines every kWriteBeatMs, or at once when kWakeBatch lines wait.
constexpr unsigned long kWriteBeatMs = 10;
constexpr size_t kWakeBatch = 512;

// The logger whose handler is installed; the toolkit has one handler for the process.
std::atomic<CLogger *> s_handlerOwner{nullptr};
QtMessageHandler s_previousHandler = nullptr;

const char kLogSuffix[] = "-dbg.log";
const int kFatalWaitMs = 2000;

const char *levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return ",DEBUG";
    case QtWarningMsg: return ",WARN";
    case QtCriticalMsg: return ",ERROR";
    case QtFatalMsg: return ",FATAL";
    case QtInfoMsg: return ",INFO";
    }
    return "";
}

QByteArray lineBytes(const QPair<QString, QString> &line)
{
    QString text;
    text.reserve(line.first.size() + line.second.size() + 1);
    text += line.first;
    text += line.second;
    text += QLatin1Char('\n');
    return text.toUtf8();
}

// Local time "yyyy-MM-dd hh:mm:ss.zzz" without a look at the time zone file for every line:
// each thread formats the date and time once per second.
QString localStamp()
{
    struct Cache {
        time_t second = -1;
        char text[24] = {};
    };
    // One cache per thread needs no lock; the starting second of -1 does not match the clock, so
    // the first call fills it.
    thread_local Cache cache;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != cache.second) {
        tm local;
        localtime_r(&now.tv_sec, &local);
        strftime(cache.text, sizeof cache.text, "%Y-%m-%d %H:%M:%S", &local);
        cache.second = now.tv_sec;
    }
    char stamp[32];
    // Milliseconds are cut, not rounded, so they stay within 0 to 999: 45678901 ns gives 45,
    // printed as .045.
    snprintf(stamp, sizeof stamp, "%s.%03d", cache.text, static_cast<int>(now.tv_nsec / 1000000));
    return QString::fromLatin1(stamp);
}

} // namespace

CLogger *CLogger::getInstance()
{
    static CLogger logger(nullptr);
    return &logger;
}

CLogger::CLogger(QObject *parent)
    : QObject(parent)
{
    init(QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("Log-")
         + QCoreApplication::applicationName() + QDir::separator());
}

CLogger::CLogger(const QString &logDir, QObject *parent)
    : CLogger(logDir, kRollOverBytes, parent)
{
}

CLogger::CLogger(const QString &logDir, qint64 rollOverBytes, QObject *parent)
    : QObject(parent)
    , m_rollOverBytes(rollOverBytes)
{
    QString dir = logDir;
    // createNewLogFile joins folder and file name by plain concatenation, so the folder must end
    // with a slash.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    init(dir);
}

void CLogger::init(const QString &logDir)
{
    m_strLogDir = logDir;
    if (!QFileInfo(m_strLogDir).isDir())
        QDir().mkpath(m_strLogDir);
    timeCleanLogs();
    // Set before the thread starts, so that a stop right after construction cannot be missed.
    m_bThdRunning = true;
    m_thdLog = std::thread([this]() { run(); });
    m_writerId = m_thdLog.get_id();
}

// The flag is cleared under the queue lock, so the change cannot slip in between the writer's test
// of it and its sleep. The join comes before stopLogServer, which can then write late lines to an
// open file with no writer beside it.
CLogger::~CLogger()
{
    {
        QMutexLocker lock(&m_mtx);
        m_bThdRunning = false;
        m_cond.wakeAll();
    }
    if (m_thdLog.joinable())
        m_thdLog.join();
    stopLogServer();
}

void CLogger::startLogServer()
{
    QMutexLocker lock(&m_fileMtx);
    if (!m_logCallback) {
        CLogger *none = nullptr;
        // Only one logger can turn the owner from null to itself. Another one fails here, keeps
        // m_logCallback null and so never restores a handler it did not install.
        if (s_handlerOwner.compare_exchange_strong(none, this)) {
            s_previousHandler = qInstallMessageHandler(myPrivateLogOutputCallback);
            m_logCallback = myPrivateLogOutputCallback;
        }
    }
}

void CLogger::setLogOnFile(bool on)
{
    QMutexLocker lock(&m_fileMtx);
    m_bIsPrintLogFile = on;
    installOrUninstallDebug();
}

void CLogger::setLogEmitted(bool on)
{
    QMutexLocker lock(&m_fileMtx);
    m_bIsEmitted = on;
    installOrUninstallDebug();
}

// Called with the file lock held.
void CLogger::installOrUninstallDebug()
{
    const bool wanted = m_bIsPrintLogFile || m_bIsEmitted;
    if (wanted && !m_logCallback) {
        CLogger *none = nullptr;
        if (s_handlerOwner.compare_exchange_strong(none, this)) {
            s_previousHandler = qInstallMessageHandler(myPrivateLogOutputCallback);
            m_logCallback = myPrivateLogOutputCallback;
        }
    } else if (!wanted && m_logCallback) {
        // The handler is put back before the owner is released; the other way round, another
        // logger could install its own in between and lose it here.
        qInstallMessageHandler(s_previousHandler);
        m_logCallback = nullptr;
        s_handlerOwner = nullptr;
    }
}

void CLogger::stopLogServer()
{
    QMutexLocker lock(&m_fileMtx);
    if (m_logCallback) {
        qInstallMessageHandler(s_previousHandler);
        m_logCallback = nullptr;
        s_handlerOwner = nullptr;
    }
    if (!m_logFile.isOpen())
        return;
    std::vector<QPair<QString, QString>> rest;
    {
        QMutexLocker queue(&m_mtx);
        rest.swap(m_logCache);
        // The writer will not see the lines taken here, so they are counted now; otherwise
        // waitWritten would miss its target.
        m_writtenCount += static_cast<quint64>(rest.size());
        m_written.wakeAll();
    }
    for (const auto &line : rest)
        m_logFile.write(lineBytes(line));
    m_logFile.close();
}

QString CLogger::getLogDir() const { return m_strLogDir; }
bool CLogger::isLogOnFile() const { return m_bIsPrintLogFile; }
bool CLogger::isLogEmitted() const { return m_bIsEmitted; }

QString CLogger::currentLogFile() const
{
    QMutexLocker lock(&m_fileMtx);
    return m_logFile.isOpen() ? m_logFile.fileName() : QString();
}

void CLogger::timeCleanLogs()
{
    const QDateTime deadline = QDateTime::currentDateTime().addDays(-kKeepDays);
    const QFileInfoList entries = QDir(m_strLogDir).entryInfoList({QStringLiteral("*") + QLatin1String(kLogSuffix)});
    for (const QFileInfo &fi : entries)
        if (fi.isFile() && fi.lastModified() < deadline)
            QFile::remove(fi.absoluteFilePath());
}

// Deletes the writable log files except the one being written. currentLogFile takes the file lock
// for a moment, so the caller must not hold it.
void CLogger::clearAllLogFile()
{
    const QString current = QFileInfo(currentLogFile()).fileName();
    const QFileInfoList entries = QDir(m_strLogDir).entryInfoList({QStringLiteral("*") + QLatin1String(kLogSuffix)},
                                                                 QDir::Files, QDir::Name);
    for (const QFileInfo &fi : entries)
        if (fi.isWritable() && fi.fileName() != current)
            QFile::remove(fi.absoluteFilePath());
}

QString CLogger::makePrefix(QtMsgType type, const QMessageLogContext &context, const QDateTime &at)
{
    return makePrefix(type, context, at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
}

QString CLogger::makePrefix(QtMsgType type, const QMessageLogContext &context, const QString &stamp)
{
    QString prefix = stamp;
    prefix += QLatin1String(levelWord(type));
    if (context.file && *context.file && context.function && *context.function) {
        const char *base = context.file;
        for (const char *p = context.file; *p; ++p)
            if (*p == '/')
                base = p + 1;
        prefix += QStringLiteral("(%1,%2,%3):")
                      .arg(QString::fromUtf8(base))
                      .arg(context.line)
                      .arg(QString::fromUtf8(context.function));
    } else {
        prefix += QLatin1Char(':');
    }
    return prefix;
}

void CLogger::myPrivateLogOutputCallback(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    CLogger *self = s_handlerOwner.load();
    if (!self || !(self->m_bIsPrintLogFile || self->m_bIsEmitted) || msg.isEmpty())
        return;
    // On the writer thread a fatal line must not wait, since the thread would be waiting for its
    // own work.
    const bool wait = type == QtFatalMsg && std::this_thread::get_id() != self->m_writerId;
    self->insertLog(qMakePair(makePrefix(type, context, localStamp()), msg), wait);
}

void CLogger::insertLog(const QPair<QString, QString> &line, bool waitWritten)
{
    QMutexLocker lock(&m_mtx);
    m_logCache.push_back(line);
    // Both counts only grow, so this is the line's place in the whole stream: after 7 earlier
    // lines it is 8, and it has been taken once m_writtenCount reaches 8.
    const quint64 mine = ++m_queuedCount;
    // The writer collects lines on its own beat; waking it for every line costs the
    // producer a thread switch. Fatal lines and a full batch wake it at once.
    if (m_writerWaiting && (waitWritten || m_logCache.size() >= kWakeBatch))
        m_cond.wakeAll();
    if (!waitWritten)
        return;
    // A fatal message ends the process when the handler returns: let the writer take it first.
    QDeadlineTimer deadline(kFatalWaitMs);
    while (m_writtenCount < mine && m_bThdRunning)
        if (!m_written.wait(&m_mtx, deadline))
            break;
}

// The target is fixed at the call, so later lines do not extend the wait: with 12 queued and 9
// written it waits for three more.
bool CLogger::waitWritten(int timeoutMs)
{
    QMutexLocker lock(&m_mtx);
    m_cond.wakeAll();
    const quint64 target = m_queuedCount;
    QDeadlineTimer deadline(timeoutMs);
    while (m_writtenCount < target)
        if (!m_bThdRunning || !m_written.wait(&m_mtx, deadline))
            return m_writtenCount >= target;
    return true;
}

// Called with the file lock held.
void CLogger::createNewLogFile()
{
    m_iFileCurrentSize = 0;
    if (m_logFile.isOpen())
        m_logFile.close();
    m_logFile.setFileName(m_strLogDir + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss.zzz"))
                          + QLatin1String(kLogSuffix));
    // NewOnly refuses a name that already exists, and Unbuffered hands each write straight to the
    // system, so written lines outlast a crash of the program.
    m_logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::NewOnly
                   | QIODevice::Unbuffered);
}

// Called with the file lock held. Writes a batch of lines with as few writes as the
// roll-over allows; the count grows by the bytes the file reports written.
void CLogger::writeLines(const std::vector<QPair<QString, QString>> &lines)
{
    if (!m_bIsPrintLogFile)
        return;
    QByteArray pending;
    auto flush = [this, &pending]() {
        if (pending.isEmpty())
            return;
        if (!m_logFile.isOpen())
            createNewLogFile();
        if (m_logFile.isOpen()) {
            const qint64 written = m_logFile.write(pending);
            if (written > 0)
                m_iFileCurrentSize += written;
        }
        pending.clear();
    };
    for (const auto &line : lines) {
        if (line.second.isEmpty())
            continue;
        pending += lineBytes(line);
        // A line is never split, and the one that crosses the limit stays in the old file. With a
        // limit of 100, 60 bytes written and 50 pending, the flush brings the file to 110 and a
        // new one is opened. The second test goes by the bytes really written, as flush itself may
        // have started a file.
        if (m_iFileCurrentSize + pending.size() > m_rollOverBytes) {
            flush();
            if (m_iFileCurrentSize > m_rollOverBytes)
                createNewLogFile();
        }
    }
    flush();
}

void CLogger::run()
{
    CMSExceptionHandler::prepareThread();
    std::vector<QPair<QString, QString>> batch;
    for (;;) {
        {
            QMutexLocker queue(&m_mtx);
            while (m_logCache.empty() && m_bThdRunning) {
                m_writerWaiting = true;
                m_cond.wait(&m_mtx, kWriteBeatMs);
                m_writerWaiting = false;
            }
            if (m_logCache.empty())
                break;
        }
        {
            // The file lock is taken before the swap and kept through the write, so stopLogServer
            // cannot write newer lines ahead of this batch. The batch may be empty if it took the
            // lines first.
            QMutexLocker file(&m_fileMtx);
            {
                QMutexLocker queue(&m_mtx);
                batch.swap(m_logCache);
            }
            writeLines(batch);
        }
        // Emitted on the writer thread with neither lock held, so a directly connected slot may
        // call setLogOnFile or log again without a deadlock.
        if (m_bIsEmitted)
            for (const auto &line : batch)
                if (!line.second.isEmpty())
                    emit signalPrintLogMsg(line.second);
        {
            QMutexLocker queue(&m_mtx);
            m_writtenCount += static_cast<quint64>(batch.size());
            m_written.wakeAll();
        }
        batch.clear();
        if (!m_bThdRunning)
            break;
    }
    // Threads still waiting test m_bThdRunning, so they are woken once more to see the stop.
    QMutexLocker queue(&m_mtx);
    m_written.wakeAll();
}
