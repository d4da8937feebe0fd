/*
 * Makes a challenge number from the clock's milliseconds and compares a typed reply with that
 * number OR-ed with a compile-time mask; no challenge is stored, so the caller keeps it for the
 * check.
 */
#include "ChallengeLock.h"

#include <QTime>

#ifndef PRAXA_CHALLENGE_MASK
#error "PRAXA_CHALLENGE_MASK must be set by the build"
#endif
static_assert((PRAXA_CHALLENGE_MASK) > 0 && (PRAXA_CHALLENGE_MASK) <= 0xFFFF,
              "the challenge mask is a non-zero 16-bit value");

namespace ChallengeLock {

quint16 mask() { return static_cast<quint16>(PRAXA_CHALLENGE_MASK); }

int challengeFromMillis(int m)
{
    if (m < 10) return m * 1000;
    if (m < 100) return m * 100;
    return m * 10;
}

int newChallenge() { return challengeFromMillis(QTime::currentTime().msec()); }

// With an example mask of 0x00F0, challenge 1230 (0x04CE) gives 1278 (0x04FE).
int expectedAnswer(int challenge) { return challenge | static_cast<int>(mask()); }

bool isRightAnswer(int challenge, const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value == expectedAnswer(challenge);
}

}  // namespace ChallengeLock
