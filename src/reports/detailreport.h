#pragma once
// The employee detail report: one page per vehicle, version and year showing how the taxable benefit is
// reached, followed by the election form when asked for and the optional method is the one used.
#include "store/engine.h"

namespace kbl {

// One page for the record at rs's position; bFed the federal wording (else provincial), bCurr the
// current year (else the planning year). Figures come from CalcTBVars.
void PrintDetailReport(const RecordsetPtr& rs, bool bFed, bool bCurr);
// Whether the open report selection window asks for election forms ("Print election forms").
bool ElectionFormsAsked();

}  // namespace kbl
