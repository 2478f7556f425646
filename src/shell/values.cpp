/*
 * Implements the shared value types: Currency arithmetic on a 64-bit count of ten-thousandths,
 * half-to-even rounding of doubles, dates as day numbers from 30 December 1899, and readers that
 * turn untyped values into numbers and dates. Numbers pass through Decimal (sign, digit string,
 * power of ten). ParseNumberText fills a Decimal from text, and it converts exactly to Currency or
 * through strtod to double. ReadDate splits text into three tokens and tries ISO, month-first,
 * day-first and month-name forms.
 */
#include "shell/values.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kbl {

namespace {
// 2^63 is exact in a double, so comparing the scaled double against it decides the range without
// any integer overflow.
constexpr double kRawLimit = 9.2233720368547758e18;  // 2^63 ten-thousandths

// Halves to even whatever the floating-point environment says. Whole numbers (-0 included),
// infinities and NaN come back as they are.
double NearestEven(double x) {
  // From 2^52 upward every double is whole, and the int64 cast below needs a value that fits.
  if (!(std::fabs(x) < 0x1p52)) return x;  // whole already at this size, or not a number
  double fl = static_cast<double>(static_cast<int64_t>(x));  // toward zero
  // The cast truncates toward zero, so negative values step down one. For -2.5: the cast gives -2,
  // this gives -3, diff is 0.5, and -3 is odd, so -2 is returned.
  if (fl > x) fl -= 1.0;
  const double diff = x - fl;
  if (diff == 0) return x;
  if (diff > 0.5) return fl + 1.0;
  if (diff < 0.5) return fl;
  return (static_cast<int64_t>(fl) & 1) == 0 ? fl : fl + 1.0;
}

// 10 to the power 0 to 22, every one exact in a double.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Same rounding as DivideHalfEven but on 128 bits, for products of two raw amounts that overflow
// int64. den must be positive.
__int128 DivRoundEven(__int128 num, __int128 den) {
  // den > 0
  __int128 q = num / den;
  __int128 r = num % den;
  if (r < 0) { r += den; q -= 1; }
  __int128 twice = r * 2;
  if (twice > den || (twice == den && (q % 2 != 0))) q += 1;
  return q;
}
}  // namespace

bool Currency::InRange(double d) {
  double scaled = d * 10000.0;
  // The scaled value is tested, not d. So 9.2e14 is in range (9.2e18 ten-thousandths), while
  // 9.3e14 is not.
  return std::isfinite(scaled) && scaled < kRawLimit && scaled >= -kRawLimit;
}

Currency Currency::FromDoubleAnySize(double d) {
  if (!std::isfinite(d)) return Currency();
  double scaled = NearestEven(d * 10000.0);
  if (scaled >= kRawLimit) return FromRaw(std::numeric_limits<int64_t>::max());
  if (scaled < -kRawLimit) return FromRaw(std::numeric_limits<int64_t>::min());
  return FromRaw(static_cast<int64_t>(scaled));
}

Currency Currency::operator*(Currency o) const {
  int64_t p;
  // Fast path when the raw product fits in int64, otherwise the exact 128-bit product is divided.
  // For 1.5 * 2.25: 15000 * 22500 = 337500000, and dividing by 10000 gives 33750, that is 3.375.
  if (!__builtin_mul_overflow(raw_, o.raw_, &p)) return FromRaw(DivideHalfEven(p, 10000));
  return FromRaw(static_cast<int64_t>(DivRoundEven(static_cast<__int128>(raw_) * o.raw_, 10000)));
}

QString Currency::ToString() const {
  // Working in 128 bits lets the most negative raw value be negated without overflow.
  __int128 r = raw_;
  bool neg = r < 0;
  if (neg) r = -r;
  int64_t whole = static_cast<int64_t>(r / 10000);
  int frac = static_cast<int>(r % 10000);
  QString s = QString::number(static_cast<qulonglong>(whole));
  if (frac) {
    QString f = QString::number(frac).rightJustified(4, '0');
    while (f.endsWith('0')) f.chop(1);
    s += '.' + f;
  }
  return neg ? '-' + s : s;
}

