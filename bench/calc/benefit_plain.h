#pragma once
// The limit the vehicle-year computation is measured against: the same figures written as one plain
// function over integer ten-thousandths, with the float and double steps the rules require and
// nothing else (no error handling, no range guards, the default rounding mode assumed).
#include "calc/benefit.h"

namespace kbl::plain {

VehicleYear CalcVehicleYear(const VehicleYearInput& in);

}  // namespace kbl::plain
