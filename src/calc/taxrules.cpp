#include "calc/taxrules.h"

#include "shell/functions.h"

namespace kbl {

QStringList gProvinces;
float gKmRateThisYear = 0;
float gKmRateThisYearSman = 0;
float gKmRateNextYear = 0;
float gKmRateNextYearSman = 0;

void ProvSetup() {
  gProvinces.clear();
  for (const char* p : {"AB", "BC", "MB", "NB", "NF", "NS", "NT", "ON", "PE", "QC", "SK", "YT"})
    ListSetup(gProvinces, QString::fromLatin1(p));
}

void SetConstants() {
  gKmRateThisYear = 0.15f;
  gKmRateThisYearSman = 0.12f;
  gKmRateNextYear = 0.15f;
  gKmRateNextYearSman = 0.12f;
}

}  // namespace kbl
