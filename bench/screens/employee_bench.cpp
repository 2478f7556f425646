// The Employee window's benefit panels for an employee with 50 vehicles: what each save, vehicle
// delete or pay-period change costs before the window shows its figures again. The year's file is
// real (in a temporary program folder) and the window is built offscreen, not shown.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "calc/taxrules.h"
#include "screens/employee.h"
#include "shell/dialogs.h"
#include "shell/kblw.h"
#include "shell/settings.h"
#include "store/schema.h"

namespace kbl {
namespace {

long Put(const QString& table, const QString& keyField, const std::vector<std::pair<QString, QVariant>>& values) {
  RecordsetPtr rs = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM ") + table, dbOpenDynaset);
  rs->AddNew();
  for (const auto& [field, value] : values) rs->SetValue(field, value);
  rs->Update();
  rs->SetBookmark(rs->LastModified());
  return rs->Value(keyField).toLongLong();
}

// A program folder with a year's file holding one Quebec employee with 50 vehicles, the window
// loaded on that employee. allPurchased: the vehicles may be combined and the box is ticked.
struct Fixture {
  QTemporaryDir dir, settings;
  Employee* window = nullptr;

  explicit Fixture(bool allPurchased) {
    SetProgramDir(dir.path());
    SetSettingsFolder(settings.path());
    QFile::copy(QStringLiteral(KBL_DATA_DIR "/PROV2000.ini"), dir.path() + QStringLiteral("/PROV2000.ini"));
    SetupFileNames();
    SetupTableNames();
    // Nothing here should ask anything: a dialog means the figures were not computed.
    SetDialogBackend([](const DialogRequest& r) -> DialogAnswer {
      std::fprintf(stderr, "unexpected dialog: %s\n", qPrintable(r.title + QStringLiteral(": ") + r.text));
      std::abort();
    });
    ProvSetup();
    SetConstants();
    OpenDatabase();
    const long co = Put(QStringLiteral("Company"), QStringLiteral("CompanyNumber"),
                        {{QStringLiteral("Name1"), QStringLiteral("Fleet Inc.")}, {QStringLiteral("Prov"), "QC"}});
    const long emp = Put(QStringLiteral("Employee"), QStringLiteral("EmployeeNumber"),
                         {{QStringLiteral("CompanyNumber"), static_cast<int>(co)},
                          {QStringLiteral("Name"), QStringLiteral("Driver")},
                          {QStringLiteral("Prov"), QStringLiteral("QC")},
                          {QStringLiteral("PayPeriods"), 26},
                          {QStringLiteral("PayPeriodsToDateCur"), 10},
                          {QStringLiteral("TBIncludedCur"), 3000},
                          {QStringLiteral("MultipleVehicle"), allPurchased}});
    for (int i = 0; i < 50; ++i) {
      const bool leased = !allPurchased && i % 3 == 0;
      Put(QStringLiteral("Vehicle"), QStringLiteral("VehicleNumber"),
          {{QStringLiteral("CompanyNumber"), static_cast<int>(co)},
           {QStringLiteral("EmployeeNumber"), static_cast<int>(emp)},
           {QStringLiteral("Description"), QStringLiteral("Vehicle %1").arg(i)},
           {QStringLiteral("DateAvailable"), QDate(1999 + i % 2, 1 + i % 12, 1)},
           {QStringLiteral("Leased"), leased},
           {QStringLiteral("CostType"), leased ? QStringLiteral("M") : QStringLiteral("C")},
           {QStringLiteral("Cost"), leased ? 450.0 + i : 20000.0 + 250 * i},
           {QStringLiteral("GST"), leased ? 31.5 : 1400.0},
           {QStringLiteral("PST"), leased ? 36.0 : 1600.0},
           {QStringLiteral("DaysAvailableCur"), 366 - 5 * i},
           {QStringLiteral("DaysAvailablePlan"), 365},
           {QStringLiteral("TotalKmCur"), 20000 + 100 * i},
           {QStringLiteral("PersonalKmCur"), 3000 + 150 * i},
           {QStringLiteral("TotalKmPlan"), 25000},
           {QStringLiteral("PersonalKmPlan"), 5000},
           {QStringLiteral("OpCostReimbCur"), i % 4 == 0 ? 500 : 0},
           {QStringLiteral("ActualCostCur"), 4000}});
    }
    rsCompany = gDatabase->OpenRecordset(gCompanySQL, dbOpenDynaset, dbSeeChanges);
    rsCompany->MoveFirst();
    window = new Employee;
    InstallEmployeeWindow();
    OpenEmployeeRecordset();
    window->LoadFields();
    window->ConfigureForm();
    window->FormatData();
  }
  ~Fixture() {
    delete window;
    CloseDatabase();
    SetDialogBackend({});
  }
};

void Panels(benchmark::State& state, bool allPurchased) {
  Fixture f(allPurchased);
  if (f.window->lstVehicles->count() != 50) state.SkipWithError("the 50 vehicles are not listed");
  for (auto _ : state) {
    // ShowTB runs ShowPerPay when called without a calculation mode.
    f.window->ShowTB();
    benchmark::DoNotOptimize(f.window->lblTBPerPdCur->text());
  }
  state.SetLabel(("total " + f.window->lblTBTotalCur->text() + ", per period " + f.window->lblTBPerPdCur->text())
                     .toStdString());
}

// Leased and purchased vehicles: the totals are the sum of 50 single-vehicle benefits per year.
void BM_ShowTB_50Vehicles_Summed(benchmark::State& state) { Panels(state, false); }
// All purchased, "Show combined vehicles" ticked: the combined computation over the 50 per year.
void BM_ShowTB_50Vehicles_Combined(benchmark::State& state) { Panels(state, true); }

BENCHMARK(BM_ShowTB_50Vehicles_Summed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowTB_50Vehicles_Combined)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kbl

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