double RoundHalfEven(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  // The table keeps the usual scales exact; other decimal counts fall back to pow. For example,
  // 0.125 to 2 decimals scales to exactly 12.5, which rounds to even 12, giving 0.12.
  const double p = decimals >= 0 && decimals <= 22 ? kPowersOfTen[decimals] : std::pow(10.0, decimals);
  return NearestEven(v * p) / p;
}

namespace {
// Day zero. DayNumber gives 1 for 31 December 1899 and negative numbers for earlier dates.
const QDate kBase(1899, 12, 30);
}

double DayNumber(const QDate& d) { return static_cast<double>(kBase.daysTo(d)); }

// floor drops a time-of-day fraction, also below zero: -0.5 becomes day -1, 29 December 1899.
QDate DateFromDayNumber(double day) { return kBase.addDays(static_cast<qint64>(std::floor(day))); }

QVariant DateValue(double day) { return QVariant(DateFromDayNumber(day)); }
QVariant DateValue(const QDate& d) { return QVariant(d); }

double Decimal::ToDouble() const {
  if (digits.empty()) return negative ? -0.0 : 0.0;
  // Builds text such as "-125e-2" and leaves the correctly rounded conversion to strtod.
  std::string s = (negative ? "-" : "") + digits + "e" + std::to_string(exponent);
  return std::strtod(s.c_str(), nullptr);
}

