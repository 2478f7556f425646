#pragma once
// Value types shared by the whole program: exact currency, day-number dates and the number reader.
#include <QDate>
#include <QString>
#include <QVariant>
#include <cmath>
#include <cstdint>
#include <optional>

namespace kbl {

// n / d to the nearest whole number, halves to the even one; d > 0. Whole-number work only, so money
// rounds exactly and without a 128-bit division.
constexpr int64_t DivideHalfEven(int64_t n, int64_t d) {
  int64_t q = n / d, r = n % d;
  if (r < 0) r += d, q -= 1;
  if (2 * r > d || (2 * r == d && (q & 1) != 0)) q += 1;
  return q;
}

// Fixed point with four decimals in a 64-bit count of ten-thousandths.
class Currency {
 public:
  constexpr Currency() = default;
  static constexpr Currency FromRaw(int64_t ten_thousandths) {
    Currency c;
    c.raw_ = ten_thousandths;
    return c;
  }
  // Nearest ten-thousandth, halves to even whatever the rounding mode. Beyond the range the nearest
  // end (see InRange); infinities and NaN give 0.
  static Currency FromDouble(double d) {
    const double x = d * 10000.0;
    if (std::fabs(x) < 0x1p62) {                      // so false for NaN and infinities
      int64_t n = static_cast<int64_t>(x);            // toward zero
      const double rest = x - static_cast<double>(n);  // exact at this size
      if (rest >= 0.5) n += rest > 0.5 || (n & 1) != 0;
      else if (rest <= -0.5) n -= rest < -0.5 || (n & 1) != 0;
      return FromRaw(n);
    }
    return FromDoubleAnySize(d);
  }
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
  Currency RoundTo(int decimals) const {
    if (decimals >= 4) return *this;
    const int64_t unit = decimals <= 0 ? 10000 : decimals == 1 ? 1000 : decimals == 2 ? 100 : 10;
    // Wraps like the machine rather than trapping when the rounded amount leaves the range.
    return FromRaw(static_cast<int64_t>(static_cast<uint64_t>(DivideHalfEven(raw_, unit)) * unit));
  }
  // Plain text: "-1234.5" style, no grouping, no trailing zeros.
  QString ToString() const;

 private:
  static Currency FromDoubleAnySize(double d);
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
