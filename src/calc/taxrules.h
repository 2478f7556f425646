#pragma once
// Tax rules and rates: provinces, sales taxes, standby charge and operating cost rules, days available.
// Rates, months and the reduction factor are float and money is Currency on purpose: benefits come
// out to the cent as the tax tables expect only at those widths.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

#include "shell/errors.h"
#include "shell/values.h"

namespace kbl {

extern QStringList gProvinces;
extern float gKmRateThisYear;
extern float gKmRateThisYearSman;
extern float gKmRateNextYear;
extern float gKmRateNextYearSman;

// Province list and validation.
void ProvSetup();
// Appends every province code to a drop-down list; any class with addItem(QString) will do, so this
// library stays free of widgets.
template <class Combo>
void LoadComboProv(Combo* c) {
  try {
    for (const QString& p : gProvinces) c->addItem(p);
  } catch (...) {
    ReportError(QStringLiteral("KblW.LoadComboProv"));
  }
}
// True for a known code (any case); otherwise warns and gives false.
bool IsProv(const QString& code);

// Sales taxes, read afresh from the province rate file on every call.
float GSTRate(const QString& prov);
float PSTRate(const QString& prov);
QString GSTStr(const QString& prov);
QString PSTStr(const QString& prov);
bool IsHSTProv(const QString& prov);
bool IsTaxOnTax(const QString& prov);

// Standby charge rules.
// The cost type as the rules read it, in any case: "C" purchased, "P" a lease paid for the period,
// any other text a monthly lease.
enum class CostKind { Purchased, MonthlyLease, PeriodLease };
CostKind CostKindOf(const QString& costType);
Currency SBCRate(const QString& costType, bool salesperson);
Currency SBCRate(CostKind kind, bool salesperson);
float SBCMonths(int16_t days);
Currency SBCRednRate(int16_t days, int32_t totalKm, int32_t personalKm);
Currency SBCRednDivisor(int16_t days, int32_t totalKm, int32_t personalKm);
Currency SBCRednNumerator(int16_t days, int32_t totalKm, int32_t personalKm);
// The months and the three reduction figures above in one pass, for a computation that needs all four.
struct SBCReduction {
  float months = 0;
  Currency factor;     // SBCRednRate
  Currency numerator;  // SBCRednNumerator
  Currency divisor;    // SBCRednDivisor
};
SBCReduction SBCReductionOf(int16_t days, int32_t totalKm, int32_t personalKm);

// Operating cost rules.
Currency OpCostRate(bool salesperson, bool bCurr);
void SetConstants();
void GetConstants();
float GetPerKmRate(const QString& prompt, float current);
// The text a rate is stored and shown as: the shortest text that reads back as the same float.
QString KmRateText(float rate);

// Days a vehicle is available within the current (2000) or the planning (2001) year, both ends
// counted. Each argument may be a date, the no-date value, or anything else (taken as no date).
int16_t DaysAvailCur(const QVariant& dateAvailable, const QVariant& dateReturned);
int16_t DaysAvailNext(const QVariant& dateAvailable, const QVariant& dateReturned);

}  // namespace kbl
