#pragma once
// The taxable benefit of one vehicle for one taxation year, and the sales taxes of a vehicle's cost.
//
// How callers use it: CalcVehicleYear is the only place a benefit is computed. The Employee window
// (one vehicle: CalcTB; all vehicles as one: CalcTBCombined) and the report figures (CalcTBVars) each
// fill a VehicleYearInput and read the result:
//   - one vehicle record: VehicleYearInputFrom(field reader of the vehicle, employee's Salesperson and
//     UseOptionalCalc, company's AveCostCurr and AveCostPlan, bCurr) reads the year's fields;
//   - combined vehicles: fill the struct yourself with the combined cost as costBasis (it already holds
//     the average cost for a salesperson), the combined cost type, days and sums.
// The result holds the five amounts (sbc, sbcNet, opCost, opCostNet, benefit) and the figures the
// detail report prints beside them. The caller decides whether the vehicle belongs to the year
// (DaysAvailCur/DaysAvailNext > 0); this computation uses the stored days only for the months.
// Each step reports its own errors and counts as 0; errors of a FieldReader reach the caller, which
// reports them under its own name.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>

#include "shell/values.h"

namespace kbl {

// The step functions, applied by CalcVehicleYear in this order.
Currency SBCCalc1(Currency costBasis, float rate, float factor, float months, const QString& costType);
Currency SBCCalc2(Currency sbc, Currency reimbursement);
bool OpCostZero(int32_t totalKm, int32_t personalKm, Currency reimbursement, Currency actualCost);
Currency OpCostCalc1(bool salesperson, int32_t totalKm, int32_t personalKm, bool useOptional, Currency sbc,
                     bool bCurr);
// The optional amount alone, or kOptionalNotAvailable.
Currency OpCostCalc1Optional(bool salesperson, int32_t totalKm, int32_t personalKm, bool useOptional,
                             Currency sbc);
Currency OpCostCalc2(Currency opCost, Currency reimbursement);

// Larger than any per-km amount, so "optional is lower" is false when the method is not available.
inline constexpr Currency kOptionalNotAvailable = Currency::FromInt(10000000000LL);

struct VehicleYearInput {
  Currency costBasis;      // see CostBasis
  QString costType;        // "C" purchased, "M" monthly lease, "P" lease paid for the period
  bool salesperson = false;
  int16_t days = 0;        // the stored days available of the year
  int32_t totalKm = 0;
  int32_t personalKm = 0;
  Currency sbcReimb;       // standby charge reimbursement
  Currency opCostReimb;    // operating cost reimbursement
  Currency actualCost;     // actual operating cost paid by the employer
  bool useOptional = false;  // the optional operating cost method is elected
  bool bCurr = true;       // current year; false for the planning year
};

struct VehicleYear {
  Currency sbc;        // standby charge before reimbursement, whole dollars
  Currency sbcNet;     // standby charge after reimbursement, whole dollars
  Currency opCost;     // operating cost benefit before reimbursement, whole dollars
  Currency opCostNet;  // operating cost benefit after reimbursement, may carry cents
  Currency benefit;    // sbcNet + opCostNet

  // How the amounts were reached, for the detail report.
  Currency rate;              // 0.02, 0.015 or 0.6667
  float factor = 1;           // the reduction factor; 1 means none
  Currency rednNumerator;     // personal km when reduced, else 0
  Currency rednDivisor;       // months x 1000
  float months = 0;
  bool opCostIsZero = false;  // the reimbursement covers the personal share of the operating cost
  // When the operating cost is covered, the five figures below are 0 and false.
  Currency optional;          // the optional amount, or kOptionalNotAvailable
  Currency opCostRegular;     // the per-km amount, whole dollars
  Currency opCostRegularNet;  // the per-km amount after reimbursement
  Currency benefitRegular;    // sbcNet + opCostRegularNet
  bool optionalUsed = false;  // the optional amount is lower than the per-km amount
};

VehicleYear CalcVehicleYear(const VehicleYearInput& in);

// The cost basis: a salesperson is charged on the company's average cost (the planning year's when it
// is above 0, else the current year's); anybody else on Cost + GST + PST. Empty values count 0.
Currency CostBasis(bool salesperson, bool bCurr, const QVariant& aveCostCurr, const QVariant& aveCostPlan,
                   const QVariant& cost, const QVariant& gst, const QVariant& pst);

// Reads one vehicle record's inputs of the year through `field` (a field name -> its value).
using FieldReader = std::function<QVariant(const QString& name)>;
VehicleYearInput VehicleYearInputFrom(const FieldReader& field, bool salesperson, bool useOptional,
                                      const QVariant& aveCostCurr, const QVariant& aveCostPlan, bool bCurr);

// The Vehicle window's Calc Tax: GST (HST) and PST of the cost typed, as the whole-dollar texts the
// window shows. The province is the employee's province of employment.
struct CalcTaxTexts {
  QString gst;
  QString pst;
};
CalcTaxTexts CalcTax(const QVariant& cost, const QString& prov);

}  // namespace kbl
