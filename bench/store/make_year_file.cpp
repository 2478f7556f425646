// make-year-file N [VEHICLES] [FILE]: writes a year file of N companies (default file ./Kbl2000.mdb).
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include "shell/errors.h"
#include "yearfile.h"

// Parses the counts and file name, writes the year file at its absolute path through WriteYearFile
// and prints the counts it returns; exits 2 on bad arguments, 1 on a database error, 0 otherwise.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: make-year-file COMPANIES [VEHICLES] [FILE]\n");
    return 2;
  }
  // atol gives 0 for text that is not a number, so such a company count fails the check below; a
  // missing or non-numeric vehicle count becomes 0.
  const long companies = std::atol(argv[1]);
  const long vehicles = argc > 2 ? std::atol(argv[2]) : 0;
  const QString file = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("Kbl2000.mdb");
  if (companies <= 0) {
    std::fprintf(stderr, "make-year-file: the number of companies must be above 0\n");
    return 2;
  }
  try {
    // A relative name is resolved against the working directory, so the default Kbl2000.mdb is
    // written in the current folder.
    const auto n = kbl::bench::WriteYearFile(QFileInfo(file).absoluteFilePath(), companies, vehicles);
    std::printf("%s: %ld companies, %ld employees, %ld vehicles\n", qPrintable(file), n.companies, n.employees,
                n.vehicles);
  } catch (const kbl::DbError& e) {
    std::fprintf(stderr, "make-year-file: %s (%ld)\n", qPrintable(e.description), e.number);
    return 1;
  }
  return 0;
}
