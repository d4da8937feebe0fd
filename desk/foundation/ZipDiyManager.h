#pragma once
// Packs a folder into a ZIP archive (optionally with a password) and unpacks archives with
// the 7-Zip program.
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>

struct ZipFileInfo {
    QString dstFilePath; // entry name in the archive
    QFileInfo fileInfo;
    QString srcFilePath;
    bool isDir = false;
};

class ZipDiyManager : public QObject {
    Q_OBJECT

public:
    ZipDiyManager();

    // Packs strSrcDir into the new archive strDstZip; entries are named after the folder
    // itself ("logs/a/b.txt"). False, with no archive left, when the folder is empty or
    // missing or an entry cannot be added.
    bool zipDiyCompress(const QString &strSrcDir, const QString &strDstZip, const QString &password);
    // Unpacks strSrcZip into strDstPath with 7-Zip; the password goes to 7-Zip on its
    // standard input. Archives with entries that would land outside the target, or with
    // symbolic links, are refused before anything is unpacked.
    bool zipUnCompress(const QString &strSrcZip, const QString &strDstPath, const QString &password);
    // Why the latest unpacking failed, as 7-Zip or the entry check says it ("ERROR: Wrong
    // password : a.tar.gz"); empty after a success.
    QString lastError() const { return m_lastError; }
    // Packing without the top-level entries named in filteredDirList, plus the folder
    // strSelectedDir when it is given.
    bool zipCompressFilterDir(const QString &strSrcDir, const QString &strDstZip, const QString &password,
                              const QStringList &filteredDirList, const QString &strSelectedDir);

    // The 7-Zip program: tool/7-Zip/7z below the program folder, else 7z on the PATH; empty
    // when there is none.
    static QString findSevenZip(const QString &appDir);
    // Uses the given program in place of the looked-up one (empty: look it up again).
    void setSevenZipProgram(const QString &program);

    // True when every entry of a 7-Zip listing stays inside the target folder.
    static bool isSafeEntryPath(const QString &entry);

private:
    struct SevenZipRun {
        bool started = false;
        int exitCode = -1;
        QByteArray output;
        QByteArray errors;
    };
    // The line of 7-Zip's output that says why it failed.
    static QString failureOf(const SevenZipRun &run);
    SevenZipRun runSevenZip(const QStringList &arguments, const QString &password);
    bool entriesAreSafe(const QString &archive, const QString &password);

    QString m_sevenZipProgram;
    QString m_lastError;
};
