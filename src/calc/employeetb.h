#pragma once
// The employee's taxable benefit over the record chain: one vehicle for one year (CalcTB), all the
// employee's vehicles taken as one (CalcTBCombined) and whether they may be taken as one (IsCombined).
// The employee and the company are the current records of rsEmployee and rsCompany, read as stored
// (a box ticked on screen counts once the employee is saved). Each reports its own errors under
// "Employee." and its name and then gives 0 or false.
#include "calc/benefit.h"
#include "shell/values.h"
#include "store/engine.h"

namespace kbl {

// The benefit of the vehicle at rs's current position for the year (0 when the vehicle's dates put it
// outside the year).
Currency CalcTB(const RecordsetPtr& rs, bool bCurr);

// One vehicle-year as CalcTB reads it: whether the vehicle belongs to the year and, when it does, the
// computation's inputs (valid: read without an error).
struct VehicleTBRead {
  bool valid = false;
  bool inYear = false;
  VehicleYearInput in;
};
// CalcTB, also giving what it read.
Currency CalcTB(const RecordsetPtr& rs, bool bCurr, VehicleTBRead* read);

// What CalcTB reads of the current employee and company, read once for all of an employee's vehicles.
struct EmployeeTBContext {
  bool salesperson = false;
  bool useOptional = false;
  QVariant aveCostCurr, aveCostPlan;
};
// Both throw what reading the records throws; the second reads what CalcTB reads of the vehicle.
EmployeeTBContext ReadTBContext();
VehicleTBRead ReadVehicleTB(const RecordsetPtr& rs, bool bCurr, const EmployeeTBContext& ctx);
// The benefit of what was read (0 outside the year).
Currency BenefitOf(const VehicleTBRead& read);
// The benefit of all the vehicles of rs that belong to the year, charged as one vehicle: the average
// cost (or the sum of the lease payments of the period) for the sum of their days, at most a year.
// Moves through rs and leaves it on its first record.
Currency CalcTBCombined(const RecordsetPtr& rs, bool bCurr);
// True when the current employee has two vehicles or more and they are all leased or all purchased.
bool IsCombined();
// The same; copy: where a copy of rsVehicle made to tell it is handed back (left empty when none was
// needed), for a caller that walks the vehicles again.
bool IsCombined(RecordsetPtr* copy);

// The rules of combining, shared by the Employee window and the report work table. They take the
// vehicles of one employee as a run of consecutive records of a set.
struct VehicleRange {
  RecordsetPtr rs;
  long first = 0;
  long end = 0;  // one past the last
  long Count() const { return end - first; }
};

// Whether one employee's vehicles may be combined: fewer than two, all of one kind (leased or
// purchased), or both kinds. With a days field ("DaysAvailableCur"), a vehicle of the other kind
// counts only when that field is above 0; the first vehicle's own days are not looked at.
enum class VehicleMix { FewerThanTwo, AllAlike, Mixed };
VehicleMix MixOfVehicles(const VehicleRange& v, const QString& daysField = QString());

// The vehicles of a range that belong to the year, added up as one vehicle, in the range's order.
struct CombinedVehicles {
  int16_t count = 0;  // vehicles of the year
  int16_t days = 0;   // the sum of their days, at most a year
  int32_t totalKm = 0;
  int32_t personalKm = 0;
  Currency sbcReimb, opCostReimb, actualCost;
  // Sums: a vehicle at its cost and taxes; a monthly lease as the payments of its months of the year;
  // a salesperson's vehicle at the company's average cost of the year, taxes 0.
  Currency cost, gst, pst;
  // Day numbers, kept once a vehicle counted: the earliest date available, and the latest date
  // returned, where a vehicle not returned (no date) is the latest.
  double dateAvailable = kNoDate;
  double dateReturned = kNoDate;
};
// salesperson and aveCost: the employee's flag and the company's AveCostCurr or AveCostPlan of the year.
CombinedVehicles AddUpVehicles(const VehicleRange& v, bool bCurr, bool salesperson, const QVariant& aveCost);

// sum / n in whole dollars, halves to even.
Currency AverageWhole(Currency sum, int n);

}  // namespace kbl
