/*
 * Holds the rate rules the benefit figures use: the province list, the sales tax rates and flags
 * from the province settings file, the standby charge rate, months and reduction, the per-km
 * operating cost rates, and the days of a year a vehicle is available. The per-km rates are
 * globals: SetConstants gives them defaults, GetConstants asks the user for them and saves them,
 * and OpCostRate reads them. Each public function reports its own errors under "KblW." and its
 * name, and then returns 0, empty or false.
 */
#include "calc/taxrules.h"

#include <charconv>
#include <cmath>

#include "shell/dialogs.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/settings.h"

namespace kbl {

QStringList gProvinces;
float gKmRateThisYear = 0;
float gKmRateThisYearSman = 0;
float gKmRateNextYear = 0;
float gKmRateNextYearSman = 0;

void ProvSetup() {
  try {
    // Cleared first, so calling it again does not add the codes twice.
    gProvinces.clear();
    for (const char* p : {"AB", "BC", "MB", "NB", "NF", "NS", "NT", "ON", "PE", "QC", "SK", "YT"})
      ListSetup(gProvinces, QString::fromLatin1(p));
  } catch (...) {
    ReportError(QStringLiteral("KblW.ProvSetup"));
  }
}

bool IsProv(const QString& code) {
  try {
    for (const QString& p : gProvinces)
      if (p.left(2).compare(code, Qt::CaseInsensitive) == 0) return true;
    MsgBox(QStringLiteral("Please enter a valid province code."), vbOKOnly, vbExclamation,
           QStringLiteral("Province code invalid"));
    return false;
  } catch (...) {
    ReportError(QStringLiteral("KblW.IsProv"));
    return false;
  }
}

namespace {

QString ProvValue(const QString& prov, const QString& key) {
  // The section is "Prov" followed by the code, for example "ProvON".
  return GetIniSetting(ProvFileName(), QStringLiteral("Prov") + prov, key);
}

// A rate in per cent as the file holds it, read as money (anything unreadable counts 0).
Currency ProvPercent(const QString& prov, const QString& key) { return CCurX(ProvValue(prov, key)); }

// "##.####" then "%": 7 -> "7%", 7.5 -> "7.5%". A rate of 0 reads "0%", never a bare "%".
QString PercentText(Currency c) {
  QString s = c.ToString();  // no grouping, no trailing zeros
  // A zero before the point is dropped, as the "##.####" format shows it: 0.5 reads ".5%" and -0.5
  // reads "-.5%".
  if (s.startsWith(QLatin1String("0."))) s.remove(0, 1);
  else if (s.startsWith(QLatin1String("-0."))) s.remove(1, 1);
  return s + '%';
}

bool ProvFlag(const QString& prov, const QString& key) {
  // Only the first letter counts, Y or y; a missing key reads as empty and gives false.
  return ProvValue(prov, key).left(1).compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0;
}

}  // namespace

float GSTRate(const QString& prov) {
  try {
    // A file value of "5" gives 0.05.
    return static_cast<float>(ProvPercent(prov, QStringLiteral("GSTRate")).ToDouble() / 100.0);
  } catch (...) {
    ReportError(QStringLiteral("KblW.GSTRate"));
    return 0;
  }
}

float PSTRate(const QString& prov) {
  try {
    return static_cast<float>(ProvPercent(prov, QStringLiteral("PSTRate")).ToDouble() / 100.0);
  } catch (...) {
    ReportError(QStringLiteral("KblW.PSTRate"));
    return 0;
  }
}

QString GSTStr(const QString& prov) {
  try {
    return PercentText(ProvPercent(prov, QStringLiteral("GSTRate")));
  } catch (...) {
    ReportError(QStringLiteral("KblW.GSTStr"));
    return QString();
  }
}

QString PSTStr(const QString& prov) {
  try {
    return PercentText(ProvPercent(prov, QStringLiteral("PSTRate")));
  } catch (...) {
    ReportError(QStringLiteral("KblW.PSTStr"));
    return QString();
  }
}

bool IsHSTProv(const QString& prov) {
  try {
    return ProvFlag(prov, QStringLiteral("HSTProv"));
  } catch (...) {
    ReportError(QStringLiteral("KblW.IsHSTProv"));
    return false;
  }
}

bool IsTaxOnTax(const QString& prov) {
  try {
    return ProvFlag(prov, QStringLiteral("TaxOnTax"));
  } catch (...) {
    ReportError(QStringLiteral("KblW.IsTaxOnTax"));
    return false;
  }
}

Currency SBCRate(const QString& costType, bool salesperson) {
  try {
    // A salesperson gets this rate whatever the cost type; only "C", in either case, gets the
    // second rate, and any other cost type gets two thirds.
    if (salesperson) return Currency::FromRaw(150);  // 0.015
    if (costType.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0) return Currency::FromRaw(200);  // 0.02
    return Currency::FromDouble(2.0 / 3.0);  // 0.6667
  } catch (...) {
    ReportError(QStringLiteral("KblW.SBCRate"));
    return Currency();
  }
}

float SBCMonths(int16_t days) {
  try {
    const double m = days / 30.0;
    // Up to 30 days keeps two decimals, so 20 days give 0.67. Beyond that the result rounds half
    // to even: 45 days give 1.5, then 2, and 75 days give 2.5, then 2; 365 days give 12.
    return static_cast<float>(RoundHalfEven(m, days <= 30 ? 2 : 0));
  } catch (...) {
    ReportError(QStringLiteral("KblW.SBCMonths"));
    return 0;
  }
}

namespace {

// Whether the low-personal-use reduction applies. Both ratios are compared as floats, so that a
// business share that is 90 % at float precision qualifies.
bool ReductionApplies(float months, int32_t totalKm, int32_t personalKm) {
  // For example, 12 months, 20000 km in all and 1500 personal give 125 a month and a business
  // share of 0.925, so the reduction applies.
  if (!(months > 0) || totalKm <= 0) return false;
  const float perMonth = static_cast<float>(personalKm / static_cast<double>(months));
  const float business =
      static_cast<float>((static_cast<double>(totalKm) - personalKm) / static_cast<double>(totalKm));
  return perMonth < 1000.0f && business >= 0.9f;
}

float MonthsTimesThousand(float months) { return months * 1000.0f; }

}  // namespace

Currency SBCRednRate(int16_t days, int32_t totalKm, int32_t personalKm) {
  try {
    const float months = SBCMonths(days);
    // Without the reduction the factor is 1 when there are no months or some km were driven, and 0
    // when there are months but no km. With the reduction, 1500 personal km over 12 months give
    // 1500 / 12000 = 0.125.
    Currency factor = Currency::FromInt(months == 0 ? 1 : (totalKm == 0 ? 0 : 1));
    if (ReductionApplies(months, totalKm, personalKm))
      factor = Currency::FromDouble(personalKm / static_cast<double>(MonthsTimesThousand(months)));
    return factor;
  } catch (...) {
    ReportError(QStringLiteral("KblW.SBCRednRate"));
    return Currency();
  }
}

Currency SBCRednDivisor(int16_t days, int32_t totalKm, int32_t personalKm) {
  try {
    // Depends on the days alone: 365 days give 12 months and a divisor of 12000.
    return Currency::FromFloat(MonthsTimesThousand(SBCMonths(days)));
  } catch (...) {
    ReportError(QStringLiteral("KblW.SBCRednDivisor"));
    return Currency();
  }
}

Currency SBCRednNumerator(int16_t days, int32_t totalKm, int32_t personalKm) {
  try {
    // Personal km only when ReductionApplies holds for the same figures, so it matches
    // SBCRednRate's reduced case.
    if (ReductionApplies(SBCMonths(days), totalKm, personalKm)) return Currency::FromInt(personalKm);
    return Currency();
  } catch (...) {
    ReportError(QStringLiteral("KblW.SBCRednNumerator"));
    return Currency();
  }
}

Currency OpCostRate(bool salesperson, bool bCurr) {
  try {
    float rate;
    // Picks one of the four globals, which hold their defaults until SetConstants or GetConstants
    // has set them.
    if (bCurr) rate = salesperson ? gKmRateThisYearSman : gKmRateThisYear;
    else rate = salesperson ? gKmRateNextYearSman : gKmRateNextYear;
    return Currency::FromFloat(rate);
  } catch (...) {
    ReportError(QStringLiteral("KblW.OpCostRate"));
    return Currency();
  }
}

void SetConstants() {
  gKmRateThisYear = 0.15f;
  gKmRateThisYearSman = 0.12f;
  gKmRateNextYear = 0.15f;
  gKmRateNextYearSman = 0.12f;
}

QString KmRateText(float rate) {
  char buf[32];
  // to_chars gives the shortest text that reads back as the same float, so 0.15f is written "0.15"
  // and not a long decimal.
  auto r = std::to_chars(buf, buf + sizeof buf, rate);
  return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

void GetConstants() {
  try {
    const QString cur = QString::number(kCurYear);
    const QString plan = QString::number(kPlanYear);
    const QString sman = QStringLiteral("for employees involved in selling or leasing automobiles");
    // Each prompt offers the current value, so leaving the box empty keeps that value; the four
    // results are then saved under "Factors".
    gKmRateThisYear = GetPerKmRate(cur + QStringLiteral(" standard per km rate "), gKmRateThisYear);
    gKmRateThisYearSman = GetPerKmRate(cur + QStringLiteral(" per km rate ") + sman, gKmRateThisYearSman);
    gKmRateNextYear = GetPerKmRate(plan + QStringLiteral(" standard per km rate"), gKmRateNextYear);
    gKmRateNextYearSman = GetPerKmRate(plan + QStringLiteral(" per km rate ") + sman, gKmRateNextYearSman);
    const QString section = QStringLiteral("Factors");
    SaveSetting(kAppTitle, section, QStringLiteral("KmRateThisYear"), KmRateText(gKmRateThisYear));
    SaveSetting(kAppTitle, section, QStringLiteral("KmRateThisYearSman"), KmRateText(gKmRateThisYearSman));
    SaveSetting(kAppTitle, section, QStringLiteral("KmRateNextYear"), KmRateText(gKmRateNextYear));
    SaveSetting(kAppTitle, section, QStringLiteral("KmRateNextYearSman"), KmRateText(gKmRateNextYearSman));
  } catch (...) {
    ReportError(QStringLiteral("KblW.GetConstants"));
  }
}

float GetPerKmRate(const QString& prompt, float current) {
  try {
    const QString title = QStringLiteral("Enter per km rate for operating cost benefit calculation");
    for (;;) {
      const QString entry = InputBox(prompt, title, KmRateText(current));
      // An empty entry, including a cancel, keeps the current rate; the loop asks again until it
      // gets an empty entry or a number in range.
      if (entry.isEmpty()) return current;
      auto n = ReadNumber(entry);
      if (!n) {
        MsgBox(QStringLiteral("Rate must be numeric"), vbOKOnly);
        continue;
      }
      // Compared as typed, so that 0.99 itself is accepted.
      const double v = n->ToDouble();
      if (!(v >= 0.0 && v <= 0.99)) {
        MsgBox(QStringLiteral("Rate must be between 0.00 and 0.99"), vbOKOnly);
        continue;
      }
      // The typed number is narrowed to float only after it passes the range check.
      return static_cast<float>(v);
    }
  } catch (...) {
    ReportError(QStringLiteral("KblW.GetPerKmRate"));
    return 0;
  }
}

namespace {

int16_t DaysAvail(const QVariant& dateAvailable, const QVariant& dateReturned, int year) {
  const double jan1 = DayNumber(QDate(year, 1, 1));
  const double dec31 = DayNumber(QDate(year, 12, 31));
  auto yearOf = [](double day) { return DateFromDayNumber(day).year(); };
  // Missing dates or dates outside the year are clamped to its first or last day. For example, a
  // vehicle available before the year and returned on its 10th day counts 10 days, and one not
  // returned counts the whole year.
  double start = CDateX(dateAvailable);
  if (start == kNoDate || yearOf(start) < year) start = jan1;
  double end = CDateX(dateReturned);
  if (end == kNoDate || yearOf(end) > year) end = dec31;
  // A vehicle returned before it became available, returned before the year, or available only
  // after the year counts 0.
  if (end < start || yearOf(end) < year || yearOf(start) > year) return 0;
  return static_cast<int16_t>(end - start + 1);
}

}  // namespace

int16_t DaysAvailCur(const QVariant& dateAvailable, const QVariant& dateReturned) {
  try {
    return DaysAvail(dateAvailable, dateReturned, kCurYear);
  } catch (...) {
    ReportError(QStringLiteral("KblW.DaysAvailCur"));
    return 0;
  }
}

int16_t DaysAvailNext(const QVariant& dateAvailable, const QVariant& dateReturned) {
  try {
    return DaysAvail(dateAvailable, dateReturned, kPlanYear);
  } catch (...) {
    ReportError(QStringLiteral("KblW.DaysAvailNext"));
    return 0;
  }
}

}  // namespace kbl
