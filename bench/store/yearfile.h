#pragma once
// Writes realistic year files for the benchmarks: companies with 1 to 200 employees (most of them
// small), 1 to 3 vehicles per employee, every field filled, some Quebec employers and employees,
// some dealerships with salespeople.
#include <QString>

namespace kbl::bench {

struct YearFileCounts {
  long companies = 0;
  long employees = 0;
  long vehicles = 0;
};

// vehicles <= 0: 1 to 3 per employee as drawn. Otherwise exactly that many (at least one per
// employee, at most three). The same arguments always give the same file.
YearFileCounts WriteYearFile(const QString& path, long companies, long vehicles = 0, unsigned seed = 2000);

// Adds one company of `employees` employees (copies of the file's first ones, with their vehicles) to a
// closed year file. Returns its company number.
long AddLargeCompany(const QString& path, long employees);

// Writes `to` as `times` copies of the year file `from` side by side (numbers shifted, names kept):
// the companies of `from` keep their numbers.
void ScaleYearFile(const QString& from, const QString& to, int times);

}  // namespace kbl::bench
