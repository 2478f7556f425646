// The summary, list and pay-period reports of one company of 5,000 employees (10,000 vehicles) to a PDF file,
// against raw QPainter drawing the same strings and rules at the same places on the same kind of device; and
// the same reports for 500 employees, to see how the time grows. The drawing to compare with is recorded once
// per report from the report itself, on the preview. Ratios (pairs of repetitions) are printed with their
// minimum, median and maximum after the runs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>

#include "calc/reportfigures.h"
#include "calc/taxrules.h"
#include "rawpages.h"
#include "reports/preview.h"
#include "reports/printobj.h"
#include "reports/summaryreports.h"
#include "shell/dialogs.h"
#include "shell/kblw.h"
#include "shell/settings.h"
#include "store/schema.h"

namespace kbl {
namespace {

QTemporaryDir& Dir() {
  static QTemporaryDir dir;
  return dir;
}

// The values 0 to 2 index kReportNames and travel as benchmark arguments; main rebuilds keys such
// as "BM_Report/1/5000" from them.
enum Report { Summary, List, PayPeriod };
const char* const kReportNames[] = {"summary", "list", "payperiod"};

void RunReport(Report r, RecordsetPtr& rs) {
  switch (r) {
    case Summary: PrintTBSummaryReport(rs, true); break;
    case List: PrintEmployeeList(rs, true); break;
    case PayPeriod: PrintPayPeriodReport(rs, true); break;
  }
}

// One year database per company size, each company with two vehicles per employee, a tenth of them in Quebec.
struct Company {
  // The CompanyNumber the database gave; rs stays null until the size's rows are written, which is
  // how Records knows a size is done.
  long number = 0;
  RecordsetPtr rs;
};
std::map<int, Company>& Companies() {
  static std::map<int, Company> c;
  return c;
}

// Runs its setup once per process, for whichever benchmark first calls Records.
void OpenYear() {
  static bool open = false;
  if (open) return;
  open = true;
  SetProgramDir(Dir().path());
  SetSettingsFolder(Dir().path());
  QFile::copy(QStringLiteral(KBL_DATA_DIR "/PROV2000.ini"), Dir().filePath(QStringLiteral("PROV2000.ini")));
  SetupFileNames();
  SetupTableNames();
  SetDialogBackend([](const DialogRequest&) { return DialogAnswer{vbOK, {}}; });
  ProvSetup();
  SetConstants();
  OpenDatabase();
}

// Builds a company of this size on the first call and on every call makes it rsCompany's current
// record, so sizes can be used in any order.
RecordsetPtr& Records(int employees) {
  OpenYear();
  // A new size gets an empty Company; std::map keeps this reference valid as other sizes are
  // added.
  Company& c = Companies()[employees];
  if (!c.rs) {
    // Province by e % 10: employee 13 gets "BC", employee 21 "QC".
    static const char* const kProvs[] = {"ON", "QC", "ON", "BC", "NS", "ON", "AB", "ON", "MB", "ON"};
    // One transaction for all rows of a size: at 5,000, that is 5,000 employees and 10,000
    // vehicles.
    gDatabase->BeginTrans();
    gDatabase->Execute(QStringLiteral("INSERT INTO Company (Name1, Name2, AveCostCurr) VALUES ('Fleet %1', "
                                      "'Head Office', 25000)").arg(employees));
    RecordsetPtr last = gDatabase->OpenRecordset(QStringLiteral("SELECT MAX(CompanyNumber) AS N FROM Company"),
                                                 dbOpenSnapshot);
    c.number = last->Value(QStringLiteral("N")).toLongLong();
    for (int e = 0; e < employees; ++e) {
      // For employee 42: file number "F00042", department "D0", 15 pay periods to date,
      // TBIncludedCur 750; Salesperson is -1 for every ninth employee (0, 9, 18...).
      gDatabase->Execute(
          QStringLiteral("INSERT INTO Employee (CompanyNumber, Name, FileNumber, Prov, Department, PayPeriods, "
                         "PayPeriodsToDateCur, TBIncludedCur, Salesperson) VALUES (%1, 'Employee %2', 'F%2', '%3', "
                         "'D%4', 26, %5, %6, %7)")
              .arg(c.number).arg(e, 5, 10, QChar('0')).arg(QLatin1String(kProvs[e % 10])).arg(e % 7)
              .arg(e % 27).arg(e % 13 * 250).arg(e % 9 == 0 ? -1 : 0));
    }
    RecordsetPtr emps = gDatabase->OpenRecordset(
        QStringLiteral("SELECT EmployeeNumber FROM Employee WHERE CompanyNumber=%1").arg(c.number), dbOpenSnapshot);
    // v counts vehicles over the whole company, so the second employee read gets vehicles 2 and 3
    // and the patterns below run on across employees.
    int v = 0;
    for (emps->MoveFirst(); !emps->EOF_(); emps->MoveNext()) {
      const long emp = emps->Value(QStringLiteral("EmployeeNumber")).toLongLong();
      for (int k = 0; k < 2; ++k, ++v) {
        // Every third vehicle (v 0, 3, 6...) is leased, cost type "M" at 300 to 1,199; the others
        // "C" at 15,000 to 74,999.
        const bool leased = v % 3 == 0;
        // Every fifth vehicle is available 200 days instead of 366 and has an actual cost of
        // 4,000.
        gDatabase->Execute(
            QStringLiteral("INSERT INTO Vehicle (CompanyNumber, EmployeeNumber, Description, DateAvailable, Leased, "
                           "CostType, Cost, GST, PST, DaysAvailableCur, TotalKmCur, PersonalKmCur, SBCReimbCur, "
                           "OpCostReimbCur, ActualCostCur) VALUES (%1, %2, 'Vehicle %3', '2000-01-01', %4, '%5', "
                           "%6, %7, %8, %9, %10, %11, %12, %13, %14)")
                .arg(c.number).arg(emp).arg(v).arg(leased ? -1 : 0).arg(leased ? "M" : "C")
                .arg(leased ? 300 + v % 900 : 15000 + v % 60000).arg(v % 2000).arg(v % 1500)
                .arg(v % 5 == 0 ? 200 : 366).arg(20000 + v % 30000).arg(5000 + v % 15000)
                .arg(v % 4 == 0 ? 500 : 0).arg(v % 6 == 0 ? 300 : 0).arg(v % 5 == 0 ? 4000 : 0));
      }
    }
    gDatabase->CommitTrans();
    // Reopened for each new size so the new company is in it, and made current before the employee
    // and vehicle recordsets are opened.
    rsCompany = gDatabase->OpenRecordset(gCompanySQL, dbOpenDynaset, dbSeeChanges);
    rsCompany->FindFirst(QStringLiteral("CompanyNumber=%1").arg(c.number));
    OpenEmployeeRecordset();
    OpenVehicleRecordset();
    // The selection made with the report choices, kept in the map and reused by every later call
    // for this size.
    c.rs = SelectRecords(ReportChoices());
  }
  // Repositioned on every call, since building or using another size moves rsCompany.
  rsCompany->FindFirst(QStringLiteral("CompanyNumber=%1").arg(c.number));
  return c.rs;
}

// The report's drawing, page by page, as the preview records it.
const Pages& Recorded(Report r, int employees) {
  // Keyed by report and size; filled on first use, by BM_Report after its timed loop or by
  // BM_RawPainter before its loop.
  static std::map<std::pair<int, int>, Pages> cache;
  Pages& pages = cache[{r, employees}];
  if (!pages.empty()) return pages;
  RecordsetPtr& rs = Records(employees);
  gPreview = true;
  ChoosePrintTarget();
  // At each page the preview would wait on, its steps are copied out and "Next" pressed, so the
  // report runs through unattended, the pages in order.
  SetPageWaitHook([&] {
    pages.push_back(PreviewForm()->Steps());
    tbPreview_ButtonClick(QStringLiteral("Next"));
  });
  RunReport(r, rs);
  SetPageWaitHook({});
  PrinterEndDoc();
  ClosePreview();
  // Preview off again, so the next BM_Report run draws to its PDF target.
  gPreview = false;
  return pages;
}

void BM_Report(benchmark::State& state) {
  const Report r = static_cast<Report>(state.range(0));
  const int employees = static_cast<int>(state.range(1));
  RecordsetPtr& rs = Records(employees);
  for (auto _ : state) {
    // Each repetition is a new PDF job over the same report.pdf, closed by PrinterEndDoc inside
    // the timing.
    if (!ChoosePdfTarget(Dir().filePath(QStringLiteral("report.pdf")))) state.SkipWithError("no PDF");
    RunReport(r, rs);
    PrinterEndDoc();
  }
  state.counters["records"] = static_cast<double>(rs->RecordCount());
  // Recorded is called after the loop, so recording on the preview never counts in the report's
  // time.
  state.counters["pages"] = static_cast<double>(Recorded(r, employees).size());
  state.SetLabel(kReportNames[r]);
}

// What the summary takes from the records, without drawing: the walk over the set and the figures.
void BM_FiguresOnly(benchmark::State& state) {
  // Times the walk and CalcTBVars per row; TB is summed and kept with DoNotOptimize so the work is
  // not dropped.
  RecordsetPtr& rs = Records(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Currency total;
    for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) {
      benchmark::DoNotOptimize(rs->Value(QStringLiteral("Employee.EmployeeNumber")));
      CalcTBVars(rs, true, true);
      total += TBVars.TB;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_FiguresOnly)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_RawPainter(benchmark::State& state) {
  const Report r = static_cast<Report>(state.range(0));
  const Pages& pages = Recorded(r, static_cast<int>(state.range(1)));
  // The list is drawn landscape on the raw side, the summary and pay period portrait.
  const bool landscape = r == List;
  for (auto _ : state) {
    DrawRawPages(pages, Dir().filePath(QStringLiteral("raw.pdf")), landscape);
  }
  state.SetLabel(kReportNames[r]);
}

// Six pairs of report and employees, e.g. {1, 500} for the list at 500; both benchmarks get all
// six, so every report run has a raw partner.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int r : {Summary, List, PayPeriod})
    for (int n : {500, 5000}) b->Args({r, n});
}
BENCHMARK(BM_Report)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_RawPainter)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// Keeps each repetition's time by benchmark and arguments, so the runs can be paired afterwards.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> times, cpu;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) {
        // Keys such as "BM_Report/1/5000", the form main's key lambda builds.
        times[r.run_name.function_name + "/" + r.run_name.args].push_back(r.GetAdjustedRealTime());
        cpu[r.run_name.function_name + "/" + r.run_name.args].push_back(r.GetAdjustedCPUTime());
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintRatios(const char* what, const std::vector<double>& a, const std::vector<double>& b, double scale,
                 const char* goal) {
  std::vector<double> ratios;
  // With scale 10, a 5,000 run of 4.0 s over a 500 run of 0.4 s gives 4.0 / 0.4 / 10 = 1, linear
  // growth.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) ratios.push_back(a[i] / b[i] / scale);
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  // Median at size / 2: the third of five sorted ratios.
  std::printf("%-60s min %.3f  median %.3f  max %.3f  (%s)\n", what, ratios.front(), ratios[ratios.size() / 2],
              ratios.back(), goal);
}

}  // namespace
}  // namespace kbl

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  kbl::Collector c;
  benchmark::RunSpecifiedBenchmarks(&c);
  // Once for wall time, once for CPU time; a key with no runs gives an empty vector and prints
  // nothing.
  for (auto [label, table] : {std::pair{"real", &c.times}, std::pair{"cpu", &c.cpu}}) {
    for (int r = 0; r < 3; ++r) {
      const std::string name = std::string(kbl::kReportNames[r]) + " (" + label + ")";
      auto key = [&](const char* fn, int n) {
        return std::string(fn) + "/" + std::to_string(r) + "/" + std::to_string(n);
      };
      kbl::PrintRatios((name + ": report / raw QPainter, 5,000 employees").c_str(), (*table)[key("BM_Report", 5000)],
                       (*table)[key("BM_RawPainter", 5000)], 1, "goal <= 2");
      kbl::PrintRatios((name + ": report / raw QPainter, 500 employees").c_str(), (*table)[key("BM_Report", 500)],
                       (*table)[key("BM_RawPainter", 500)], 1, "goal <= 2");
      kbl::PrintRatios((name + ": time 5,000 / (10 x time 500)").c_str(), (*table)[key("BM_Report", 5000)],
                       (*table)[key("BM_Report", 500)], 10, "1 is linear");
    }
  }
  benchmark::Shutdown();
  // The company recordset is dropped before the database closes.
  kbl::rsCompany.reset();
  kbl::CloseDatabase();
  return 0;
}