std::optional<Currency> Decimal::ToCurrency() const {
  if (digits.empty()) return Currency();
  // value in ten-thousandths = digits * 10^(exponent+4)
  int shift = exponent + 4;
  // With more than 20 digits before the point in ten-thousandths, the value is at least 10^20,
  // already past int64. This test also keeps the 128-bit loops below from overflowing.
  if (static_cast<int>(digits.size()) + shift > 20) return std::nullopt;
  __int128 n = 0;
  if (shift >= 0) {
    for (char c : digits) n = n * 10 + (c - '0');
    for (int i = 0; i < shift; ++i) n *= 10;
  } else {
    // Keep the digits that matter for rounding, fold the rest into a sticky tail.
    int keep = static_cast<int>(digits.size()) + shift;  // digits left of the point (ten-thousandths)
    __int128 whole = 0;
    for (int i = 0; i < keep; ++i) whole = whole * 10 + (digits[i] - '0');
    int first = keep >= 0 ? digits[keep] - '0' : 0;
    bool rest = false;
    for (size_t i = static_cast<size_t>(std::max(keep + 1, 0)); i < digits.size(); ++i)
      if (digits[i] != '0') rest = true;
    if (keep < 0) {
      // All digits are below a half of a ten-thousandth.
      n = 0;
    } else {
      n = whole;
      // A first dropped digit of 5 with only zeros after it is a tie, which goes to the even
      // whole.
      if (first > 5 || (first == 5 && (rest || (whole % 2 != 0)))) n += 1;
    }
  }
  if (n > static_cast<__int128>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  int64_t v = static_cast<int64_t>(n);
  return Currency::FromRaw(negative ? -v : v);
}

namespace {

// Three ASCII digits from `at`, not followed by a fourth: a thousands group.
bool IsDigitGroup(const QString& s, int at, int n) {
  auto digit = [&](int k) { return k < n && s[k].isDigit() && s[k].unicode() < 128; };
  return digit(at) && digit(at + 1) && digit(at + 2) && !digit(at + 3);
}

bool ParseNumberText(QString s, Decimal& out) {
  s = s.trimmed();
  if (s.isEmpty()) return false;
  bool neg = false;
  // Parentheses mark a negative. A minus sign inside flips it back, so "(-5)" reads as 5.
  if (s.startsWith('(') && s.endsWith(')')) {
    neg = true;
    s = s.mid(1, s.size() - 2).trimmed();
  }
  int i = 0;
  const int n = s.size();
  bool sign_seen = false, cur_seen = false;
  // Takes at most one sign and one "$" in either order. Blanks are allowed only after one of them,
  // so "- $ 12" and "$-12" both read as -12.
  auto take_prefix = [&]() {
    for (;;) {
      if (i < n && (s[i] == '+' || s[i] == '-') && !sign_seen) {
        sign_seen = true;
        if (s[i] == '-') neg = !neg;
        ++i;
      } else if (i < n && s[i] == '$' && !cur_seen) {
        cur_seen = true;
        ++i;
      } else if (i < n && s[i] == ' ' && (sign_seen || cur_seen)) {
        ++i;
      } else {
        break;
      }
    }
  };
  take_prefix();
  std::string digits;
  int exponent = 0;
  bool any_digit = false, point = false;
  for (; i < n; ++i) {
    QChar c = s[i];
    if (c.isDigit() && c.unicode() < 128) {
      any_digit = true;
      digits.push_back(static_cast<char>(c.unicode()));
      if (point) --exponent;
    } else if (c == ',' && !point && any_digit) {
      continue;
    } else if (c == ' ' && !point && any_digit && IsDigitGroup(s, i + 1, n)) {
      // A blank between digit groups separates thousands ("30 000"), as a comma does.
      continue;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return false;
  // d and D also mark an exponent. Reading stops adding to the exponent once it reaches 100000, so
  // long digit runs cannot overflow. A marker with no digits after it rejects the whole text.
  if (i < n && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    int j = i + 1;
    bool eneg = false;
    if (j < n && (s[j] == '+' || s[j] == '-')) { eneg = s[j] == '-'; ++j; }
    int start = j;
    long e = 0;
    while (j < n && s[j].isDigit() && s[j].unicode() < 128) {
      if (e < 100000) e = e * 10 + (s[j].unicode() - '0');
      ++j;
    }
    if (j == start) return false;
    exponent += static_cast<int>(eneg ? -e : e);
    i = j;
  }
  // Trailing sign and currency symbol.
  while (i < n && s[i] == ' ') ++i;
  // A sign and a "$" may also follow the number, each only if not already taken in front. So "12-"
  // reads as -12, while "-12-" fails.
  if (i < n && (s[i] == '+' || s[i] == '-') && !sign_seen) {
    sign_seen = true;
    if (s[i] == '-') neg = !neg;
    ++i;
  }
  while (i < n && s[i] == ' ') ++i;
  if (i < n && s[i] == '$' && !cur_seen) ++i;
  while (i < n && s[i] == ' ') ++i;
  if (i != n) return false;
  size_t nz = digits.find_first_not_of('0');
  // For "0012.3400", the digits are "00123400" with exponent -4. Stripping leading zeros gives
  // "123400". Moving the trailing zeros into the exponent leaves "1234" with exponent -2.
  digits = nz == std::string::npos ? std::string() : digits.substr(nz);
  // Drop trailing zeros into the exponent so huge texts stay short.
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  // Zero is never negative and always has exponent 0, so every spelling of zero gives the same
  // Decimal.
  out.negative = neg && !digits.empty();
  out.digits = digits;
  out.exponent = digits.empty() ? 0 : exponent;
  return true;
}

bool DecimalFromDouble(double d, Decimal& out) {
  if (!std::isfinite(d)) return false;
  char buf[64];
  // 17 significant digits are enough to round-trip a double, so 0.1 arrives as
  // 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return ParseNumberText(QString::fromLatin1(buf), out);
}

}  // namespace

std::optional<Decimal> ReadNumber(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  Decimal d;
  switch (v.typeId()) {
    case QMetaType::Bool:
      // True reads as -1 (negative, digit "1") and false as zero.
      d.negative = v.toBool();
      d.digits = v.toBool() ? "1" : "";
      return d;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long: {
      qlonglong n = v.toLongLong();
      if (!ParseNumberText(QString::number(n), d)) return std::nullopt;
      return d;
    }
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
      if (!ParseNumberText(QString::number(v.toULongLong()), d)) return std::nullopt;
      return d;
    case QMetaType::Double:
    case QMetaType::Float:
      if (!DecimalFromDouble(v.toDouble(), d)) return std::nullopt;
      return d;
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
      if (!ParseNumberText(v.toString(), d)) return std::nullopt;
      return d;
    default:
      break;
  }
  // A Currency is read back from its own plain text, which ParseNumberText takes exactly.
  if (v.canConvert<Currency>() && v.metaType() == QMetaType::fromType<Currency>()) {
    if (!ParseNumberText(v.value<Currency>().ToString(), d)) return std::nullopt;
    return d;
  }
  return std::nullopt;
}

namespace {

int MonthFromName(const QString& name) {
  static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                "jul", "aug", "sep", "oct", "nov", "dec"};
  QString l = name.toLower();
  if (l.size() < 3) return 0;
  static const char* full[] = {"january", "february", "march", "april", "may", "june", "july",
                               "august", "september", "october", "november", "december"};
  for (int m = 0; m < 12; ++m) {
    if (l == QLatin1String(names[m]) || l == QLatin1String(full[m])) return m + 1;
    // "sept" is the only four-letter form accepted besides the three-letter and full names.
    if (m == 8 && l == QLatin1String("sept")) return 9;
  }
  return 0;
}

int FullYear(const QString& y) {
  int n = y.toInt();
  // One- and two-digit years pivot at 30: "29" is 2029 and "30" is 1930. Longer years stand as
  // written.
  if (y.size() <= 2) return n < 30 ? 2000 + n : 1900 + n;
  return n;
}

QDate MakeDate(int y, int m, int d) {
  QDate q(y, m, d);
  // Days such as 31 April are invalid, and callers test for the invalid date.
  return q.isValid() ? q : QDate();
}

}  // namespace

std::optional<QDate> ReadDate(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  if (v.typeId() == QMetaType::QDate) {
    QDate d = v.toDate();
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
  }
  if (v.typeId() == QMetaType::QDateTime) {
    QDate d = v.toDateTime().date();
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
  }
  if (v.typeId() != QMetaType::QString) return std::nullopt;
  QString s = v.toString().trimmed();
  if (s.isEmpty()) return std::nullopt;

  // Split into numeric and alphabetic tokens; separators are - / . , and blanks.
  QStringList tok;
  QString cur;
  auto flush = [&] {
    if (!cur.isEmpty()) tok << cur;
    cur.clear();
  };
  for (QChar c : s) {
    if (c.isLetterOrNumber()) {
      // A change between digits and letters starts a new token, so "12Mar2024" splits into 12, Mar
      // and 2024.
      if (!cur.isEmpty() && cur[0].isDigit() != c.isDigit()) flush();
      cur += c;
    } else if (c == '-' || c == '/' || c == '.' || c == ',' || c == ' ') {
      flush();
    } else {
      return std::nullopt;
    }
  }
  flush();
  if (tok.size() != 3) return std::nullopt;
  auto isNum = [](const QString& t) { return t[0].isDigit(); };
  QDate d;
  if (isNum(tok[0]) && isNum(tok[1]) && isNum(tok[2])) {
    if (tok[0].size() == 4) {
      d = MakeDate(tok[0].toInt(), tok[1].toInt(), tok[2].toInt());  // ISO year-month-day
    } else if (tok[0].size() <= 2 && tok[1].size() <= 2 && tok[2].size() <= 4) {
      // "13/05/24" fails as month 13 and is then read as 13 May 2024. "05/06/24" always reads as 6
      // May 2024.
      int a = tok[0].toInt(), b = tok[1].toInt(), y = FullYear(tok[2]);
      d = MakeDate(y, a, b);                // month first, the North American order
      if (!d.isValid()) d = MakeDate(y, b, a);  // then day first
    }
  } else if (isNum(tok[0]) && !isNum(tok[1]) && isNum(tok[2])) {
    int m = MonthFromName(tok[1]);
    // Day, month name, year, as in "5 Jan 2024".
    if (m && tok[0].size() <= 2 && tok[2].size() <= 4) d = MakeDate(FullYear(tok[2]), m, tok[0].toInt());
  } else if (!isNum(tok[0]) && isNum(tok[1]) && isNum(tok[2])) {
    int m = MonthFromName(tok[0]);
    // Month name first, as in "January 5, 2024", where the comma is a separator.
    if (m && tok[1].size() <= 2 && tok[2].size() <= 4) d = MakeDate(FullYear(tok[2]), m, tok[1].toInt());
  }
  if (!d.isValid()) return std::nullopt;
  return d;
}

}  // namespace kbl
