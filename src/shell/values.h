#pragma once
// Value types shared by the whole program: exact currency, day-number dates and the number reader.
#include <QDate>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace kbl {

// Fixed point with four decimals in a 64-bit count of ten-thousandths.
class Currency {
 public:
  constexpr Currency() = default;
  static constexpr Currency FromRaw(int64_t ten_thousandths) {
    Currency c;
    c.raw_ = ten_thousandths;
    return c;
  }
  // Nearest ten-thousandth, halves to even. Out of range is the caller's concern (see InRange).
  static Currency FromDouble(double d);
  static Currency FromFloat(float f) { return FromDouble(static_cast<double>(f)); }
  static constexpr Currency FromInt(int64_t units) { return FromRaw(units * 10000); }
  static bool InRange(double d);

  constexpr int64_t Raw() const { return raw_; }
  double ToDouble() const { return static_cast<double>(raw_) / 10000.0; }

  constexpr Currency operator+(Currency o) const { return FromRaw(raw_ + o.raw_); }
  constexpr Currency operator-(Currency o) const { return FromRaw(raw_ - o.raw_); }
  constexpr Currency operator-() const { return FromRaw(-raw_); }
  Currency& operator+=(Currency o) { raw_ += o.raw_; return *this; }
  Currency& operator-=(Currency o) { raw_ -= o.raw_; return *this; }
  // Currency times currency: exact product, rounded half to even at the fourth decimal.
  Currency operator*(Currency o) const;
  // Currency times a whole number: exact.
  Currency MulInt(int64_t n) const { return FromRaw(raw_ * n); }
  // Currency times a float or double: computed in double, converted back half to even.
  Currency operator*(double d) const { return FromDouble(ToDouble() * d); }
  Currency operator*(float f) const { return FromDouble(ToDouble() * static_cast<double>(f)); }
  double operator/(Currency o) const { return ToDouble() / o.ToDouble(); }

  constexpr auto operator<=>(const Currency&) const = default;

  // Rounded to a number of decimals (0..4), halves to even.
  Currency RoundTo(int decimals) const;
  // Plain text: "-1234.5" style, no grouping, no trailing zeros.
  QString ToString() const;

 private:
  int64_t raw_ = 0;
};

// Half-to-even rounding of a double to a number of decimals.
double RoundHalfEven(double v, int decimals = 0);

// Dates are day numbers counted from 30 December 1899 (as doubles); 1 January 100 is the no-date value.
constexpr double kNoDate = -657434.0;
double DayNumber(const QDate& d);
QDate DateFromDayNumber(double day);
// A date as an untyped value (what a date field holds).
QVariant DateValue(double day);
QVariant DateValue(const QDate& d);

// A number as the number reader sees it: sign, decimal digits and a power of ten.
struct Decimal {
  bool negative = false;
  std::string digits;  // without leading zeros; empty means zero
  int exponent = 0;    // value = digits * 10^exponent
  double ToDouble() const;
  // Exact conversion to ten-thousandths, halves to even; nullopt when beyond 64 bits.
  std::optional<Currency> ToCurrency() const;
};

// Reads a value as a number: numbers, booleans (-1/0), and texts with blanks, a sign before or after,
// parentheses for negatives, thousands separators, one decimal point, an optional "$" and exponent.
// Null, empty text and anything else give nullopt.
std::optional<Decimal> ReadNumber(const QVariant& v);
// Reads a value as a date: dates, and texts in the program's accepted forms. nullopt otherwise.
std::optional<QDate> ReadDate(const QVariant& v);

}  // namespace kbl

Q_DECLARE_METATYPE(kbl::Currency)
