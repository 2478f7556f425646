/*
 * Computes an employee's taxable benefit for the current or planning year from the vehicle
 * records, either one vehicle at a time or with all vehicles combined. CalcTB and ReadVehicleTB
 * use the vehicle's dates to decide whether it falls in the year, then hand a VehicleYearInput to
 * CalcVehicleYear. The combined path sums a range of records with AddUpVehicles, averages purchase
 * costs with AverageWhole and feeds one input to the same computation. Walking a range moves the
 * recordset's position, so callers reposition it afterwards.
 */
#include "calc/employeetb.h"

#include <algorithm>

#include "calc/benefit.h"
#include "calc/taxrules.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "store/schema.h"

namespace kbl {

namespace {

bool IsTrue(const QVariant& v) { return CB2Chk(v) == 1; }

QVariant Fld(const RecordsetPtr& rs, const char* name) { return rs->Value(QLatin1String(name)); }

// The vehicle at rs's position is available at least one day in the year.
bool InYear(const RecordsetPtr& rs, bool bCurr) {
  const QVariant from = Fld(rs, "DateAvailable"), to = Fld(rs, "DateReturned");
  return (bCurr ? DaysAvailCur(from, to) : DaysAvailNext(from, to)) > 0;
}

// Kilometres add up in 32 bits; a sum beyond that is an overflow, not a wrapped number.
int32_t AddKm(int32_t sum, int32_t km) {
  int32_t r;
  // Overflow throws DbError 6 instead of wrapping, so CalcTBCombined's catch reports it and the
  // benefit counts 0.
  if (__builtin_add_overflow(sum, km, &r)) throw DbError(6, QStringLiteral("Overflow"));
  return r;
}

}  // namespace

Currency CalcTB(const RecordsetPtr& rs, bool bCurr) { return CalcTB(rs, bCurr, nullptr); }

// Reads from the shared rsEmployee and rsCompany, which must already stand on the employee and the
// company.
EmployeeTBContext ReadTBContext() {
  EmployeeTBContext ctx;
  ctx.salesperson = IsTrue(rsEmployee->Value(QStringLiteral("Salesperson")));
  ctx.useOptional = IsTrue(rsEmployee->Value(QStringLiteral("UseOptionalCalc")));
  ctx.aveCostCurr = rsCompany->Value(QStringLiteral("AveCostCurr"));
  ctx.aveCostPlan = rsCompany->Value(QStringLiteral("AveCostPlan"));
  return ctx;
}

namespace {

// The current vehicle of rs as the year's computation takes it, for a vehicle of the year.
VehicleYearInput InputOf(const RecordsetPtr& rs, bool bCurr, const EmployeeTBContext& ctx) {
  return VehicleYearInputFrom([&](const QString& name) { return rs->Value(name); }, ctx.salesperson, ctx.useOptional,
                              ctx.aveCostCurr, ctx.aveCostPlan, bCurr);
}

}  // namespace

Currency CalcTB(const RecordsetPtr& rs, bool bCurr, VehicleTBRead* read) {
  try {
    // BenefitOf gives 0 for a read whose vehicle is outside the year; in then stays default.
    VehicleTBRead r{true, InYear(rs, bCurr), {}};
    // The employee and company are read only for a vehicle of the year.
    if (r.inYear) r.in = InputOf(rs, bCurr, ReadTBContext());
    if (read) *read = r;
    return BenefitOf(r);
  } catch (...) {
    ReportError(QStringLiteral("Employee.CalcTB"));
    return Currency();
  }
}

// Takes the context from the caller, so many vehicles share one read of the employee and company.
// Errors are not caught here.
VehicleTBRead ReadVehicleTB(const RecordsetPtr& rs, bool bCurr, const EmployeeTBContext& ctx) {
  VehicleTBRead read{true, InYear(rs, bCurr), {}};
  if (read.inYear) read.in = InputOf(rs, bCurr, ctx);
  return read;
}

Currency BenefitOf(const VehicleTBRead& read) {
  return read.valid && read.inYear ? CalcVehicleYear(read.in).benefit : Currency();
}

Currency CalcTBCombined(const RecordsetPtr& rs, bool bCurr) {
  try {
    const bool salesperson = IsTrue(rsEmployee->Value(QStringLiteral("Salesperson")));
    const bool useOptional = IsTrue(rsEmployee->Value(QStringLiteral("UseOptionalCalc")));
    rs->MoveFirst();
    // The planning year's average cost counts here even when it is 0.
    const CombinedVehicles sum =
        AddUpVehicles({rs, 0, rs->RecordCount()}, bCurr, salesperson,
                      rsCompany->Value(bCurr ? QStringLiteral("AveCostCurr") : QStringLiteral("AveCostPlan")));
    // AddUpVehicles leaves rs on the last record. This puts it back on the first, whose Leased
    // flag then stands for the whole set.
    rs->MoveFirst();
    const bool leased = IsTrue(Fld(rs, "Leased"));
    Currency cost = sum.cost, gst = sum.gst, pst = sum.pst;
    if (sum.count > 0) {
      // Leases are charged on what was paid for the period; purchases on the average cost per vehicle.
      if (!leased) {
        // Two purchases of 30000 and 25001 sum to 55001, and 55001 / 2 = 27500.5 rounds to even as
        // 27500.
        cost = AverageWhole(cost, sum.count);
        gst = AverageWhole(gst, sum.count);
        pst = AverageWhole(pst, sum.count);
      }
      cost = cost + gst + pst;
    }

    VehicleYearInput in;
    in.costBasis = cost;
    // A leased set is charged as a period lease, so the standby charge is not multiplied by
    // months.
    in.costType = leased ? QStringLiteral("P") : QStringLiteral("C");
    in.salesperson = salesperson;
    in.days = sum.days;
    in.totalKm = sum.totalKm;
    in.personalKm = sum.personalKm;
    in.sbcReimb = sum.sbcReimb;
    in.opCostReimb = sum.opCostReimb;
    in.actualCost = sum.actualCost;
    in.useOptional = useOptional;
    in.bCurr = bCurr;
    return CalcVehicleYear(in).benefit;
  } catch (...) {
    ReportError(QStringLiteral("Employee.CalcTBCombined"));
    return Currency();
  }
}

bool IsCombined() { return IsCombined(nullptr); }

bool IsCombined(RecordsetPtr* copy) {
  try {
    if (!rsVehicle || !rsVehicle->IsOpen()) return false;
    // Fewer than two need no copy to tell.
    if (rsVehicle->RecordCount() < 2) return false;
    // A copy, so that the vehicle shown stays current.
    RecordsetPtr rs = rsVehicle->Clone();
    if (copy) *copy = rs;
    // The copy is handed back whatever the answer, so the caller can reuse the clone.
    return MixOfVehicles({rs, 0, rs->RecordCount()}) == VehicleMix::AllAlike;
  } catch (...) {
    ReportError(QStringLiteral("Employee.IsCombined"));
    return false;
  }
}

VehicleMix MixOfVehicles(const VehicleRange& v, const QString& daysField) {
  // A range of 0 or 1 records answers without moving rs.
  if (v.Count() < 2) return VehicleMix::FewerThanTwo;
  v.rs->SetAbsolutePosition(v.first);
  const bool leased = IsTrue(Fld(v.rs, "Leased"));
  // A vehicle makes the set Mixed only when its Leased flag differs and, if daysField is given, it
  // has days there. The first vehicle's days are not checked.
  for (long i = v.first + 1; i < v.end; ++i) {
    v.rs->MoveNext();
    if (IsTrue(Fld(v.rs, "Leased")) != leased && (daysField.isEmpty() || CIntX(v.rs->Value(daysField)) > 0))
      return VehicleMix::Mixed;
  }
  return VehicleMix::AllAlike;
}

CombinedVehicles AddUpVehicles(const VehicleRange& v, bool bCurr, bool salesperson, const QVariant& aveCost) {
  CombinedVehicles sum;
  const char* const year = bCurr ? "Cur" : "Plan";
  auto yearField = [&](const char* name) { return v.rs->Value(QLatin1String(name) + QLatin1String(year)); };
  for (long i = v.first; i < v.end; ++i) {
    // Jumps to v.first once, then steps forward, so the range must be contiguous in rs's order.
    if (i == v.first) v.rs->SetAbsolutePosition(i);
    else v.rs->MoveNext();
    if (!InYear(v.rs, bCurr)) continue;
    const double from = CDateX(Fld(v.rs, "DateAvailable")), to = CDateX(Fld(v.rs, "DateReturned"));
    if (sum.count == 0) {
      sum.dateAvailable = from;
      sum.dateReturned = to;
    } else {
      // Keeps the earliest start and the latest return. A kNoDate return means not returned and,
      // once held, is never replaced.
      if (from < sum.dateAvailable) sum.dateAvailable = from;
      // Not returned is later than any date.
      if (sum.dateReturned != kNoDate && (to == kNoDate || to > sum.dateReturned)) sum.dateReturned = to;
    }
    ++sum.count;
    // Days stop at the year's length: 200 + 200 days in the current year give 366.
    sum.days = static_cast<int16_t>(std::min<int>(bCurr ? 366 : 365, sum.days + CIntX(yearField("DaysAvailable"))));
    sum.totalKm = AddKm(sum.totalKm, CLngX(yearField("TotalKm")));
    sum.personalKm = AddKm(sum.personalKm, CLngX(yearField("PersonalKm")));
    sum.sbcReimb += CCurX(yearField("SBCReimb"));
    sum.opCostReimb += CCurX(yearField("OpCostReimb"));
    sum.actualCost += CCurX(yearField("ActualCost"));
    // A salesperson adds the company's average cost for each vehicle, with no sales taxes.
    if (salesperson) {
      sum.cost += CCurX(aveCost);
      sum.gst = Currency();
      sum.pst = Currency();
    } else if (CStrX(Fld(v.rs, "CostType")).compare(QLatin1String("M"), Qt::CaseInsensitive) == 0 &&
               IsTrue(Fld(v.rs, "Leased"))) {
      // A monthly payment becomes the payments of the months the vehicle was available.
      const float f = static_cast<float>(12.0 * CIntX(yearField("DaysAvailable")) / (bCurr ? 366 : 365));
      // A 500 monthly lease over 183 days of the current year gives f = 12 × 183 / 366 = 6, so
      // 3000 is added.
      sum.cost += (CCurX(Fld(v.rs, "Cost")) * f).RoundTo(0);
      sum.gst += (CCurX(Fld(v.rs, "GST")) * f).RoundTo(0);
      sum.pst += (CCurX(Fld(v.rs, "PST")) * f).RoundTo(0);
    } else {
      sum.cost += CCurX(Fld(v.rs, "Cost"));
      sum.gst += CCurX(Fld(v.rs, "GST"));
      sum.pst += CCurX(Fld(v.rs, "PST"));
    }
  }
  return sum;
}

Currency AverageWhole(Currency sum, int n) {
  // Without going through a double.
  const int64_t unit = int64_t{10000} * n;
  // Raw holds ten-thousandths, so unit is n dollars. The result rounds half to even, stepping away
  // from zero: -30000 raw over 2 gives q = -1 with a tie, becoming -2.
  int64_t q = sum.Raw() / unit, rem = sum.Raw() % unit;
  if (rem < 0) rem = -rem;
  const int64_t twice = rem * 2;
  if (twice > unit || (twice == unit && q % 2 != 0)) q += sum.Raw() < 0 ? -1 : 1;
  return Currency::FromInt(q);
}

}  // namespace kbl
