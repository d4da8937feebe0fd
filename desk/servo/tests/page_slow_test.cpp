// The servo page's long waits, taken for real: the PID read, the default wait per entry and a
// drive whose results never come, while the window keeps handling its events.
#include "ServoParamAddress.h"
#include "ServoTestSupport.h"
#include "VelmoTableView.h"

#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTimer>

#include <iostream>

using namespace ServoTest;

namespace {

// Records the longest gap between two ticks of a 20 ms timer and whether the page was ever
// enabled while it ran.
class EventLoopProbe {
public:
    explicit EventLoopProbe(QWidget *page)
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this, page] {
            m_longestGapMs = qMax(m_longestGapMs, m_clock.restart());
            m_pageEnabled |= page->isEnabled();
        });
        m_timer.start(20);
    }
    qint64 longestGapMs() const { return m_longestGapMs; }
    bool pageWasEnabled() const { return m_pageEnabled; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longestGapMs = 0;
    bool m_pageEnabled = false;
};

class ServoPageWaits : public ServoWindow {};

TEST_F(ServoPageWaits, PidReadAsksForTheSixPidRowsAndCentresThem)
{
    ASSERT_TRUE(connectWindow());
    openServoPage();
    tick({});  // ticks do not matter
    for (int r = 32; r <= 37; ++r)
        setValue(r, -1.0);
    sim.clearRequests();
    btn("btnReadPID")->click();
    bool ok = false;
    EXPECT_EQ(outcome(&ok), QStringLiteral("读取成功!"));
    EXPECT_TRUE(ok);
    closeProgress();
    const auto posts = requests("POST", "/settings/readServoParams");
    const auto gets = requests("GET", "/settings/readServoParams");
    ASSERT_EQ(posts.size(), 1u);
    ASSERT_EQ(gets.size(), 1u);
    QStringList pidKeys;
    for (int r = 32; r <= 37; ++r) {
        pidKeys << standardRows().at(r).key();
        EXPECT_EQ(value(r).toDouble(), ServoParamAddress::dotDividedBitsValue(true, r % 4, storedValue(1, r))) << r;
    }
    EXPECT_EQ(entryKeys(posts[0]), pidKeys);
    EXPECT_GE(gets[0].atMs - posts[0].atMs, 6000);
    // The view scrolled to the fourth PID row and shows it in its middle half (the page's layout may
    // still settle after the scroll, so the exact centre is not asserted).
    const QRect row = view()->visualRect(model()->index(35, 0));
    const int height = view()->viewport()->height();
    EXPECT_TRUE(row.center().y() >= height / 4 && row.center().y() <= 3 * height / 4)
        << row.center().y() << " of " << height;

    // Without PID rows an empty request still goes out, and the empty answer is a failure.
    writeTemplate(standardRows().mid(0, 30));
    ASSERT_TRUE(window->importServoParamsExcel(templateFolder() + QStringLiteral("V1/servo_template.CSV")));
    sim.clearRequests();
    btn("btnReadPID")->click();
    QStringList list;
    EXPECT_EQ(outcome(&ok, &list), QStringLiteral("读取失败!"));
    EXPECT_FALSE(ok);
    EXPECT_EQ(list, QStringList());
    ASSERT_EQ(requests("POST", "/settings/readServoParams").size(), 1u);
    EXPECT_EQ(entryKeys(requests("POST", "/settings/readServoParams")[0]), QStringList());
}

TEST_F(ServoPageWaits, ResultsThatNeverComeEndTheReadAfterFiveTries)
{
    ASSERT_TRUE(connectWindow());
    openServoPage();
    tick({2, 3, 42});
    sim.setState(R"({"servo": {"pendingGets": 100}})");
    sim.clearRequests();
    EventLoopProbe probe(w("pageServoParams"));
    QElapsedTimer took;
    took.start();
    btn("btnReadAllServoParams")->click();
    const qint64 ms = took.elapsed();
    EXPECT_EQ(outcome(), QStringLiteral("获取伺服参数读取结果失败!"));
    EXPECT_EQ(requests("GET", "/settings/readServoParams").size(), 5u);
    EXPECT_GE(ms, 4 * 5000);  // four waits between the five tries
    // Events keep running during each 5 s wait; a loaded machine may still hold the loop a while.
    EXPECT_LE(probe.longestGapMs(), 2500);
    std::cout << "longest gap between two 20 ms ticks: " << probe.longestGapMs() << " ms\n";
    EXPECT_FALSE(probe.pageWasEnabled());
    EXPECT_TRUE(w("pageServoParams")->isEnabled());
}

TEST_F(ServoPageWaits, WithoutTheScriptsWordEachEntryWaits400Ms)
{
    updateScript = script({}, false);
    ASSERT_TRUE(connectWindow());
    openServoPage();
    tick({2, 3, 4});
    sim.clearRequests();
    btn("btnWriteAllServoParams")->click();
    EXPECT_EQ(outcome(), QStringLiteral("写入成功"));
    const auto posts = requests("POST", "/settings/modifyServoParams");
    const auto gets = requests("GET", "/settings/modifyServoParams");
    ASSERT_EQ(posts.size(), 1u);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_GE(gets[0].atMs - posts[0].atMs, 3 * 400);
}

} // namespace
