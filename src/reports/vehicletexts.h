#pragma once
// What the detail report and the data entry form both say about a report record's vehicle, so that the
// two pages never disagree, and how each page of one record starts.
#include <QString>

#include "reports/printobj.h"

#include "shell/values.h"
#include "store/engine.h"

namespace kbl {

// The cost a page shows for the vehicle: a salesperson's is the company's average cost of the year (the
// same one the standby charge is charged on), anybody else's the vehicle's own Cost.
Currency CostShown(const RecordsetPtr& rs, bool bCurr);
// The amount the standby charge is charged on: the cost shown with the vehicle's taxes, or a salesperson's
// average cost alone.
Currency ChargedCost(const RecordsetPtr& rs, bool bCurr);
// "/ Month" for a monthly lease, "/ Period" for any other lease, empty for a purchase.
QString CostSuffix(const RecordsetPtr& rs);
// "lease" or "acquisition".
QString LeaseOrAcquisition(const RecordsetPtr& rs);
bool IsLeased(const RecordsetPtr& rs);
// "Taxation Year 2000" or "Taxation Year 2001".
QString TaxationYearText(bool bCurr);
// Starts a letter portrait page set in plain 12 point from its first advance on, so that the page does not
// depend on what the page before it left (detail report, election form, data entry form).
PrintTarget& StartRecordPage();

}  // namespace kbl
