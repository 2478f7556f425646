#pragma once
// The company summary reports of a report run, each drawn on gPrintObj from the run's record set (one record
// per vehicle or combined vehicle, joined with its employee, in the chosen order). Each returns when its last
// page is ended, or after the page on which the run was stopped; the print job stays open for the run.
#include "store/engine.h"

namespace kbl {

// "Automobile Taxable Benefits Summary": one line per employee group, Quebec columns when any record is a
// Quebec employee's.
void PrintTBSummaryReport(RecordsetPtr& rs, bool bCurr);
// " Employee and Vehicle List": landscape, one line per vehicle.
void PrintEmployeeList(RecordsetPtr& rs, bool bCurr);
// "Automobile Taxable Benefits Per Pay Period".
void PrintPayPeriodReport(RecordsetPtr& rs, bool bCurr);
// Net remittable GST/HST (bGST) or QST in the employees' benefits.
void PrintTaxReport(RecordsetPtr& rs, bool bCurr, bool bGST);

}  // namespace kbl
