#pragma once
// Copies a folder tree on a thread of its own and reports progress and the end by signals.
// The source folder lands as a whole inside the target: copying pkg into T gives T/pkg.
// The copy is made in a staging folder beside its destination and moved into place only
// when every file was copied, so a failed copy leaves the target as it was.
#include <QObject>
#include <QString>

class QThread;

class CopyFolderAFiles : public QObject {
    Q_OBJECT

public:
    CopyFolderAFiles();
    // Stops the worker thread; the program itself keeps its copier until it ends.
    ~CopyFolderAFiles() override;

signals:
    void signal_copyFolder(const QString &fromDir, const QString &toDir, bool coverFileIfExist);
    void signal_deleteFolder(const QString &dirPath);
    void signal_copyFolderFinished(bool ok);
    void signal_copyFolderProgress(int progress, int total);

public slots:
    bool copyFolder(const QString &fromDir, const QString &toDir, bool coverFileIfExist);
    bool deleteFolder(const QString &dirPath);

private:
    bool copyFolderHandle(const QString &fromDir, const QString &toDir, bool coverFileIfExist);

    QThread *m_thread;
};
