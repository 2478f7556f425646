// The Employee window's benefit panels for an employee with 50 or 500 vehicles: what each save,
// vehicle delete or pay-period change costs before the window shows its figures again; and stepping
// through the 5,000 employees of one company in a year file of 2,000 companies. The year's file is
// real (in a temporary program folder) and the window is built offscreen, not shown.
// The *VsPlain cases time the window and its limit in the same iterations, ratios min/median/max
// beside the limit (3x): plain SQLite reading the same records (one query for the vehicles) and
// the same figures computed by a plain loop over CalcVehicleYear.
// Stepping through the large company is measured against two limits, both 3x. The first (ratio_*,
// the limit as set) is the plain loop that reads and computes only. Showing nothing, it leaves out
// what any window pays for putting values on the screen (a line edit shapes and lays out its text
// anew on every change), some 40% of the window's time a move in a profile. So beside it (shown_*)
// the same plain loop also puts the same texts, formatted by the same helpers, into plain Qt widgets
// of the same kinds in a hidden window (ten line edits, the province box, three boxes, sixteen
// figures, the vehicle list), each once, with none of the window's rules, checks or second
// formatting pass; the run stops with an error when its texts differ from the window's. floor_* is
// that shown loop against the one that does not show: the least any window showing these texts is at.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sqlite3.h>
#include <vector>

#include "calc/benefit.h"
#include "ratio.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/values.h"
#include "yearfile.h"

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

// A program folder with a year's file holding one Quebec employee with `vehicles` vehicles, the window
// loaded on that employee. allPurchased: the vehicles may be combined and the box is ticked.
struct Fixture {
  QTemporaryDir dir, settings;
  Employee* window = nullptr;

  explicit Fixture(bool allPurchased, int vehicles = 50) {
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
    gDatabase->BeginTrans();
    for (int i = 0; i < vehicles; ++i) {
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
    gDatabase->CommitTrans();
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

// ---------------------------------------------------------------------------------------------
// Against plain SQLite and a plain computation, in the same run

// One vehicle's record as plain SQLite gives it.
struct PlainVehicle {
  QString costType;
  bool leased = false;
  double from = kNoDate, to = kNoDate;
  Currency cost, gst, pst;
  int16_t days[2] = {0, 0};
  int32_t totalKm[2] = {0, 0}, personalKm[2] = {0, 0};
  Currency sbcReimb[2], opCostReimb[2], actualCost[2];
  QString description;
  long number = 0;
};

constexpr const char* kPlainVehicleSql =
    "SELECT CostType, Leased, DateAvailable, DateReturned, Cost, GST, PST, DaysAvailableCur, DaysAvailablePlan, "
    "TotalKmCur, TotalKmPlan, PersonalKmCur, PersonalKmPlan, SBCReimbCur, SBCReimbPlan, OpCostReimbCur, "
    "OpCostReimbPlan, ActualCostCur, ActualCostPlan, Description, VehicleNumber FROM Vehicle WHERE CompanyNumber = ?1 "
    "AND EmployeeNumber = ?2 ORDER BY DateAvailable DESC, Description";

Currency PlainCur(sqlite3_stmt* st, int i) { return Currency::FromRaw(std::llround(sqlite3_column_double(st, i) * 10000.0)); }
double PlainDay(sqlite3_stmt* st, int i) {
  return sqlite3_column_type(st, i) == SQLITE_NULL ? kNoDate : sqlite3_column_double(st, i);
}

// listed: the description and number too, as the vehicle list needs them.
void PlainVehicles(sqlite3_stmt* st, long company, long employee, std::vector<PlainVehicle>* out, bool listed = false) {
  out->clear();
  sqlite3_reset(st);
  sqlite3_bind_int64(st, 1, company);
  sqlite3_bind_int64(st, 2, employee);
  while (sqlite3_step(st) == SQLITE_ROW) {
    PlainVehicle v;
    v.costType = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    v.leased = sqlite3_column_int(st, 1) != 0;
    v.from = PlainDay(st, 2);
    v.to = PlainDay(st, 3);
    v.cost = PlainCur(st, 4);
    v.gst = PlainCur(st, 5);
    v.pst = PlainCur(st, 6);
    for (int y = 0; y < 2; ++y) {
      v.days[y] = static_cast<int16_t>(sqlite3_column_int(st, 7 + y));
      v.totalKm[y] = sqlite3_column_int(st, 9 + y);
      v.personalKm[y] = sqlite3_column_int(st, 11 + y);
      v.sbcReimb[y] = PlainCur(st, 13 + y);
      v.opCostReimb[y] = PlainCur(st, 15 + y);
      v.actualCost[y] = PlainCur(st, 17 + y);
    }
    if (listed) {
      v.description = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 19)));
      v.number = sqlite3_column_int(st, 20);
    }
    out->push_back(std::move(v));
  }
  sqlite3_reset(st);
}

