#include "calc/benefit.h"

#include <algorithm>
#include <array>

#include "calc/taxrules.h"
#include "shell/errors.h"
#include "shell/functions.h"

namespace kbl {

namespace {

Currency Whole(Currency c) { return c.RoundTo(0); }

Currency NotBelowZero(Currency c) { return std::max(c, Currency()); }

// The rate as the charge uses it: any rate that is 0.67 at two decimals is two-thirds at float precision.
float ChargeRate(float rate) {
  return RoundHalfEven(rate, 2) == 0.67 ? static_cast<float>(2.0 / 3.0) : rate;
}

// The rates SBCRate gives, as passed on (a float) and as charged, by salesperson and cost kind.
struct Rate {
  Currency shown;
  float charged;
};
const Rate& RateOf(bool salesperson, CostKind kind) {
  static const auto table = [] {
    std::array<std::array<Rate, 3>, 2> t;
    for (int s = 0; s < 2; ++s)
      for (CostKind k : {CostKind::Purchased, CostKind::MonthlyLease, CostKind::PeriodLease}) {
        const Currency shown = SBCRate(k, s != 0);
        t[s][static_cast<int>(k)] = {shown, ChargeRate(static_cast<float>(shown.ToDouble()))};
      }
    return t;
  }();
  return table[salesperson][static_cast<int>(kind)];
}

Currency StandbyCharge(Currency costBasis, float rate, float factor, float periods) {
  const Currency base = costBasis * rate;
  return Whole((base * factor) * periods);
}

bool OpCostCovered(int32_t totalKm, int32_t personalKm, Currency reimbursement, Currency actualCost) {
  if (totalKm <= 0 || reimbursement <= Currency() || actualCost <= Currency()) return false;
  // The personal share is money: taken to the cent's hundredth before it is compared.
  const Currency share = actualCost * (personalKm / static_cast<double>(totalKm));
  return share <= reimbursement;
}

// The lower-personal-use option: personal km strictly under half of the total (in whole numbers,
// the same as comparing the double quotient with 0.5).
bool OptionalAvailable(int32_t totalKm, int32_t personalKm, bool useOptional) {
  return totalKm > 0 && useOptional && 2 * int64_t{personalKm} < totalKm;
}

Currency OptionalAmount(Currency sbc) { return Whole(sbc * 0.5); }

Currency PerKmAmount(bool salesperson, int32_t personalKm, bool bCurr) {
  return Whole(OpCostRate(salesperson, bCurr).MulInt(personalKm));
}

}  // namespace

Currency SBCCalc1(Currency costBasis, float rate, float factor, float months, const QString& costType) {
  try {
    // The rate is handed on as 0.6667; the charge itself uses two-thirds at float precision.
    const float periods = CostKindOf(costType) == CostKind::PeriodLease ? 1.0f : months;
    return StandbyCharge(costBasis, ChargeRate(rate), factor, periods);
  } catch (...) {
    ReportError(QStringLiteral("KblW.SBCCalc1"));
    return Currency();
  }
}

Currency SBCCalc2(Currency sbc, Currency reimbursement) {
  try {
    return NotBelowZero(Whole(sbc - reimbursement));
  } catch (...) {
    ReportError(QStringLiteral("KblW.SBCCalc2"));
    return Currency();
  }
}

bool OpCostZero(int32_t totalKm, int32_t personalKm, Currency reimbursement, Currency actualCost) {
  try {
    return OpCostCovered(totalKm, personalKm, reimbursement, actualCost);
  } catch (...) {
    ReportError(QStringLiteral("KblW.OpCostZero"));
    return false;
  }
}

Currency OpCostCalc1(bool salesperson, int32_t totalKm, int32_t personalKm, bool useOptional, Currency sbc,
                     bool bCurr) {
  try {
    const Currency perKm = PerKmAmount(salesperson, personalKm, bCurr);
    if (OptionalAvailable(totalKm, personalKm, useOptional)) return std::min(OptionalAmount(sbc), perKm);
    return perKm;
  } catch (...) {
    ReportError(QStringLiteral("KblW.OpCostCalc1"));
    return Currency();
  }
}

Currency OpCostCalc1Optional(bool salesperson, int32_t totalKm, int32_t personalKm, bool useOptional,
                             Currency sbc) {
  try {
    if (OptionalAvailable(totalKm, personalKm, useOptional)) return OptionalAmount(sbc);
    return kOptionalNotAvailable;
  } catch (...) {
    ReportError(QStringLiteral("KblW.OpCostCalc1Optional"));
    return Currency();
  }
}

Currency OpCostCalc2(Currency opCost, Currency reimbursement) {
  try {
    return NotBelowZero(Whole(opCost) - reimbursement);
  } catch (...) {
    ReportError(QStringLiteral("KblW.OpCostCalc2"));
    return Currency();
  }
}

// The steps above in their order, each intermediate worked out once: the cost type is read once, the
// months and reduction come from one pass, the per-km amount is one figure for both methods. Nothing
// here can fail, so the steps' error reports have nothing to catch.
VehicleYear CalcVehicleYear(const VehicleYearInput& in) {
  VehicleYear r;
  const CostKind kind = CostKindOf(in.costType);
  const Rate& rate = RateOf(in.salesperson, kind);
  r.rate = rate.shown;
  const SBCReduction reduction = SBCReductionOf(in.days, in.totalKm, in.personalKm);
  r.factor = static_cast<float>(reduction.factor.ToDouble());
  r.rednNumerator = reduction.numerator;
  r.rednDivisor = reduction.divisor;
  r.months = reduction.months;
  r.sbc = StandbyCharge(in.costBasis, rate.charged, r.factor, kind == CostKind::PeriodLease ? 1.0f : r.months);
  r.sbcNet = NotBelowZero(Whole(r.sbc - in.sbcReimb));
  r.opCostIsZero = OpCostCovered(in.totalKm, in.personalKm, in.opCostReimb, in.actualCost);
  if (!r.opCostIsZero) {
    const Currency perKm = PerKmAmount(in.salesperson, in.personalKm, in.bCurr);
    if (OptionalAvailable(in.totalKm, in.personalKm, in.useOptional)) {
      r.optional = OptionalAmount(r.sbc);
      r.opCost = std::min(r.optional, perKm);
    } else {
      r.optional = kOptionalNotAvailable;
      r.opCost = perKm;
    }
    r.opCostNet = NotBelowZero(r.opCost - in.opCostReimb);  // already whole dollars
    r.opCostRegular = perKm;
    r.opCostRegularNet = NotBelowZero(perKm - in.opCostReimb);
    r.optionalUsed = r.optional < perKm;
  }
  r.benefit = r.sbcNet + r.opCostNet;
  r.benefitRegular = r.sbcNet + r.opCostRegularNet;
  return r;
}

Currency CostBasis(bool salesperson, bool bCurr, const QVariant& aveCostCurr, const QVariant& aveCostPlan,
                   const QVariant& cost, const QVariant& gst, const QVariant& pst) {
  if (!salesperson) return CCurX(cost) + CCurX(gst) + CCurX(pst);
  if (!bCurr) {
    const Currency plan = CCurX(aveCostPlan);
    if (plan > Currency()) return plan;
  }
  return CCurX(aveCostCurr);
}

VehicleYearInput VehicleYearInputFrom(const FieldReader& field, bool salesperson, bool useOptional,
                                      const QVariant& aveCostCurr, const QVariant& aveCostPlan, bool bCurr) {
  // The names are made once, not for every vehicle read.
  enum { kCost, kGST, kPST, kCostType, kDays, kTotalKm, kPersonalKm, kSBCReimb, kOpCostReimb, kActualCost, kNames };
  static const QString names[2][kNames] = {
      {QStringLiteral("Cost"), QStringLiteral("GST"), QStringLiteral("PST"), QStringLiteral("CostType"),
       QStringLiteral("DaysAvailablePlan"), QStringLiteral("TotalKmPlan"), QStringLiteral("PersonalKmPlan"),
       QStringLiteral("SBCReimbPlan"), QStringLiteral("OpCostReimbPlan"), QStringLiteral("ActualCostPlan")},
      {QStringLiteral("Cost"), QStringLiteral("GST"), QStringLiteral("PST"), QStringLiteral("CostType"),
       QStringLiteral("DaysAvailableCur"), QStringLiteral("TotalKmCur"), QStringLiteral("PersonalKmCur"),
       QStringLiteral("SBCReimbCur"), QStringLiteral("OpCostReimbCur"), QStringLiteral("ActualCostCur")}};
  const QString* n = names[bCurr ? 1 : 0];
  VehicleYearInput in;
  in.costBasis = CostBasis(salesperson, bCurr, aveCostCurr, aveCostPlan, field(n[kCost]), field(n[kGST]), field(n[kPST]));
  in.costType = CStrX(field(n[kCostType]));
  in.salesperson = salesperson;
  in.days = CIntX(field(n[kDays]));
  in.totalKm = CLngX(field(n[kTotalKm]));
  in.personalKm = CLngX(field(n[kPersonalKm]));
  in.sbcReimb = CCurX(field(n[kSBCReimb]));
  in.opCostReimb = CCurX(field(n[kOpCostReimb]));
  in.actualCost = CCurX(field(n[kActualCost]));
  in.useOptional = useOptional;
  in.bCurr = bCurr;
  return in;
}

CalcTaxTexts CalcTax(const QVariant& cost, const QString& prov) {
  CalcTaxTexts t;
  try {
    const Currency price = CCurX(cost);
    t.gst = FormatCur(QVariant::fromValue(RoundCur(QVariant::fromValue(price * GSTRate(prov)))));
    // With tax on tax the PST is charged on the price plus the GST as shown.
    Currency base = price;
    if (IsTaxOnTax(prov)) base += CCurX(t.gst);
    t.pst = FormatCur(QVariant::fromValue(RoundCur(QVariant::fromValue(base * PSTRate(prov)))));
  } catch (...) {
    ReportError(QStringLiteral("Vehicle.cmdCalcTax_Click"));
  }
  return t;
}

}  // namespace kbl
