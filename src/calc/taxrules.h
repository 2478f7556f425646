#pragma once
// Tax rules and rates: provinces, sales taxes, standby charge and operating cost rules, days available.
#include <QStringList>

namespace kbl {

extern QStringList gProvinces;
extern float gKmRateThisYear;
extern float gKmRateThisYearSman;
extern float gKmRateNextYear;
extern float gKmRateNextYearSman;

void ProvSetup();
void SetConstants();

}  // namespace kbl
