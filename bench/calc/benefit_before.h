#pragma once
// The vehicle-year computation as it stood before its rounding helpers were made fast, kept here only
// to prove that every figure stays the same.
#include "calc/benefit.h"

namespace kbl::before {

VehicleYear CalcVehicleYear(const VehicleYearInput& in);

}  // namespace kbl::before
