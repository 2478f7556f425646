#pragma once
// The employee's request to use the optional operating cost calculation, one page ready for signature.
#include "store/engine.h"

namespace kbl {

// One page for the record at rs's position; bFed the federal act (else the Quebec act), bCurr the year.
void PrintElectionForm(const RecordsetPtr& rs, bool bFed, bool bCurr);

}  // namespace kbl
