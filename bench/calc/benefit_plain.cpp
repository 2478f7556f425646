/*
 * Computes the same vehicle-year figures in one pass over integer ten-thousandths. Rate, months
 * and reduction factor come first, then the standby charge from them, then the operating cost,
 * whose optional method uses that charge. Amounts pass through double only for each multiplication
 * and are rounded back by Raw, while Dollars gives whole dollars, so every rounding sends halves
 * to even. The per-km rates are read from globals, which must be set before a call.
 */
#include "benefit_plain.h"

#include <algorithm>
#include <cmath>

#include "calc/taxrules.h"

namespace kbl::plain {

namespace {

// Ten-thousandths nearest to a double amount; rint rounds halves to even by default.
int64_t Raw(double amount) { return static_cast<int64_t>(std::rint(amount * 10000.0)); }

double Amount(int64_t raw) { return raw / 10000.0; }

// Whole dollars, halves to even.
int64_t Dollars(int64_t raw) {
  // Floor first, then halves to even: -15000 gives q -2, r 5000, a tie kept at even, so -20000.
  int64_t q = raw / 10000, r = raw % 10000;
  if (r < 0) r += 10000, q -= 1;
  if (2 * r > 10000 || (2 * r == 10000 && q % 2 != 0)) q += 1;
  return q * 10000;
}

}  // namespace

VehicleYear CalcVehicleYear(const VehicleYearInput& in) {
  VehicleYear r;
  // Only a one-character cost type counts; empty or "PP" gives a null QChar, which falls to the
  // two-thirds rate and to charging by months.
  const QChar type = in.costType.size() == 1 ? in.costType[0].toUpper() : QChar();
  const int days = in.days, total = in.totalKm, personal = in.personalKm;

  // Rate: 1.5 % for a salesperson, 2 % for a purchase, else two-thirds (shown as 0.6667).
  float rate;
  if (in.salesperson) r.rate = Currency::FromRaw(150), rate = static_cast<float>(0.015);
  else if (type == u'C') r.rate = Currency::FromRaw(200), rate = static_cast<float>(0.02);
  else r.rate = Currency::FromRaw(6667), rate = static_cast<float>(2.0 / 3.0);

  // Months: hundredths up to 30 days, whole months beyond.
  r.months = days <= 30 ? static_cast<float>(std::rint(days / 30.0 * 100.0) / 100.0)
                        : static_cast<float>(std::rint(days / 30.0));
  const float monthsK = r.months * 1000.0f;
  r.rednDivisor = Currency::FromRaw(Raw(monthsK));
  bool reduced = false;
  if (r.months > 0 && total > 0) {
    const float perMonth = static_cast<float>(personal / static_cast<double>(r.months));
    const float business = static_cast<float>((static_cast<double>(total) - personal) / total);
    reduced = perMonth < 1000.0f && business >= 0.9f;
  }
  if (reduced) {
    // The factor is rounded to ten-thousandths before becoming a float: 1800 over 12000 gives
    // 0.15.
    r.factor = static_cast<float>(Amount(Raw(personal / static_cast<double>(monthsK))));
    r.rednNumerator = Currency::FromInt(personal);
  } else {
    r.factor = r.months == 0 ? 1.0f : total == 0 ? 0.0f : 1.0f;
  }

  // Standby charge.
  const float periods = type == u'P' ? 1.0f : r.months;
  const int64_t base = Raw(Amount(in.costBasis.Raw()) * rate);
  const int64_t reducedBase = Raw(Amount(base) * r.factor);
  // Each product is rounded to ten-thousandths before the next, and only the last one to whole
  // dollars.
  const int64_t sbc = Dollars(Raw(Amount(reducedBase) * periods));
  r.sbc = Currency::FromRaw(sbc);
  r.sbcNet = Currency::FromRaw(std::max<int64_t>(Dollars(sbc - in.sbcReimb.Raw()), 0));

  // Operating cost.
  const int64_t reimb = in.opCostReimb.Raw(), actual = in.actualCost.Raw();
  r.opCostIsZero = total > 0 && reimb > 0 && actual > 0 &&
                   Raw(Amount(actual) * (personal / static_cast<double>(total))) <= reimb;
  if (!r.opCostIsZero) {
    float kmRate;
    if (in.bCurr) kmRate = in.salesperson ? gKmRateThisYearSman : gKmRateThisYear;
    else kmRate = in.salesperson ? gKmRateNextYearSman : gKmRateNextYear;
    const int64_t perKm = Dollars(Raw(kmRate) * personal);
    // Personal below half of total without a division, in 64 bits so that doubling cannot
    // overflow.
    const bool optionalAvailable = total > 0 && in.useOptional && 2 * int64_t{personal} < total;
    // Half of the standby charge, which is already whole dollars, rounded to whole dollars again.
    const int64_t optional = optionalAvailable ? Dollars(Raw(Amount(sbc) * 0.5)) : kOptionalNotAvailable.Raw();
    const int64_t opCost = optionalAvailable ? std::min(optional, perKm) : perKm;
    r.opCost = Currency::FromRaw(opCost);
    r.opCostNet = Currency::FromRaw(std::max<int64_t>(opCost - reimb, 0));
    r.optional = Currency::FromRaw(optional);
    r.opCostRegular = Currency::FromRaw(perKm);
    r.opCostRegularNet = Currency::FromRaw(std::max<int64_t>(perKm - reimb, 0));
    r.optionalUsed = optional < perKm;
  }
  r.benefit = r.sbcNet + r.opCostNet;
  r.benefitRegular = r.sbcNet + r.opCostRegularNet;
  return r;
}

}  // namespace kbl::plain
