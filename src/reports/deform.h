#pragma once
// The data entry form: one page per vehicle and year that collects the figures the program still needs,
// printing what is known and fill lines for the rest; blank (fill lines only) when the report selection
// window asks for a single blank form.
#include "store/engine.h"

namespace kbl {

void PrintDEForm(const RecordsetPtr& rs, bool bCurr);
// Whether the open report selection window asks for a blank form ("Print a single blank form").
bool BlankFormAsked();

}  // namespace kbl
