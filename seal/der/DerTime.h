// UTC time texts as the seal library compares them: "YYYYMMDDHHMMSSZ" for
// the current time against stored UTCTime or GeneralizedTime contents.
#ifndef QEL_SEAL_DER_TIME_H
#define QEL_SEAL_DER_TIME_H

#include <cstddef>

namespace qel::seal {

inline constexpr size_t TIME_TEXT_LENGTH = 15;
// CompareTime's answer for a stored text of an unsupported length.
inline constexpr int TIME_OUT_OF_RANGE = -99;

// Writes the current UTC time and a terminating zero; 15, or 0 and nothing
// written when capacity is below 16.
size_t FormatNowTime(char *buffer, size_t capacity);

// Orders now (15 characters) against a stored time of 13 (UTCTime: century
// dropped from now), 15 (GeneralizedTime) or 20 characters (its digits and
// 'Z's are compared, separators dropped): -1, 0 or 1, or TIME_OUT_OF_RANGE
// for any other length or a null text.
int CompareTime(const char *now, const char *other, size_t otherLength);

// Whether a caller's time text can be checked against: empty (the checking
// object's own instant), 13 characters or more, or shorter with its first
// 'Z' as its last character. Texts longer than 31 characters are refused.
bool IsCheckableTime(const char *time);

} // namespace qel::seal

#endif
