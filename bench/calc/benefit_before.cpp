// The earlier computation, step by step as it was (double rounding through pow, 128-bit division,
// the months worked out four times, the cost type compared as text twice). Only the storage of
// Currency (a raw count of ten-thousandths) is shared with the program; every rounding is its own.
#include "benefit_before.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "calc/taxrules.h"

namespace kbl::before {

namespace {

// 2^63 as a double; scaled amounts at or beyond it cannot become int64_t, so they clamp to its
// limits.
constexpr double kRawLimit = 9.2233720368547758e18;

// Rounds to the nearest integer, with ties going to the even neighbour: 2.5 gives 2, 3.5 gives 4,
// and -2.5 (floor -3, odd) gives -2.
double NearestEven(double x) {
  double fl = std::floor(x);
  double diff = x - fl;
  if (diff > 0.5) return fl + 1.0;
  if (diff < 0.5) return fl;
  return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
}

// Truncating division is turned into a floor first: -15/10 gives q -2 and r 5, a tie kept at the
// even -2.
__int128 DivRoundEven(__int128 num, __int128 den) {
  __int128 q = num / den;
  __int128 r = num % den;
  if (r < 0) { r += den; q -= 1; }
  __int128 twice = r * 2;
  if (twice > den || (twice == den && (q % 2 != 0))) q += 1;
  return q;
}

double RoundHalfEven(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  double p = std::pow(10.0, decimals);
  return NearestEven(v * p) / p;
}

// Ten-thousandths rounded with halves to even; non-finite input gives the default Currency.
Currency FromDouble(double d) {
  if (!std::isfinite(d)) return Currency();
  double scaled = NearestEven(d * 10000.0);
  if (scaled >= kRawLimit) return Currency::FromRaw(std::numeric_limits<int64_t>::max());
  if (scaled < -kRawLimit) return Currency::FromRaw(std::numeric_limits<int64_t>::min());
  return Currency::FromRaw(static_cast<int64_t>(scaled));
}
Currency FromFloat(float f) { return FromDouble(static_cast<double>(f)); }
double ToDouble(Currency c) { return static_cast<double>(c.Raw()) / 10000.0; }
Currency Times(Currency c, double d) { return FromDouble(ToDouble(c) * d); }
Currency Times(Currency c, float f) { return FromDouble(ToDouble(c) * static_cast<double>(f)); }

Currency RoundTo(Currency c, int decimals) {
  // Below four decimals the unit is 10^(4-decimals): at 0, raw 25000 (2.5) becomes 20000 and 35000
  // becomes 40000; negative decimals count as 0.
  if (decimals >= 4) return c;
  if (decimals < 0) decimals = 0;
  int64_t unit = 1;
  for (int i = decimals; i < 4; ++i) unit *= 10;
  return Currency::FromRaw(static_cast<int64_t>(DivRoundEven(c.Raw(), unit)) * unit);
}

// Tax rules.

Currency SBCRate(const QString& costType, bool salesperson) {
  if (salesperson) return Currency::FromRaw(150);
  if (costType.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0) return Currency::FromRaw(200);
  // Two-thirds in ten-thousandths: 6666.67 rounds to 6667.
  return FromDouble(2.0 / 3.0);
}

float SBCMonths(int16_t days) {
  // Hundredths up to 30 days, whole months beyond: 20 days gives 0.67, 45 gives 1.5 rounded to 2,
  // and 75 gives 2.5 rounded to 2.
  const double m = days / 30.0;
  return static_cast<float>(RoundHalfEven(m, days <= 30 ? 2 : 0));
}

bool ReductionApplies(float months, int32_t totalKm, int32_t personalKm) {
  // Personal km per month and the business share are computed in double, then narrowed to float;
  // 2000 personal of 20000 km gives exactly 0.9f, which qualifies.
  if (!(months > 0) || totalKm <= 0) return false;
  const float perMonth = static_cast<float>(personalKm / static_cast<double>(months));
  const float business =
      static_cast<float>((static_cast<double>(totalKm) - personalKm) / static_cast<double>(totalKm));
  return perMonth < 1000.0f && business >= 0.9f;
}

float MonthsTimesThousand(float months) { return months * 1000.0f; }

Currency SBCRednRate(int16_t days, int32_t totalKm, int32_t personalKm) {
  const float months = SBCMonths(days);
  // Without a reduction the factor is 1, or 0 when months are nonzero and total km is zero; 1800
  // personal of 20000 km over 12 months gives 1800/12000 = 0.15.
  Currency factor = Currency::FromInt(months == 0 ? 1 : (totalKm == 0 ? 0 : 1));
  if (ReductionApplies(months, totalKm, personalKm))
    factor = FromDouble(personalKm / static_cast<double>(MonthsTimesThousand(months)));
  return factor;
}

// Months times 1000 in float; the km arguments are ignored.
Currency SBCRednDivisor(int16_t days, int32_t, int32_t) { return FromFloat(MonthsTimesThousand(SBCMonths(days))); }

Currency SBCRednNumerator(int16_t days, int32_t totalKm, int32_t personalKm) {
  // Personal km only where the reduction applies, else the default Currency.
  if (ReductionApplies(SBCMonths(days), totalKm, personalKm)) return Currency::FromInt(personalKm);
  return Currency();
}

Currency OpCostRate(bool salesperson, bool bCurr) {
  float rate;
  // Reads the global per-km rates, which must be set before the computation.
  if (bCurr) rate = salesperson ? gKmRateThisYearSman : gKmRateThisYear;
  else rate = salesperson ? gKmRateNextYearSman : gKmRateNextYear;
  return FromFloat(rate);
}

// The steps.

bool IsCostType(const QString& costType, const char* code) {
  return costType.compare(QLatin1String(code), Qt::CaseInsensitive) == 0;
}

Currency Whole(Currency c) { return RoundTo(c, 0); }

Currency NotBelowZero(Currency c) { return std::max(c, Currency()); }

bool OptionalAvailable(int32_t totalKm, int32_t personalKm, bool useOptional) {
  // Strictly below one half: 5000 personal of 10000 km is not available.
  return totalKm > 0 && useOptional && personalKm / static_cast<double>(totalKm) < 0.5;
}

Currency PerKmAmount(bool salesperson, int32_t personalKm, bool bCurr) {
  return Whole(OpCostRate(salesperson, bCurr).MulInt(personalKm));
}

Currency SBCCalc1(Currency costBasis, float rate, float factor, float months, const QString& costType) {
  // The rate arrives as a float of 0.6667; rounded to two decimals it equals 0.67 and exact
  // two-thirds is restored, while 0.015 and 0.02 stay as they are.
  if (RoundHalfEven(rate, 2) == 0.67) rate = static_cast<float>(2.0 / 3.0);
  const Currency base = Times(costBasis, rate);
  // Cost type P charges one period whatever the months; every product rounds to ten-thousandths
  // before the final whole dollars.
  const float periods = IsCostType(costType, "P") ? 1.0f : months;
  return Whole(Times(Times(base, factor), periods));
}

Currency SBCCalc2(Currency sbc, Currency reimbursement) { return NotBelowZero(Whole(sbc - reimbursement)); }

bool OpCostZero(int32_t totalKm, int32_t personalKm, Currency reimbursement, Currency actualCost) {
  if (totalKm <= 0 || reimbursement <= Currency() || actualCost <= Currency()) return false;
  // Covered when the reimbursement reaches the personal-km share of the actual cost: 1000 at 2000
  // of 10000 km is 200.
  const Currency share = Times(actualCost, personalKm / static_cast<double>(totalKm));
  return share <= reimbursement;
}

Currency OpCostCalc1(bool salesperson, int32_t totalKm, int32_t personalKm, bool useOptional, Currency sbc,
                     bool bCurr) {
  const Currency perKm = PerKmAmount(salesperson, personalKm, bCurr);
  // The smaller of half the standby charge and the per-km amount: a charge of 3000 against 0.15 ×
  // 8000 = 1200 gives 1200.
  if (OptionalAvailable(totalKm, personalKm, useOptional)) return std::min(Whole(Times(sbc, 0.5)), perKm);
  return perKm;
}

Currency OpCostCalc1Optional(bool, int32_t totalKm, int32_t personalKm, bool useOptional, Currency sbc) {
  if (OptionalAvailable(totalKm, personalKm, useOptional)) return Whole(Times(sbc, 0.5));
  return kOptionalNotAvailable;
}

Currency OpCostCalc2(Currency opCost, Currency reimbursement) {
  // The cost is rounded to whole dollars before the unrounded reimbursement is subtracted.
  return NotBelowZero(Whole(opCost) - reimbursement);
}

}  // namespace

VehicleYear CalcVehicleYear(const VehicleYearInput& in) {
  VehicleYear r;
  r.rate = before::SBCRate(in.costType, in.salesperson);
  r.factor = static_cast<float>(ToDouble(before::SBCRednRate(in.days, in.totalKm, in.personalKm)));
  r.rednNumerator = before::SBCRednNumerator(in.days, in.totalKm, in.personalKm);
  r.rednDivisor = before::SBCRednDivisor(in.days, in.totalKm, in.personalKm);
  r.months = before::SBCMonths(in.days);
  // The stored rate goes back to float here, which is why SBCCalc1 restores two-thirds.
  r.sbc = before::SBCCalc1(in.costBasis, static_cast<float>(ToDouble(r.rate)), r.factor, r.months, in.costType);
  r.sbcNet = before::SBCCalc2(r.sbc, in.sbcReimb);
  r.opCostIsZero = before::OpCostZero(in.totalKm, in.personalKm, in.opCostReimb, in.actualCost);
  // When covered, the operating-cost fields keep their constructed values.
  if (!r.opCostIsZero) {
    r.opCost = before::OpCostCalc1(in.salesperson, in.totalKm, in.personalKm, in.useOptional, r.sbc, in.bCurr);
    r.opCostNet = before::OpCostCalc2(r.opCost, in.opCostReimb);
    r.optional = before::OpCostCalc1Optional(in.salesperson, in.totalKm, in.personalKm, in.useOptional, r.sbc);
    r.opCostRegular = before::PerKmAmount(in.salesperson, in.personalKm, in.bCurr);
    r.opCostRegularNet = before::NotBelowZero(r.opCostRegular - in.opCostReimb);
    r.optionalUsed = r.optional < r.opCostRegular;
  }
  r.benefit = r.sbcNet + r.opCostNet;
  r.benefitRegular = r.sbcNet + r.opCostRegularNet;
  return r;
}

}  // namespace kbl::before
