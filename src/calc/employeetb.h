#pragma once
// The employee's taxable benefit over the record chain: one vehicle for one year (CalcTB), all the
// employee's vehicles taken as one (CalcTBCombined) and whether they may be taken as one (IsCombined).
// The employee and the company are the current records of rsEmployee and rsCompany, read as stored
// (a box ticked on screen counts once the employee is saved). Each reports its own errors under
// "Employee." and its name and then gives 0 or false.
#include "shell/values.h"
#include "store/engine.h"

namespace kbl {

// The benefit of the vehicle at rs's current position for the year (0 when the vehicle's dates put it
// outside the year).
Currency CalcTB(const RecordsetPtr& rs, bool bCurr);
// The benefit of all the vehicles of rs that belong to the year, charged as one vehicle: the average
// cost (or the sum of the lease payments of the period) for the sum of their days, at most a year.
// Moves through rs and leaves it on its first record.
Currency CalcTBCombined(const RecordsetPtr& rs, bool bCurr);
// True when the current employee has two vehicles or more and they are all leased or all purchased.
bool IsCombined();

}  // namespace kbl
