#include "calc/benefit.h"

#include <algorithm>

#include "calc/taxrules.h"
#include "shell/errors.h"
#include "shell/functions.h"

namespace kbl {

namespace {

bool IsCostType(const QString& costType, const char* code) {
  return costType.compare(QLatin1String(code), Qt::CaseInsensitive) == 0;
}

Currency Whole(Currency c) { return c.RoundTo(0); }

Currency NotBelowZero(Currency c) { return std::max(c, Currency()); }

// The lower-personal-use option: personal km strictly under half of the total.
bool OptionalAvailable(int32_t totalKm, int32_t personalKm, bool useOptional) {
  return totalKm > 0 && useOptional && personalKm / static_cast<double>(totalKm) < 0.5;
}

Currency PerKmAmount(bool salesperson, int32_t personalKm, bool bCurr) {
  return Whole(OpCostRate(salesperson, bCurr).MulInt(personalKm));
}

}  // namespace

Currency SBCCalc1(Currency costBasis, float rate, float factor, float months, const QString& costType) {
  try {
    // The rate is handed on as 0.6667; the charge itself uses two-thirds at float precision.
    if (RoundHalfEven(rate, 2) == 0.67) rate = static_cast<float>(2.0 / 3.0);
    const Currency base = costBasis * rate;
    const float periods = IsCostType(costType, "P") ? 1.0f : months;
    return Whole((base * factor) * periods);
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
    if (totalKm <= 0 || reimbursement <= Currency() || actualCost <= Currency()) return false;
    // The personal share is money: taken to the cent's hundredth before it is compared.
    const Currency share = actualCost * (personalKm / static_cast<double>(totalKm));
    return share <= reimbursement;
  } catch (...) {
    ReportError(QStringLiteral("KblW.OpCostZero"));
    return false;
  }
}

Currency OpCostCalc1(bool salesperson, int32_t totalKm, int32_t personalKm, bool useOptional, Currency sbc,
                     bool bCurr) {
  try {
    const Currency perKm = PerKmAmount(salesperson, personalKm, bCurr);
    if (OptionalAvailable(totalKm, personalKm, useOptional)) return std::min(Whole(sbc * 0.5), perKm);
    return perKm;
  } catch (...) {
    ReportError(QStringLiteral("KblW.OpCostCalc1"));
    return Currency();
  }
}

Currency OpCostCalc1Optional(bool salesperson, int32_t totalKm, int32_t personalKm, bool useOptional,
                             Currency sbc) {
  try {
    if (OptionalAvailable(totalKm, personalKm, useOptional)) return Whole(sbc * 0.5);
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

VehicleYear CalcVehicleYear(const VehicleYearInput& in) {
  VehicleYear r;
  r.rate = SBCRate(in.costType, in.salesperson);
  r.factor = static_cast<float>(SBCRednRate(in.days, in.totalKm, in.personalKm).ToDouble());
  r.rednNumerator = SBCRednNumerator(in.days, in.totalKm, in.personalKm);
  r.rednDivisor = SBCRednDivisor(in.days, in.totalKm, in.personalKm);
  r.months = SBCMonths(in.days);
  r.sbc = SBCCalc1(in.costBasis, static_cast<float>(r.rate.ToDouble()), r.factor, r.months, in.costType);
  r.sbcNet = SBCCalc2(r.sbc, in.sbcReimb);
  r.opCostIsZero = OpCostZero(in.totalKm, in.personalKm, in.opCostReimb, in.actualCost);
  if (!r.opCostIsZero) {
    r.opCost = OpCostCalc1(in.salesperson, in.totalKm, in.personalKm, in.useOptional, r.sbc, in.bCurr);
    r.opCostNet = OpCostCalc2(r.opCost, in.opCostReimb);
    r.optional = OpCostCalc1Optional(in.salesperson, in.totalKm, in.personalKm, in.useOptional, r.sbc);
    r.opCostRegular = PerKmAmount(in.salesperson, in.personalKm, in.bCurr);
    r.opCostRegularNet = NotBelowZero(r.opCostRegular - in.opCostReimb);
    r.optionalUsed = r.optional < r.opCostRegular;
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
  const QString year = bCurr ? QStringLiteral("Cur") : QStringLiteral("Plan");
  auto f = [&](const char* name) { return field(QLatin1String(name) + year); };
  VehicleYearInput in;
  in.costBasis = CostBasis(salesperson, bCurr, aveCostCurr, aveCostPlan, field(QStringLiteral("Cost")),
                           field(QStringLiteral("GST")), field(QStringLiteral("PST")));
  in.costType = CStrX(field(QStringLiteral("CostType")));
  in.salesperson = salesperson;
  in.days = CIntX(f("DaysAvailable"));
  in.totalKm = CLngX(f("TotalKm"));
  in.personalKm = CLngX(f("PersonalKm"));
  in.sbcReimb = CCurX(f("SBCReimb"));
  in.opCostReimb = CCurX(f("OpCostReimb"));
  in.actualCost = CCurX(f("ActualCost"));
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
