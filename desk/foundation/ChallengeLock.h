#pragma once
// Challenge/answer rule shared by the servo page lock and the serial-number tools' lock dialog.
#include <QString>

namespace ChallengeLock {

// The program's 16-bit mask (build setting PRAXA_CHALLENGE_MASK, never 0).
quint16 mask();

// A challenge from the milliseconds part m of the time of day: m*1000 (m < 10), m*100 (m < 100),
// else m*10; 0 when m is 0.
int challengeFromMillis(int m);
// A new challenge from the current time of day.
int newChallenge();

// The expected answer: challenge | mask.
int expectedAnswer(int challenge);

// True when text is a whole decimal number equal to the expected answer. Empty text, text with
// letters (even when its numeric prefix would match) and out-of-range numbers are false.
bool isRightAnswer(int challenge, const QString &text);

}  // namespace ChallengeLock
