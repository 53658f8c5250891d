// Date-time arithmetic on TDateTime (days since 30 December 1899; the fraction is the time of day).
//
// Contract: EncodeDate/EncodeTime raise EConvertError "Invalid argument to date encode" /
// "Invalid argument to time encode" for out-of-range parts. Negative date-times follow the
// system's convention: the integer part counts days back from 30 December 1899 and the absolute
// value of the fraction is the time of day (-1.25 is 29 December 1899, 06:00).
#pragma once

#include <cstdint>
#include <string>

#include "vor/core/types.h"

namespace vor {

struct TDateParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(const TDateParts& parts);
TDateParts DecodeDateTime(TDateTime value);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The current local date and time (through the platform clock).
TDateTime Now();

// "yyyy-mm-dd hh:nn:ss", the time left out when it is exactly midnight.
std::string DateTimeToText(TDateTime value);
// ISO 8601 "yyyy-mm-ddThh:nn:ss[.zzz]"; parse accepts that form, with or without the time.
std::string DateTimeToIso8601(TDateTime value);
bool TryIso8601ToDateTime(const std::string& text, TDateTime& out);

}  // namespace vor
