/*
 * Tests how ChallengeLock turns milliseconds into a challenge and which typed answers it accepts.
 */
#include "ChallengeLock.h"

#include <gtest/gtest.h>

TEST(ChallengeLock, ChallengeFromMillisecondsCoversEveryRange)
{
    struct Case { int m; int challenge; };
    // One-digit values count times 1000, two-digit ones times 100 and three-digit ones times 10:
    // 55 gives 5500. The pairs 9, 10 and 99, 100 cover both changes of range.
    const Case cases[] = {{0, 0}, {1, 1000}, {9, 9000}, {10, 1000}, {55, 5500}, {99, 9900},
                          {100, 1000}, {456, 4560}, {999, 9990}};
    for (const Case &c : cases)
        EXPECT_EQ(ChallengeLock::challengeFromMillis(c.m), c.challenge) << "m=" << c.m;
    for (int i = 0; i < 50; ++i) {
        const int c = ChallengeLock::newChallenge();
        EXPECT_TRUE(c == 0 || (c >= 1000 && c <= 9990 && c % 10 == 0)) << c;
    }
}

TEST(ChallengeLock, OnlyTheExactAnswerOpens)
{
    // With a zero mask the answer would equal the challenge, which the list below expects to be
    // refused.
    ASSERT_NE(ChallengeLock::mask(), 0);
    const int challenge = 4560;
    const int answer = challenge | ChallengeLock::mask();
    EXPECT_EQ(ChallengeLock::expectedAnswer(challenge), answer);
    EXPECT_TRUE(ChallengeLock::isRightAnswer(challenge, QString::number(answer)));
    const QString refused[] = {"", " ", QString::number(answer) + "x", "x" + QString::number(answer),
                               QString::number(answer + 1), QString::number(challenge),
                               "99999999999999999999", "0x" + QString::number(answer, 16)};
    for (const QString &t : refused)
        EXPECT_FALSE(ChallengeLock::isRightAnswer(challenge, t)) << t.toStdString();
    // A zero challenge needs the mask itself.
    EXPECT_TRUE(ChallengeLock::isRightAnswer(0, QString::number(ChallengeLock::mask())));
}
