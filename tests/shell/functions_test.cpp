/*
 * Checks the shell's conversion, rounding, formatting, date, text, key-filter and confirmation
 * helpers, and the fixed-point Currency type. Tests built on KblTest read the fixture's dialogs
 * recorder for message requests and beeps. A test that expects a report queues an answer with
 * Answer before the call, then inspects requests. Currency results are compared through Raw(),
 * which the cases show to be the amount in ten-thousandths, so 2.5 gives 25000. The CurrencyTest
 * cases run without the fixture and check exact products and half-to-even rounding, including
 * under each floating-point rounding mode.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <vector>
#include <limits>

#include "shell/functions.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

using test::KblTest;

// Wraps UTF-8 text in a QString QVariant, so a case can give a value as text rather than as a
// number.
QVariant S(const char* s) { return QVariant(QString::fromUtf8(s)); }

// Adds nothing to KblTest; TEST_F needs it so each test gets the fixture's dialogs recorder.
class FunctionsTest : public KblTest {};

TEST_F(FunctionsTest, CCurXReadsEveryNumberFormAndNothingElse) {
  struct Case {
    QVariant in;
    // Expected Raw(), in ten-thousandths: "(1,234.56)" reads as -1234.56 and gives -12345600.
    int64_t raw;
  } cases[] = {
      {QVariant(), 0},
      {S(""), 0},
      {S("abc"), 0},
      {S("12abc"), 0},
      {S("(1,234.56)"), -12345600},
      {S("1,234.56-"), -12345600},
      {S(" $1,234.56 "), 12345600},
      {S("1E15"), 1000000000000000000LL},
      {S("1e3"), 10000000},
      {S("10.12345"), 101234},  // half to even at the fourth decimal
      {S("10.12355"), 101236},
      {S("10.123451"), 101235},
      {QVariant(2.5), 25000},
      {QVariant(10.135), 101350},
      {QVariant(true), -10000},
      {S("1,5"), 150000},  // the comma is a thousands separator here
      {S("1.2.3"), 0},
      {S("-"), 0},
      // A blank between groups of three digits separates thousands; any other blank ends the number.
      {S("30 000"), 300000000},
      {S("1 234 567.5"), 12345675000LL},
      {S("(30 000)"), -300000000},
      {S("3 6"), 0},
      {S("5 0x"), 0},
      {S("30 00"), 0},
      {S("30 0000"), 0},
      {S("30  000"), 0},
      {S("30 000.5 1"), 0},
  };
  // The input's text is streamed into the failure message so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(CCurX(c.in).Raw(), c.raw) << c.in.toString().toStdString();
  // Text that is not wholly a number is rejected silently as 0, unlike an amount out of range,
  // which raises a report.
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(FunctionsTest, CCurXBelowTheRangeIsReportedAndGivesZero) {
  // Queues the answer for the one report the conversion is expected to raise.
  dialogs.Answer(vbOK);
  EXPECT_EQ(CCurX(S("-1E20")).Raw(), 0);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().title, "Functions.CCurX");
}

// A number held as a number reads exactly as its text does (the text a double gives with 17
// significant digits): halves at the fourth decimal and at the unit, amounts near and beyond the
// ranges, and a million generated ones.
TEST_F(FunctionsTest, NumbersReadAsTheirTexts) {
  // Gives the text a value would be typed as: a double as 17 significant digits, which is enough
  // to read back as the same double, and any other type as QVariant's own string.
  auto text = [](const QVariant& v) {
    if (v.typeId() == QMetaType::Double) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", v.toDouble());
      return S(buf);
    }
    return QVariant(v.toString());
  };
  // Fixed values sit on halves at the fourth decimal (0.00005, 10.12345), halves at the unit (2.5,
  // 3.5), one half past the Integer and Long limits (32767.5, -32768.5, 2147483647.5), the
  // smallest subnormal, 2^53 and the largest qlonglong.
  std::vector<QVariant> values = {QVariant(0.0), QVariant(-0.0), QVariant(0.00005), QVariant(-0.00005),
                                  QVariant(0.00015), QVariant(10.12345), QVariant(10.12355), QVariant(1234.56),
                                  QVariant(-1234.56), QVariant(2.5), QVariant(-2.5), QVariant(3.5), QVariant(32767.5),
                                  QVariant(-32768.5), QVariant(2147483647.5), QVariant(1e10), QVariant(99999999.99995),
                                  QVariant(1e14), QVariant(1e15), QVariant(5e-324), QVariant(0.1 + 0.2),
                                  QVariant(40000), QVariant(-40000), QVariant(0), QVariant(qlonglong(1) << 53),
                                  QVariant(999999999999LL), QVariant(1000000000000LL), QVariant(-3000000000LL),
                                  QVariant(std::numeric_limits<qlonglong>::max())};
  // A fixed seed gives the same million values on every run.
  uint64_t state = 88172645463325252ULL;
  // An xorshift generator: three shift-and-xor steps on a 64-bit state; a nonzero state never
  // becomes zero.
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 1000000; ++i) {
    const uint64_t r = next();
    // Four kinds of value are generated in turn, chosen by i % 4.
    switch (i % 4) {
      // Whole cents from -10,000,000,000.00 to 10,000,000,000.00: r % 2000000000001 gives 0 to
      // 2e12, and subtracting 1e12 centres that range on zero.
      case 0: values.emplace_back(static_cast<double>(static_cast<int64_t>(r % 2000000000001ULL) - 1000000000000LL) / 100.0); break;
      // Ten-thousandths within ±10000, plus 0.00005, so each value lies on a half of the fourth
      // decimal; a remainder of 100000123 gives 0.0123 + 0.00005 = 0.01235.
      case 1: values.emplace_back(static_cast<double>(static_cast<int64_t>(r % 200000001ULL) - 100000000) / 10000.0 + 0.00005); break;
      // A 53-bit mantissa (r >> 11) scaled by 2^-100 to 2^-11, spreading values from far below a
      // ten-thousandth up to below 2^42.
      case 2: values.emplace_back(std::ldexp(static_cast<double>(r >> 11), static_cast<int>(r % 90) - 100)); break;
      // Integers of random size: r is shifted right by 1 to 63 bits, the low bit picks the sign,
      // and integer division by 1000000 truncates.
      default: values.emplace_back(static_cast<qlonglong>(r >> (1 + r % 63)) * ((r & 1) ? 1 : -1) / 1000000); break;
    }
  }
  // Counts the values compared; after the loop it must equal the vector's size.
  long checked = 0;
  for (const QVariant& v : values) {
    const QVariant t = text(v);
    // A number and its text must give the same result from all three conversions; ASSERT stops at
    // the first mismatch rather than reporting thousands.
    ASSERT_EQ(CCurX(v).Raw(), CCurX(t).Raw()) << t.toString().toStdString();
    ASSERT_EQ(CIntX(v), CIntX(t)) << t.toString().toStdString();
    ASSERT_EQ(CLngX(v), CLngX(t)) << t.toString().toStdString();
    ++checked;
  }
  // Booleans are checked apart, as they have no numeric text here: true reads as -1 (raw -10000)
  // and false as 0.
  for (bool b : {true, false}) {
    EXPECT_EQ(CCurX(b).Raw(), b ? -10000 : 0);
    EXPECT_EQ(CIntX(b), b ? -1 : 0);
    EXPECT_EQ(CLngX(b), b ? -1 : 0);
  }
  EXPECT_EQ(checked, static_cast<long>(values.size()));
  // Amounts beyond the range are reported the same way in both forms.
  dialogs.Answer(vbOK);
  // Two answers are queued, one for each report: the number form and the text form of the same
  // amount.
  dialogs.Answer(vbOK);
  EXPECT_EQ(CCurX(-1e20).Raw(), CCurX(S("-1e20")).Raw());
  EXPECT_EQ(dialogs.requests.size(), 2u);
}

// CIntX clamps to -32768..32767 and CLngX to the 32-bit range; text is read as CCurX reads it, so
// "(1,000)" is -1000.
TEST_F(FunctionsTest, IntegerConversionsClampAndRoundHalfToEven) {
  EXPECT_EQ(CIntX(40000), 32767);
  EXPECT_EQ(CIntX(-40000), -32768);
  // Halves go to the even neighbour: 2.5 gives 2 while 3.5 gives 4.
  EXPECT_EQ(CIntX(2.5), 2);
  EXPECT_EQ(CIntX(3.5), 4);
  EXPECT_EQ(CIntX(S("-2.5")), -2);
  EXPECT_EQ(CIntX(S("x")), 0);
  EXPECT_EQ(CIntX(QVariant()), 0);
  EXPECT_EQ(CLngX(S("1e12")), 2147483647);
  EXPECT_EQ(CLngX(S("-1e12")), -2147483647 - 1);
  EXPECT_EQ(CLngX(S("(1,000)")), -1000);
  // Among these inputs only -1 and true give 1; the number 1 and an empty value give 0.
  EXPECT_EQ(CB2Chk(-1), 1);
  EXPECT_EQ(CB2Chk(true), 1);
  EXPECT_EQ(CB2Chk(1), 0);
  EXPECT_EQ(CB2Chk(QVariant()), 0);
}

// RoundCur keeps two decimals, halving to even: 10.135 lies halfway between 10.13 and 10.14, and 3
// is odd, so it goes up to raw 101400.
TEST_F(FunctionsTest, RoundCurRoundsToCentsHalfToEven) {
  struct Case {
    QVariant in;
    int64_t raw;
  } cases[] = {{S("10.124"), 101200}, {S("10.126"), 101300}, {S("10.135"), 101400}, {QVariant(10.135), 101400},
               {S("-10.135"), -101400}, {S("junk"), 0}, {QVariant(), 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundCur(c.in).Raw(), c.raw) << c.in.toString().toStdString();
}

// FormatCur rounds to whole units half to even and shows negatives in parentheses: -1234.5 gives
// (1,234) and 1235.5 gives 1,236.
TEST_F(FunctionsTest, FormattersFollowTheirPatterns) {
  EXPECT_EQ(FormatCur(-1234.5), "(1,234)");
  EXPECT_EQ(FormatCur(S("1235.5")), "1,236");
  EXPECT_EQ(FormatCur(0), "0");
  EXPECT_EQ(FormatCur(QVariant()), "0");
  EXPECT_EQ(FormatCur(S("999.60")), "1,000");
  EXPECT_EQ(FormatCur2(1234.567), "1,234.57");
  // -0.005 rounds to even zero, and zero shows without parentheses.
  EXPECT_EQ(FormatCur2(S("-0.005")), "0.00");
  EXPECT_EQ(FormatCur4(0.07), "0.0700");
  EXPECT_EQ(FormatCur4(S("-1234567.12345")), "(1,234,567.1234)");
  EXPECT_EQ(FormatLong(-5), "(5)");
  EXPECT_EQ(FormatLong(S("1234567")), "1,234,567");
  EXPECT_EQ(FormatInt(S("12345.5")), "12,346");
  // FormatInt shows a negative with a minus sign, unlike the currency and Long formatters.
  EXPECT_EQ(FormatInt(-1234), "-1,234");
  EXPECT_EQ(FormatInt(S("abc")), "0");
  EXPECT_TRUE(dialogs.requests.empty());
}

// A value past the formatter's range (40000 beyond 32767, 3e9 beyond the 32-bit Long range) gives
// empty text and a report titled with the function's name.
TEST_F(FunctionsTest, IntegerFormattersReportValuesBeyondTheirRange) {
  dialogs.Answer(vbOK);
  dialogs.Answer(vbOK);
  EXPECT_EQ(FormatInt(40000), "");
  EXPECT_EQ(FormatLong(S("3e9")), "");
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[0].title, "Functions.FormatInt");
  EXPECT_EQ(dialogs.requests[1].title, "Functions.FormatLong");
}

TEST_F(FunctionsTest, DatesReadInEveryAcceptedFormAndFormat) {
  const QDate may31(1999, 5, 31);
  for (const char* s : {"5-31-99", "5/31/99", "31-may-99", "31/may/99", "May 31, 1999", "31-May-1999", "1999-05-31"})
    EXPECT_EQ(CDateX(S(s)), DayNumber(may31)) << s;
  // Two-digit years 29 and below land in the 2000s, and 30 and above in the 1900s.
  EXPECT_EQ(CDateX(S("1-1-29")), DayNumber(QDate(2029, 1, 1)));
  EXPECT_EQ(CDateX(S("1-1-30")), DayNumber(QDate(1930, 1, 1)));
  // An impossible day such as 30 February gives kNoDate rather than rolling over.
  EXPECT_EQ(CDateX(S("2-30-2000")), kNoDate);
  EXPECT_EQ(CDateX(S("hello")), kNoDate);
  EXPECT_EQ(CDateX(QVariant()), kNoDate);
  EXPECT_EQ(CDateX(36526), kNoDate);  // a bare number is not a date
  EXPECT_EQ(DayNumber(QDate(100, 1, 1)), kNoDate);
  // DayNumber counts days so that 1 January 2000 is 36526; year 100 is outside its range and gives
  // kNoDate.
  EXPECT_EQ(DayNumber(QDate(2000, 1, 1)), 36526.0);

  // FormatDate shows a four-digit year and FormatMedDate a two-digit one; kNoDate, an empty value
  // and unreadable text give "".
  EXPECT_EQ(FormatDate(DateValue(QDate(2000, 12, 5))), "05-Dec-2000");
  EXPECT_EQ(FormatMedDate(DateValue(QDate(2000, 12, 5))), "05-Dec-00");
  EXPECT_EQ(FormatDate(DateValue(kNoDate)), "");
  EXPECT_EQ(FormatDate(QVariant()), "");
  EXPECT_EQ(FormatDate(S("12/5/2000")), "05-Dec-2000");
}

TEST_F(FunctionsTest, TextHelpers) {
  EXPECT_EQ(PadR(S("Car"), 6), "Car   ");
  // PadR cuts text longer than the width, as well as padding shorter text with blanks.
  EXPECT_EQ(PadR(S("Automobile"), 6), "Automo");
  EXPECT_EQ(PadR(QVariant(), 3), "   ");
  EXPECT_EQ(StrTran(S("1.234.5"), ".", ","), "1,234,5");
  EXPECT_EQ(StrTran(S("AbcABC"), "b"), "AcAC");
  EXPECT_EQ(StrTran(S("aa"), "a", "aa"), "aaaa");  // never loops on a replacement holding the text
  // PathPart keeps what comes before the last slash; a name without a slash gives "".
  EXPECT_EQ(PathPart("/opt/kbl/KBL00W"), "/opt/kbl");
  EXPECT_EQ(PathPart("KBL00W"), "");
  EXPECT_TRUE(IsEmptyString(QVariant()));
  EXPECT_TRUE(IsEmptyString(S("   ")));
  EXPECT_FALSE(IsEmptyString(S(" x ")));
  EXPECT_EQ(Maximum(S("10"), S("9")).toString(), "10");  // numbers compare as numbers
  // Text compares without regard to case here: in code-point order 'B' would sort before 'a'.
  EXPECT_EQ(Minimum(S("apple"), S("Banana")).toString(), "apple");
  const QVariant dec5 = DateValue(QDate(2000, 12, 5)), jan1 = DateValue(QDate(2001, 1, 1));
  EXPECT_EQ(Maximum(dec5, jan1), jan1);  // dates compare as dates, not as their text
  EXPECT_EQ(Minimum(jan1, dec5), dec5);
  EXPECT_EQ(CStrX(QVariant()), "");
  EXPECT_EQ(CStrX(12.5), "12.5");
  // 0.15f held as a double is 0.15000000596..., yet CStrX shows the float's own shortest digits.
  EXPECT_EQ(CStrX(QVariant(0.15f)), "0.15");  // a single shows its own digits
  EXPECT_EQ(CStrX(QVariant(1234567.0f)), "1234567");
  EXPECT_EQ(CStrX(0.1 + 0.2), "0.3");
  QStringList l;
  // Each call adds one entry, in call order.
  ListSetup(l, "AB");
  ListSetup(l, "BC");
  EXPECT_EQ(l, QStringList({"AB", "BC"}));
}

// Cases trace each filter: N accepts digits, '-', '.' and ','; NZ+ accepts only digits and blanks;
// F rejects ':' and '?'; lower-case "nz+" acts like "NZ+". A rejected key beeps four times.
TEST_F(FunctionsTest, KeyFilters) {
  struct Case {
    const char* filter;
    char key;
    bool ok;
  } cases[] = {
      {"NZ+", '5', true},  {"NZ+", ' ', true},  {"NZ+", '-', false}, {"NZ+", '.', false},
      {"NZ+", 'a', false}, {"N", '-', true},    {"N", '.', true},    {"N", ',', true},
      {"N", 'a', false},   {"F", 'a', true},    {"F", ':', false},   {"F", '?', false},
      {"P", '(', true},    {"Y", 'y', true},    {"Y+Z", 'x', false}, {"nz+", '7', true},
  };
  for (const auto& c : cases) {
    // Reset for each case so the beep count belongs to this key alone.
    dialogs.beeps = 0;
    EXPECT_EQ(IsValidKey(c.key, c.filter), c.ok) << c.filter << " " << c.key;
    EXPECT_EQ(dialogs.beeps, c.ok ? 0 : 4) << c.filter << " " << c.key;
  }
  // Backspace (8), Tab (9) and Enter (13) pass NZ+ even though it rejects other non-digits.
  for (int k : {8, 9, 13}) EXPECT_TRUE(IsValidKey(k, "NZ+"));
}

// The range is ±999,999,999.99; beyond it comes an exclamation box titled "Invalid Entry", and the
// check beeps four times.
TEST_F(FunctionsTest, IsValidCurChecksTheRangeWithItsMessage) {
  EXPECT_TRUE(IsValidCur(S("999999999.99")));
  EXPECT_TRUE(IsValidCur(S("-999,999,999.99")));
  EXPECT_TRUE(dialogs.requests.empty());
  dialogs.Answer(vbOK);
  EXPECT_FALSE(IsValidCur(S("1000000000")));
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().text, "Value must be in the range -999,999,999.99 to 999,999,999.99");
  EXPECT_EQ(dialogs.Last().title, "Invalid Entry");
  EXPECT_EQ(dialogs.Last().icon, vbExclamation);
  EXPECT_EQ(dialogs.beeps, 4);
}

// Queued answers are consumed in order: Yes to Confirm, No to ConfirmNo.
TEST_F(FunctionsTest, ConfirmAndConfirmNoDifferOnlyInTheDefault) {
  dialogs.Answer(vbYes);
  dialogs.Answer(vbNo);
  EXPECT_TRUE(Confirm("Go?"));
  EXPECT_FALSE(ConfirmNo("Delete?", "Sure"));
  EXPECT_EQ(dialogs.requests[0].defaultButton, vbYes);
  EXPECT_EQ(dialogs.requests[0].title, "Korbela (2000)");
  EXPECT_EQ(dialogs.requests[0].buttons, vbYesNo);
  EXPECT_EQ(dialogs.requests[0].icon, vbQuestion);
  EXPECT_EQ(dialogs.requests[1].defaultButton, vbNo);
  EXPECT_EQ(dialogs.requests[1].title, "Sure");
}

TEST(CurrencyTest, ArithmeticIsExact) {
  Currency a = Currency::FromRaw(6667), b = Currency::FromInt(9780);
  // 6667 raw is 0.6667 and FromInt(9780) is 97800000 raw; the exact product 6520.326 is 65203260
  // raw.
  EXPECT_EQ((a * b).Raw(), 65203260);  // 0.6667 * 9780 = 6520.326
  EXPECT_EQ((Currency::FromRaw(1) * Currency::FromRaw(5000)).Raw(), 0);  // 0.00005 to even
  EXPECT_EQ((Currency::FromRaw(3) * Currency::FromRaw(5000)).Raw(), 2);  // 0.00015 to even
  EXPECT_EQ(Currency::FromInt(-1234).RoundTo(0).Raw(), -12340000);
  // -1234.5 lies halfway; the even neighbour is -1234.
  EXPECT_EQ(Currency::FromRaw(-12345000).RoundTo(0).Raw(), -12340000);
  EXPECT_EQ(Currency::FromRaw(25000).RoundTo(0).Raw(), 20000);
  EXPECT_EQ(RoundHalfEven(2.5), 2.0);
  EXPECT_EQ(RoundHalfEven(0.665, 2), 0.66);  // 0.665 is below a half in binary
}

// Each case gives a raw amount, the decimals to keep (of four) and the raw result: 12345 (1.2345)
// to three decimals is halfway, and 4 is even, giving 12340.
TEST(CurrencyTest, RoundingToDecimalsHalvesToEven) {
  struct Case {
    int64_t raw;
    int decimals;
    int64_t rounded;
  } cases[] = {
      {12345, 4, 12345},  {12345, 3, 12340},   {12355, 3, 12360},   {12350, 2, 12400},  {12250, 2, 12200},
      {12500, 1, 12000},  {13500, 1, 14000},   {15000, 0, 20000},   {25000, 0, 20000},  {25001, 0, 30000},
      {-12345, 3, -12340}, {-12355, 3, -12360}, {-15000, 0, -20000}, {-25000, 0, -20000}, {-24999, 0, -20000},
      {-1, 0, 0},         {4999, 0, 0},        {5000, 0, 0},        {5001, 0, 10000},   {25000, -3, 20000},
      {9223372036854765000, 0, 9223372036854760000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Currency::FromRaw(c.raw).RoundTo(c.decimals).Raw(), c.rounded) << c.raw << " to " << c.decimals;
}

// Raw times raw overflows 64 bits in each case (2000000000000001 × 5000 exceeds 9.22e18) before it
// is scaled back by 10000, yet the result is exact.
TEST(CurrencyTest, ProductsBeyondSixtyFourBitsStayExact) {
  struct Case {
    int64_t a, b, product;
  } cases[] = {
      {2000000000000001, 5000, 1000000000000000},   // 1e15 + 0.5: the even neighbour
      {2000000000000003, 5000, 1000000000000002},   // 1e15 + 1.5: up to the even one
      {-2000000000000003, 5000, -1000000000000002},
      {3000000000, 4000000000, 1200000000000000},
      {-3000000000, -4000000000, 1200000000000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((Currency::FromRaw(c.a) * Currency::FromRaw(c.b)).Raw(), c.product) << c.a << " x " << c.b;
    // Both operand orders are checked so neither can take a different path.
    EXPECT_EQ((Currency::FromRaw(c.b) * Currency::FromRaw(c.a)).Raw(), c.product) << c.b << " x " << c.a;
  }
}

// Halves go to the even neighbour in every rounding mode the floating-point environment may be left in.
TEST(CurrencyTest, DoublesHalveToEvenWhateverTheRoundingMode) {
  struct Case {
    double value;  // each times 10000 is exact
    int64_t raw;
  } cases[] = {
      {0.03125, 312},  {0.09375, 938},  {-0.03125, -312}, {-0.09375, -938}, {0.0001, 1},     {-0.0, 0},
      {1.5, 15000},    {1e14, 1000000000000000000},        {1e15, std::numeric_limits<int64_t>::max()},
      {-1e15, std::numeric_limits<int64_t>::min()},        {std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  struct Whole {
    double value, rounded;
  } wholes[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.49999999999999994, 0}, {-0.5, 0}, {4503599627370495.5, 4503599627370496}};
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  // The caller's mode is restored at the end, so later tests are not left in another rounding
  // mode.
  const int saved = std::fegetround();
  for (int mode : modes) {
    std::fesetround(mode);
    for (const auto& c : cases) {
      volatile double v = c.value;  // worked out at run time, in this mode
      EXPECT_EQ(Currency::FromDouble(v).Raw(), c.raw) << c.value << " in mode " << mode;
    }
    for (const auto& w : wholes) {
      volatile double v = w.value;
      EXPECT_EQ(RoundHalfEven(v), w.rounded) << w.value << " in mode " << mode;
    }
  }
  std::fesetround(saved);
  EXPECT_EQ(RoundHalfEven(0.125, 2), 0.12);
  EXPECT_EQ(RoundHalfEven(-0.125, 2), -0.12);
  EXPECT_DOUBLE_EQ(RoundHalfEven(1.2e-23, 23), 1e-23);  // beyond the exact powers of ten
  // Negative decimals round to tens of units: 1250 to hundreds is halfway and goes to even 1200.
  EXPECT_EQ(RoundHalfEven(1250.0, -2), 1200.0);
}

}  // namespace
}  // namespace kbl
