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
  if (__builtin_add_overflow(sum, km, &r)) throw DbError(6, QStringLiteral("Overflow"));
  return r;
}

// sum / n to whole dollars, halves to even, without going through a double.
Currency AverageWhole(Currency sum, int n) {
  const int64_t unit = int64_t{10000} * n;
  int64_t q = sum.Raw() / unit, rem = sum.Raw() % unit;
  if (rem < 0) rem = -rem;
  const int64_t twice = rem * 2;
  if (twice > unit || (twice == unit && q % 2 != 0)) q += sum.Raw() < 0 ? -1 : 1;
  return Currency::FromInt(q);
}

}  // namespace

Currency CalcTB(const RecordsetPtr& rs, bool bCurr) {
  try {
    if (!InYear(rs, bCurr)) return Currency();
    const bool salesperson = IsTrue(rsEmployee->Value(QStringLiteral("Salesperson")));
    const bool useOptional = IsTrue(rsEmployee->Value(QStringLiteral("UseOptionalCalc")));
    const VehicleYearInput in = VehicleYearInputFrom([&](const QString& name) { return rs->Value(name); },
                                                     salesperson, useOptional,
                                                     rsCompany->Value(QStringLiteral("AveCostCurr")),
                                                     rsCompany->Value(QStringLiteral("AveCostPlan")), bCurr);
    return CalcVehicleYear(in).benefit;
  } catch (...) {
    ReportError(QStringLiteral("Employee.CalcTB"));
    return Currency();
  }
}

Currency CalcTBCombined(const RecordsetPtr& rs, bool bCurr) {
  try {
    const bool salesperson = IsTrue(rsEmployee->Value(QStringLiteral("Salesperson")));
    const bool useOptional = IsTrue(rsEmployee->Value(QStringLiteral("UseOptionalCalc")));
    const char* const year = bCurr ? "Cur" : "Plan";
    auto yearField = [&](const char* name) { return rs->Value(QLatin1String(name) + QLatin1String(year)); };

    int16_t days = 0, count = 0;
    int32_t totalKm = 0, personalKm = 0;
    Currency sbcReimb, opCostReimb, actualCost, cost, gst, pst;
    rs->MoveFirst();
    for (; !rs->EOF_(); rs->MoveNext()) {
      if (!InYear(rs, bCurr)) continue;
      ++count;
      days = static_cast<int16_t>(std::min<int>(bCurr ? 366 : 365, days + CIntX(yearField("DaysAvailable"))));
      totalKm = AddKm(totalKm, CLngX(yearField("TotalKm")));
      personalKm = AddKm(personalKm, CLngX(yearField("PersonalKm")));
      sbcReimb += CCurX(yearField("SBCReimb"));
      opCostReimb += CCurX(yearField("OpCostReimb"));
      actualCost += CCurX(yearField("ActualCost"));
      if (salesperson) {
        // The planning year's average cost counts here even when it is 0.
        cost += CCurX(rsCompany->Value(bCurr ? QStringLiteral("AveCostCurr") : QStringLiteral("AveCostPlan")));
        gst = Currency();
        pst = Currency();
      } else if (CStrX(Fld(rs, "CostType")).compare(QLatin1String("M"), Qt::CaseInsensitive) == 0 &&
                 IsTrue(Fld(rs, "Leased"))) {
        // A monthly payment becomes the payments of the months the vehicle was available.
        const float f = static_cast<float>(12.0 * CIntX(yearField("DaysAvailable")) / (bCurr ? 366 : 365));
        cost += (CCurX(Fld(rs, "Cost")) * f).RoundTo(0);
        gst += (CCurX(Fld(rs, "GST")) * f).RoundTo(0);
        pst += (CCurX(Fld(rs, "PST")) * f).RoundTo(0);
      } else {
        cost += CCurX(Fld(rs, "Cost"));
        gst += CCurX(Fld(rs, "GST"));
        pst += CCurX(Fld(rs, "PST"));
      }
    }
    rs->MoveFirst();
    const bool leased = IsTrue(Fld(rs, "Leased"));
    if (count > 0) {
      // Leases are charged on what was paid for the period; purchases on the average cost per vehicle.
      if (!leased) {
        cost = AverageWhole(cost, count);
        gst = AverageWhole(gst, count);
        pst = AverageWhole(pst, count);
      }
      cost = cost + gst + pst;
    }

    VehicleYearInput in;
    in.costBasis = cost;
    in.costType = leased ? QStringLiteral("P") : QStringLiteral("C");
    in.salesperson = salesperson;
    in.days = days;
    in.totalKm = totalKm;
    in.personalKm = personalKm;
    in.sbcReimb = sbcReimb;
    in.opCostReimb = opCostReimb;
    in.actualCost = actualCost;
    in.useOptional = useOptional;
    in.bCurr = bCurr;
    return CalcVehicleYear(in).benefit;
  } catch (...) {
    ReportError(QStringLiteral("Employee.CalcTBCombined"));
    return Currency();
  }
}

bool IsCombined() {
  try {
    if (!rsVehicle || !rsVehicle->IsOpen() || rsVehicle->RecordCount() < 2) return false;
    // A copy, so that the vehicle shown stays current.
    RecordsetPtr rs = rsVehicle->Clone();
    rs->MoveFirst();
    const bool leased = IsTrue(Fld(rs, "Leased"));
    for (rs->MoveNext(); !rs->EOF_(); rs->MoveNext())
      if (IsTrue(Fld(rs, "Leased")) != leased) return false;
    return true;
  } catch (...) {
    ReportError(QStringLiteral("Employee.IsCombined"));
    return false;
  }
}

}  // namespace kbl