// The days of the year the vehicle was available, by day numbers.
int PlainDaysIn(const PlainVehicle& v, int year) {
  const double jan1 = DayNumber(QDate(year, 1, 1)), dec31 = DayNumber(QDate(year, 12, 31));
  auto yearOf = [](double day) { return DateFromDayNumber(day).year(); };
  double start = v.from, end = v.to;
  if (start == kNoDate || yearOf(start) < year) start = jan1;
  if (end == kNoDate || yearOf(end) > year) end = dec31;
  if (end < start || yearOf(end) < year || yearOf(start) > year) return 0;
  return static_cast<int>(end - start + 1);
}

Currency PlainBenefit(const PlainVehicle& v, int y, bool useOptional) {
  if (PlainDaysIn(v, y == 0 ? kCurYear : kPlanYear) <= 0) return Currency();
  VehicleYearInput in;
  in.costBasis = v.cost + v.gst + v.pst;
  in.costType = v.costType;
  in.days = v.days[y];
  in.totalKm = v.totalKm[y];
  in.personalKm = v.personalKm[y];
  in.sbcReimb = v.sbcReimb[y];
  in.opCostReimb = v.opCostReimb[y];
  in.actualCost = v.actualCost[y];
  in.useOptional = useOptional;
  in.bCurr = y == 0;
  return CalcVehicleYear(in).benefit;
}

// The figures of both panels one by one: the shown vehicle's, the totals and what is left per pay
// period (none when no period remains), federal and Quebec.
struct PlainPanels {
  Currency single[2], total[2];
  bool remains[2] = {false, false};
  double perPeriod[2][2] = {{0, 0}, {0, 0}};
};

PlainPanels PlainPanelFigures(const std::vector<PlainVehicle>& vehicles, size_t shown, bool useOptional, int periods,
                              const int toDate[2], const Currency included[2][2]) {
  PlainPanels p;
  if (vehicles.empty()) return p;
  for (int y = 0; y < 2; ++y) p.single[y] = PlainBenefit(vehicles[shown], y, useOptional);
  for (const PlainVehicle& v : vehicles)
    for (int y = 0; y < 2; ++y) p.total[y] += PlainBenefit(v, y, useOptional);
  for (int y = 0; y < 2; ++y) {
    const int remaining = periods - toDate[y];
    p.remains[y] = remaining > 0;
    if (!p.remains[y]) continue;
    for (int q = 0; q < 2; ++q) p.perPeriod[y][q] = (p.total[y] - included[y][q]).ToDouble() / remaining;
  }
  return p;
}

// The figures of both panels: the shown vehicle's and the totals, per pay period.
Currency PlainFigures(const std::vector<PlainVehicle>& vehicles, size_t shown, bool useOptional, int periods,
                      const int toDate[2], const Currency included[2][2]) {
  Currency sum;
  if (vehicles.empty()) return sum;
  for (int y = 0; y < 2; ++y) sum += PlainBenefit(vehicles[shown], y, useOptional);
  Currency total[2];
  for (const PlainVehicle& v : vehicles)
    for (int y = 0; y < 2; ++y) total[y] += PlainBenefit(v, y, useOptional);
  for (int y = 0; y < 2; ++y) {
    const int remaining = periods - toDate[y];
    if (remaining <= 0) continue;
    for (int q = 0; q < 2; ++q) sum += Currency::FromDouble((total[y] - included[y][q]).ToDouble() / remaining);
  }
  return sum;
}

