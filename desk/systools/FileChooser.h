#pragma once
// The system file chooser of the system tools for a file to open (no parent, no caption), with
// the answer a test can give in advance. Folders are chosen through FolderChoice.
#include <QString>

namespace FileChooser {

// An existing file; empty when cancelled.
QString openFile(const QString &start, const QString &filter);

// Tests: the next chooser opens no dialog and answers choice (empty: cancelled).
void answerNext(const QString &choice);

} // namespace FileChooser
