#pragma once
// The system file choosers of the system tools (no parent, no caption), with answers a test can
// give in advance.
#include <QString>

namespace FileChooser {

// A folder, folders only, symbolic links not resolved; empty when cancelled.
QString folder(const QString &start);
// An existing file; empty when cancelled.
QString openFile(const QString &start, const QString &filter);

// Tests: the next chooser opens no dialog and answers choice (empty: cancelled).
void answerNext(const QString &choice);
// The start folder the last chooser was given.
QString lastStart();

} // namespace FileChooser
