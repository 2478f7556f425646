/*
 * Converts untyped QVariant values into text, money, whole numbers and day numbers, and formats
 * them for screens and reports. Integers, doubles and booleans take fast paths that give the same
 * results as parsing their text; everything else goes through ReadNumber or ReadDate. Conversions
 * clamp or return zero rather than fail, except where an overflow is raised as DbError and
 * reported through ReportError under the function's name, after which the result is empty or zero.
 * Key filtering, range checks and yes/no questions use the dialog layer, so tests can answer them.
 */
#include "shell/functions.h"

#include <cmath>
#include <limits>

#include "shell/dialogs.h"
#include "shell/errors.h"

namespace kbl {

namespace {
// The largest amount CCurX returns: positive amounts beyond it, or too large to convert at all,
// come back as this cap.
const Currency kCurCap = Currency::FromInt(100000000000000LL);  // 10^14

// Numbers the record sets give (integers, doubles, booleans) are read without a detour through
// text; each gives exactly what reading its text would. A double's text has 17 significant
// digits, which read back as the same double.
bool IsSignedInteger(int type) {
  return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Short || type == QMetaType::Long;
}

// Rounds a number to a whole number, halves to even, as a double (nullopt when not a number).
std::optional<double> WholeNumber(const QVariant& v) {
  const int type = v.typeId();
  if (type == QMetaType::Double || type == QMetaType::Float) {
    const double d = v.toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return d == 0 ? 0.0 : RoundHalfEven(d, 0);  // the text of -0 reads as 0
  }
  if (IsSignedInteger(type)) {
    const qlonglong n = v.toLongLong();
    // Integers of magnitude below 2^53 convert to double exactly; larger ones are read as text
    // instead.
    if (n > -(1LL << 53) && n < (1LL << 53)) return static_cast<double>(n);
  }
  // True counts as -1 and False as 0, the values CB2Chk expects.
  if (type == QMetaType::Bool) return v.toBool() ? -1.0 : 0.0;
  auto d = ReadNumber(v);
  if (!d) return std::nullopt;
  return RoundHalfEven(d->ToDouble(), 0);
}

// Whole amount with thousands separators; negatives in parentheses; zero as zeroText.
QString Pattern(Currency c, int decimals) {
  Currency r = c.RoundTo(decimals);
  int64_t raw = r.Raw();
  bool neg = raw < 0;
  // Negating raw + 1 and adding one back gives the magnitude even for the most negative int64
  // value, whose plain negation would overflow.
  uint64_t a = neg ? static_cast<uint64_t>(-(raw + 1)) + 1 : static_cast<uint64_t>(raw);
  uint64_t whole = a / 10000;
  uint64_t frac = a % 10000;
  QString s = GroupThousands(QString::number(whole));
  if (decimals > 0) {
    // Raw holds ten-thousandths: for 1234567.89 with two decimals, raw 12345678900 gives whole
    // 1234567 and frac 8900, so the text is 1,234,567.89; -5 shows as (5).
    QString f = QString::number(frac).rightJustified(4, '0').left(decimals);
    s += '.' + f;
  }
  if (neg) s = '(' + s + ')';
  return s;
}

// Money values arrive as text in the user's decimal notation; this program writes "." as its point.
QVariant DecimalFix(const QVariant& v) { return v; }
}  // namespace

QString GroupThousands(const QString& digits) {
  QString out;
  int n = digits.size();
  for (int i = 0; i < n; ++i) {
    out += digits[i];
    int left = n - 1 - i;
    // A comma follows each digit that has a multiple of three digits after it: 1234567 becomes
    // 1,234,567.
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return out;
}

QString CStrX(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return QString();
  switch (v.typeId()) {
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: {
      // A single-precision value shows the digits it holds (7), not those of its double widening.
      const int digits = v.typeId() == QMetaType::Float ? 7 : 15;
      double d = v.toDouble();
      // Whole values below 10^digits print without a point or exponent, so 2.0 shows as 2; others
      // get that many significant digits in fixed or exponent form.
      if (d == std::floor(d) && std::fabs(d) < std::pow(10.0, digits)) return QString::number(static_cast<qlonglong>(d));
      return QString::number(d, 'g', digits);
    }
    case QMetaType::QDate:
      return FormatDate(v);
    default:
      if (v.metaType() == QMetaType::fromType<Currency>()) return v.value<Currency>().ToString();
      return v.toString();
  }
}

Currency CCurX(const QVariant& v) {
  try {
    const int type = v.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float) {
      // The 17-digit text of d is within 2e-16 of it relative, so below 10^10 its ten-thousandths
      // lie within 0.02 of d * 10000; one a quarter or more from a half rounds as that text does.
      const double x = v.toDouble() * 10000.0;
      if (std::fabs(x) < 1e14) {
        const double r = RoundHalfEven(x, 0);
        // A product within a quarter of its rounded whole is taken directly; one nearer a half
        // goes on to the text route below, which decides.
        if (std::fabs(x - r) < 0.25) return Currency::FromRaw(static_cast<int64_t>(r));
      }
    } else if (IsSignedInteger(type)) {
      const qlonglong n = v.toLongLong();
      // Integers within plus or minus 10^12 become whole amounts directly; larger ones go through
      // the text route and may be capped.
      if (n > -1000000000000LL && n < 1000000000000LL) return Currency::FromInt(n);
    } else if (type == QMetaType::Bool) {
      return Currency::FromInt(v.toBool() ? -1 : 0);
    }
    auto d = ReadNumber(v);
    if (!d) return Currency();
    auto c = d->ToCurrency();
    if (!c) {
      // A number too large for Currency: a negative one raises Overflow, which the catch below
      // reports and turns into zero; a positive one returns the cap.
      if (d->negative) throw DbError(6, QStringLiteral("Overflow"));
      return kCurCap;
    }
    if (*c > kCurCap) return kCurCap;
    return *c;
  } catch (...) {
    ReportError(QStringLiteral("Functions.CCurX"));
    return Currency();
  }
}

int16_t CIntX(const QVariant& v) {
  auto w = WholeNumber(v);
  if (!w) return 0;
  // Out-of-range values clamp to the int16 limits, so 40000 gives 32767; non-numbers give 0.
  if (*w > 32767) return 32767;
  if (*w < -32768) return -32768;
  return static_cast<int16_t>(*w);
}

int32_t CLngX(const QVariant& v) {
  auto w = WholeNumber(v);
  if (!w) return 0;
  if (*w > 2147483647.0) return 2147483647;
  if (*w < -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(*w);
}

double CDateX(const QVariant& v) {
  auto d = ReadDate(v);
  return d ? DayNumber(*d) : kNoDate;
}

// Only -1 (True) gives a checked box, 1; every other value, including 1 itself, gives 0.
int CB2Chk(const QVariant& v) { return CIntX(v) == -1 ? 1 : 0; }

Currency RoundCur(const QVariant& v) {
  try {
    if (!ReadNumber(v)) return Currency();
    Currency c = CCurX(v);
    // Dividing by 100 and converting back to Currency, which holds ten-thousandths, leaves the
    // amount's hundredths in its four places; multiplying by 100 then gives a value in whole
    // cents.
    double q = c.ToDouble() / 100.0;
    return Currency::FromDouble(q).MulInt(100);
  } catch (...) {
    ReportError(QStringLiteral("Functions.RoundCur"));
    return Currency();
  }
}

namespace {
bool IsDateValue(const QVariant& v) {
  return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
}
// Below zero when a comes before b: dates by their day, numbers as numbers, texts without regard to case.
int Compare(const QVariant& a, const QVariant& b) {
  // Two dates compare by day number and two numbers by value; any other pair, a date against a
  // number included, compares as case-insensitive text.
  if (IsDateValue(a) && IsDateValue(b)) {
    const double x = CDateX(a), y = CDateX(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  auto x = ReadNumber(a), y = ReadNumber(b);
  if (x && y) {
    const double p = x->ToDouble(), q = y->ToDouble();
    return p < q ? -1 : (p > q ? 1 : 0);
  }
  return CStrX(a).compare(CStrX(b), Qt::CaseInsensitive);
}
}  // namespace

// On a tie, Maximum and Minimum both return b.
QVariant Maximum(const QVariant& a, const QVariant& b) { return Compare(a, b) > 0 ? a : b; }

QVariant Minimum(const QVariant& a, const QVariant& b) { return Compare(a, b) < 0 ? a : b; }

bool IsEmptyString(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return true;
  // Null, empty text or text made only of spaces counts as empty; text holding a tab or other
  // whitespace besides spaces does not.
  return CStrX(v).trimmed().isEmpty() && CStrX(v).count(' ') == CStrX(v).size();
}

QString FormatInt(const QVariant& v) {
  try {
    auto w = WholeNumber(v);
    double n = w ? *w : 0.0;
    // Outside the int16 range the Overflow is reported and the result is empty; negatives take a
    // leading minus, unlike FormatLong's parentheses.
    if (n > 32767 || n < -32768) throw DbError(6, QStringLiteral("Overflow"));
    QString s = GroupThousands(QString::number(static_cast<int>(std::fabs(n))));
    return n < 0 ? '-' + s : s;
  } catch (...) {
    ReportError(QStringLiteral("Functions.FormatInt"));
    return QString();
  }
}

QString FormatLong(const QVariant& v) {
  try {
    auto w = WholeNumber(v);
    double n = w ? *w : 0.0;
    if (n > 2147483647.0 || n < -2147483648.0) throw DbError(6, QStringLiteral("Overflow"));
    return Pattern(Currency::FromInt(static_cast<int64_t>(n)), 0);
  } catch (...) {
    ReportError(QStringLiteral("Functions.FormatLong"));
    return QString();
  }
}

QString FormatCur(const QVariant& v) {
  try {
    return Pattern(CCurX(DecimalFix(v)), 0);
  } catch (...) {
    ReportError(QStringLiteral("Functions.FormatCur"));
    return QString();
  }
}

QString FormatCur2(const QVariant& v) {
  try {
    Currency c = CCurX(DecimalFix(v));
    // RoundCur brings the amount to whole cents before the two decimals are written.
    return Pattern(RoundCur(QVariant::fromValue(c)), 2);
  } catch (...) {
    ReportError(QStringLiteral("Functions.FormatCur"));
    return QString();
  }
}

QString FormatCur4(const QVariant& v) {
  try {
    return Pattern(CCurX(DecimalFix(v)), 4);
  } catch (...) {
    ReportError(QStringLiteral("Functions.FormatCur4"));
    return QString();
  }
}

namespace {
QString DateText(const QVariant& v, bool medium) {
  auto d = ReadDate(v);
  // Non-dates and kNoDate give empty text; other dates read as a two-digit day, a three-letter
  // month and the year, joined by hyphens, with a two-digit year in the medium form.
  if (!d || DayNumber(*d) == kNoDate) return QString();
  static const char* mon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  QString day = QString::number(d->day()).rightJustified(2, '0');
  QString year = medium ? QString::number(d->year() % 100).rightJustified(2, '0')
                        : QString::number(d->year()).rightJustified(4, '0');
  return day + '-' + QLatin1String(mon[d->month() - 1]) + '-' + year;
}
}  // namespace

QString FormatDate(const QVariant& v) { return DateText(v, false); }
QString FormatMedDate(const QVariant& v) { return DateText(v, true); }

QString PadR(const QVariant& v, int n) {
  if (n <= 0) return QString();
  // Pads with spaces or cuts to exactly n characters; n of zero or less gives empty text.
  QString s = CStrX(v) + QString(n, ' ');
  return s.left(n);
}

QString StrTran(const QVariant& v, const QString& find, const QString& replacement) {
  QString s = CStrX(v);
  if (find.isEmpty()) return s;
  // The search starts again from the beginning after each replacement; a replacement that contains
  // the text searched for would never end, so that case replaces each occurrence once.
  if (replacement.contains(find, Qt::CaseInsensitive)) {
    return QString(s).replace(find, replacement, Qt::CaseInsensitive);
  }
  int at;
  while ((at = s.indexOf(find, 0, Qt::CaseInsensitive)) >= 0) s.replace(at, find.size(), replacement);
  return s;
}

QString PathPart(const QString& path) {
  int at = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  // Both slash kinds count as separators; a path without one has no folder part and gives empty
  // text.
  return at < 0 ? QString() : path.left(at);
}

void ListSetup(QStringList& list, const QString& value) { list.append(value); }

KeyFilter::KeyFilter(const QString& filter) {
  const QString f = filter.toUpper();
  // Filter letters, in any case: F allows any character but the listed punctuation; N, P or Z
  // allow digits and space; P also allows minus and parentheses; Y allows the letters Y and N.
  // Minus is allowed unless the filter has +, and point or comma unless it has Z. So "N" takes
  // digits, space, minus, point and comma, while "Z+" takes only digits and space.
  anyBut_ = f.contains('F');
  digits_ = f.contains('N') || f.contains('P') || f.contains('Z');
  signs_ = f.contains('P');
  minus_ = !f.contains('+');
  point_ = !f.contains('Z');
  yesNo_ = f.contains('Y');
}

bool KeyFilter::Allows(int key) const {
  // Backspace, Tab and Enter pass under every filter.
  if (key == 8 || key == 9 || key == 13) return true;
  const QChar c(key);
  if (anyBut_ && !QStringLiteral(" :;,./\\|<>*?").contains(c)) return true;
  if (digits_ && (c == ' ' || (key >= '0' && key <= '9'))) return true;
  if (signs_ && (c == '-' || c == '(' || c == ')')) return true;
  if (minus_ && c == '-') return true;
  if (point_ && (c == '.' || c == ',')) return true;
  if (yesNo_ && QStringLiteral("YyNn").contains(c)) return true;
  return false;
}

bool IsValidKey(int key, const QString& filter) {
  if (KeyFilter(filter).Allows(key)) return true;
  ErrorSound();
  return false;
}

bool IsValidCur(const QVariant& v) {
  Currency c = CCurX(v);
  const Currency lim = Currency::FromRaw(9999999999900LL);  // 999,999,999.99
  // An amount out of range sounds the error and shows the message before false is returned.
  if (c >= -lim && c <= lim) return true;
  ErrorSound();
  MsgBox(QStringLiteral("Value must be in the range -999,999,999.99 to 999,999,999.99"), vbOKOnly, vbExclamation,
         QStringLiteral("Invalid Entry"));
  return false;
}

void ErrorSound() {
  for (int i = 0; i < 4; ++i) Beep();
}

bool Confirm(const QString& prompt, const QString& title) {
  // Yes is the default button here and No in ConfirmNo; in both, only Yes returns true.
  return MsgBox(prompt, vbYesNo, vbQuestion, title, vbYes) == vbYes;
}

bool ConfirmNo(const QString& prompt, const QString& title) {
  return MsgBox(prompt, vbYesNo, vbQuestion, title, vbNo) == vbYes;
}

}  // namespace kbl
