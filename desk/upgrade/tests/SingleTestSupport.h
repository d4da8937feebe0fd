#pragma once
// The main window connected inside a virtual controller for the single-upgrade tests (on top of
// the one-key tests' fixture): the single page and its buttons, the file dialog driven through
// its menu or its import rows, the main-control dialog, the progress notice and its outcome, the
// single requests the service got.
#include "OneKeyTestSupport.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class WidgetSingleUpgrade;
class WidgetSingleUpgradeMainControl;
class WidgetSingleUpgrading;

namespace SingleTest {

extern const char kRequest[];  // /update/Halm/singleFwAndXml
extern const char kStatus[];   // /update/singleStatus

// Scripted replies of the service: a request's result text and a status.
QString requestReply(const QString &result, int times = 1);
QString statusReply(int result, int errorCode = 0, int times = 1);

// Files with these names (content: the name) in a fresh folder below the test's temporary dir.
QStringList localFiles(const QString &dir, const QStringList &names);

} // namespace SingleTest

class SingleFixture : public OneKeyFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The advanced page of the connected window.
    void openPage();
    // Clicks the page's upgrade button of a component key (empty key: the main control).
    void clickKey(const QString &key);
    // The key's dialog in import mode with these files in its rows, then "升级".
    void importFiles(const QString &key, const QStringList &paths);
    // The key's dialog with a package of its menu, then "升级" when the labels hold files.
    void choose(const QString &key, const QString &family, const QString &package);
    // The main-control dialog with a package of its menu, or a browsed folder, then "升级".
    void chooseMainControl(const QString &family, const QString &package);
    void importMainControl(const QString &folder);

    WidgetSingleUpgrade *dialog();
    WidgetSingleUpgradeMainControl *mainDialog();
    WidgetSingleUpgrading *notice();
    // Waits for the notice's end: 2 (success panel), -1 (failure panel) or 0 (neither in time: a
    // status that never comes is told after the desk's own bounds, long on a loaded machine).
    int outcome(int ms = 90000);
    QString failureText();
    // A text as the notice shows it, without the line breaks and blanks its width puts in.
    static QString joined(QString text) { return text.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')); }
    // Closes the notice with the button of its panel.
    void closeNotice();

    // The bodies of the single requests the scripted service got, and their slave ids.
    QList<QJsonObject> bodies();
    QList<int> slaveIds();

    QString files;  // a temporary folder for local files
};