void PanelsVsPlain(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Fixture f(false, count);
  if (f.window->lstVehicles->count() != count) state.SkipWithError("the vehicles are not listed");
  sqlite3* db = nullptr;
  sqlite3_open_v2(QFile::encodeName(gDatabase->Name()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, kPlainVehicleSql, -1, &st, nullptr);
  const long company = CurrentCompanyNumber(), employee = CurrentEmployeeNumber();
  const int toDate[2] = {10, 0};
  const Currency included[2][2] = {{Currency::FromInt(3000), Currency()}, {Currency(), Currency()}};
  std::vector<PlainVehicle> vehicles;
  // A sample is some 500 vehicles' work on each side (ten runs for 50 vehicles): a single run for 50
  // takes about as long as an interrupt, which swung single ratios far either way.
  const int runs = std::max(1, 500 / count);
  bench::Ratio ratio(3.0);
  for (auto _ : state) {
    ratio.Run(
        [&] {
          for (int i = 0; i < runs; ++i) f.window->ShowTB();
        },
        [&] {
          for (int i = 0; i < runs; ++i) {
            PlainVehicles(st, company, employee, &vehicles);
            benchmark::DoNotOptimize(PlainFigures(vehicles, 0, false, 26, toDate, included));
          }
        });
  }
  if (static_cast<int>(vehicles.size()) != count) state.SkipWithError("plain read other vehicles");
  ratio.Report(state, static_cast<double>(count) * runs);
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(PanelsVsPlain)->Name("BM_ShowTBVsPlain")->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// Stepping through one large company as the Employee window does: each move loads the employee's
// fields, opens and lists the vehicles and computes both panels.
struct LargeCompany {
  QTemporaryDir dir, settings;
  Employee* window = nullptr;
  long company = 0;
  std::vector<int64_t> employees;  // rowids in the window's order

  LargeCompany() {
    SetProgramDir(dir.path());
    SetSettingsFolder(settings.path());
    QFile::copy(QStringLiteral(KBL_DATA_DIR "/PROV2000.ini"), dir.path() + QStringLiteral("/PROV2000.ini"));
    SetupFileNames();
    SetupTableNames();
    // The generated amounts included to date carry cents, which the whole-dollar fields show without a
    // sound; any dialog or beep stops the run.
    SetDialogBackend([](const DialogRequest& r) -> DialogAnswer {
      std::fprintf(stderr, "unexpected dialog: %s\n", qPrintable(r.title + QStringLiteral(": ") + r.text));
      std::abort();
    });
    ProvSetup();
    SetConstants();
    const QString file = dir.path() + QStringLiteral("/Kbl2000.mdb");
    bench::WriteYearFile(file, 2000, 84000);
    company = bench::AddLargeCompany(file, 5000);
    SaveSetting(kAppTitle, QStringLiteral("CurrentCompany"), QStringLiteral("Number"), QString::number(company));
    OpenDatabase();
    window = new Employee;
    // As the program opens the window: with its list of provinces.
    LoadProvinceBox(window->mech, window->comProv);
    InstallEmployeeWindow();
    window->LoadFields();
    window->ConfigureForm();
    window->FormatData();
    for (rsEmployee->MoveFirst(); !rsEmployee->EOF_(); rsEmployee->MoveNext()) employees.push_back(rsEmployee->GetBookmark());
    rsEmployee->MoveFirst();
    window->LoadFields();
    window->ConfigureForm();
    window->FormatData();
  }
  ~LargeCompany() {
    delete window;
    CloseDatabase();
    SetDialogBackend({});
  }
};

// Plain Qt widgets of the kinds the Employee window shows a move in: ten line edits, the province
// box, three boxes, sixteen figures and the vehicle list, in a hidden window as the bench's window is.
struct PlainScreen {
  QWidget window;
  QLineEdit* fields[10];
  QComboBox* prov;
  QCheckBox* boxes[3];
  QLabel* figures[16];
  QListWidget* list;

  explicit PlainScreen(const QComboBox* provinces) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    window.setFont(font);
    auto* layout = new QVBoxLayout(&window);
    for (QLineEdit*& e : fields) layout->addWidget(e = new QLineEdit(&window));
    layout->addWidget(prov = new QComboBox(&window));
    prov->setEditable(true);
    for (int i = 0; i < provinces->count(); ++i) prov->addItem(provinces->itemText(i));
    for (QCheckBox*& b : boxes) layout->addWidget(b = new QCheckBox(QStringLiteral("box"), &window));
    auto* grid = new QGridLayout;
    for (int i = 0; i < 16; ++i) grid->addWidget(figures[i] = new QLabel(&window), i / 4, i % 4);
    layout->addLayout(grid);
    layout->addWidget(list = new QListWidget(&window));
    QFont mono;
    mono.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
    mono.setPointSize(10);
    list->setFont(mono);
  }
};

void BM_StepLargeCompanyVsPlain(benchmark::State& state) {
  LargeCompany f;
  PlainScreen screen(f.window->comProv);
  if (f.employees.size() != 5000 || CurrentCompanyNumber() != f.company) state.SkipWithError("not the large company");
  sqlite3* db = nullptr;
  sqlite3_open_v2(QFile::encodeName(gDatabase->Name()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* emp = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT EmployeeNumber, FileNumber, Name, PayPeriods, Department, Prov, Salesperson, UseOptionalCalc, "
                     "MultipleVehicle, PayPeriodsToDateCur, PayPeriodsToDatePlan, TBIncludedCur, TBIncludedQCur, "
                     "TBIncludedPlan, TBIncludedQPlan, CurrentVehicleNumber FROM Employee WHERE rowid=?",
                     -1, &emp, nullptr);
  sqlite3_stmt* veh = nullptr;
  sqlite3_prepare_v2(db, kPlainVehicleSql, -1, &veh, nullptr);
  std::vector<PlainVehicle> vehicles;
  constexpr int kMoves = 250;
  size_t at = 0;  // the window's position in f.employees
  // floor: the plain loop that shows against the one that does not, each iteration. What a screen costs
  // beyond the reads and figures alone; no window that shows its texts gets under it.
  bench::Ratio ratio(3.0), shownRatio(3.0), floor(3.0);
  auto text = [](sqlite3_stmt* st, int c) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
  };
  // The plain loop from the position `from`; `show`: the texts go into the plain screen too.
  auto plainMoves = [&](size_t from, bool show) {
    size_t p = from;
    for (int i = 0; i < kMoves; ++i) {
      p = p + 1 == f.employees.size() ? 0 : p + 1;
      sqlite3_reset(emp);
      sqlite3_bind_int64(emp, 1, f.employees[p]);
      if (sqlite3_step(emp) != SQLITE_ROW) continue;
      const long employee = sqlite3_column_int(emp, 0);
      for (int c = 1; c <= 5; ++c) benchmark::DoNotOptimize(sqlite3_column_text(emp, c));
      const bool useOptional = sqlite3_column_int(emp, 7) != 0;
      const int periods = sqlite3_column_int(emp, 3);
      const int toDate[2] = {sqlite3_column_int(emp, 9), sqlite3_column_int(emp, 10)};
      const Currency included[2][2] = {{PlainCur(emp, 11), PlainCur(emp, 12)}, {PlainCur(emp, 13), PlainCur(emp, 14)}};
      if (show) {
        screen.fields[0]->setText(text(emp, 1));
        screen.fields[1]->setText(text(emp, 2));
        screen.fields[2]->setText(QString::number(periods));
        screen.fields[3]->setText(text(emp, 4));
        screen.prov->setCurrentIndex(screen.prov->findText(text(emp, 5)));
        for (int b = 0; b < 3; ++b) screen.boxes[b]->setChecked(sqlite3_column_int(emp, 6 + b) != 0);
        screen.fields[4]->setText(QString::number(toDate[0]));
        screen.fields[9]->setText(QString::number(toDate[1]));
        for (int y = 0; y < 2; ++y)
          for (int q = 0; q < 2; ++q) screen.fields[5 + 2 * y + q]->setText(FormatCur(QVariant::fromValue(included[y][q])));
      }
      sqlite3_reset(emp);
      PlainVehicles(veh, f.company, employee, &vehicles, true);
      if (!show) {
        benchmark::DoNotOptimize(PlainFigures(vehicles, 0, useOptional, periods, toDate, included));
        continue;
      }
      screen.list->clear();
      for (const PlainVehicle& v : vehicles) {
        auto* item = new QListWidgetItem(PadR(v.description, 35) + QStringLiteral(" ") +
                                         PadR(FormatMedDate(DateValue(v.from)), 11) +
                                         (v.to == kNoDate ? QString() : FormatMedDate(DateValue(v.to))));
        item->setData(Qt::UserRole, static_cast<int>(v.number));
        screen.list->addItem(item);
      }
      if (!vehicles.empty()) screen.list->setCurrentRow(0);
      const PlainPanels panels = PlainPanelFigures(vehicles, 0, useOptional, periods, toDate, included);
      for (int y = 0; y < 2; ++y) {
        const QString single = FormatCur(QVariant::fromValue(panels.single[y]));
        const QString total = FormatCur(QVariant::fromValue(panels.total[y]));
        screen.figures[y]->setText(single);
        screen.figures[2 + y]->setText(single);
        screen.figures[4 + y]->setText(total);
        screen.figures[6 + y]->setText(total);
        for (int q = 0; q < 2; ++q)
          screen.figures[8 + 2 * y + q]->setText(panels.remains[y] ? FormatCur(panels.perPeriod[y][q]) : QStringLiteral("0"));
      }
    }
  };
  for (auto _ : state) {
    const size_t from = at;
    auto ours = [&] {
      for (int i = 0; i < kMoves; ++i) {
        if (at + 1 == f.employees.size()) {
          f.window->MoveFirst();
          at = 0;
        } else {
          f.window->MoveNext();
          ++at;
        }
      }
    };
    // The three in turns, each first in one iteration out of three.
    double t[3] = {0, 0, 0};
    const int first = static_cast<int>(ratio.Count() % 3);
    for (int k = 0; k < 3; ++k) {
      const int which = (first + k) % 3;
      if (which == 0) t[0] = ratio.Time(ours);
      else if (which == 1) t[1] = ratio.Time([&] { plainMoves(from, false); });
      else t[2] = ratio.Time([&] { plainMoves(from, true); });
    }
    ratio.Add(t[0], t[1]);
    shownRatio.Add(t[0], t[2]);
    floor.Add(t[2], t[1]);
    if (CurrentEmployeeNumber() != static_cast<long>(f.employees[at])) state.SkipWithError("the window lost its place");
  }
  // Both end on the same employee: the plain screen shows what the window shows.
  const Employee& w = *f.window;
  if (screen.fields[1]->text() != w.txt[1]->text() || screen.fields[5]->text() != w.txt[5]->text() ||
      screen.list->count() != w.lstVehicles->count() ||
      (screen.list->count() > 0 && screen.list->item(0)->text() != w.lstVehicles->item(0)->text()) ||
      screen.figures[0]->text() != w.lblTB[1]->text() || screen.figures[4]->text() != w.lblTBTotalCur->text() ||
      screen.figures[8]->text() != w.lblTBPerPdCur->text() || screen.figures[11]->text() != w.lblTBPerPdQPlan->text())
    state.SkipWithError("the plain screen shows other texts than the window");
  floor.Report(state, kMoves);
  std::map<std::string, benchmark::Counter> floorCounters = state.counters;
  shownRatio.Report(state, kMoves);
  std::map<std::string, benchmark::Counter> shown = state.counters;
  ratio.Report(state, kMoves);
  for (const char* k : {"ratio_min", "ratio_median", "ratio_max", "plain_us"})
    state.counters[std::string("shown_") + k] = shown[k];
  for (const char* k : {"ratio_min", "ratio_median", "ratio_max"}) state.counters[std::string("floor_") + k] = floorCounters[k];
  state.SetLabel(std::string("plain: ") + (state.counters["ratio_median"].value <= 3.0 ? "within limit" : "OVER LIMIT") +
                 ", plain shown: " + (shown["ratio_median"].value <= 3.0 ? "within limit" : "OVER LIMIT"));
  sqlite3_finalize(emp);
  sqlite3_finalize(veh);
  sqlite3_close(db);
}
BENCHMARK(BM_StepLargeCompanyVsPlain)->Unit(benchmark::kMillisecond)->Iterations(40);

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
