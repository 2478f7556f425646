// The employee detail report, the election form and the data entry form, printed to PDF from a real year
// database and read back with their positions; every amount of the detail report checked against the
// benefit computation the Employee window shows.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QImage>
#include <algorithm>
#include <functional>

#include "calc/benefit.h"
#include "calc/reportfigures.h"
#include "calc/taxrules.h"
#include "reports/deform.h"
#include "reports/detailreport.h"
#include "reports/electionform.h"
#include "reports/pdfread.h"
#include "reports/printobj.h"
#include "reports/printreports.h"
#include "../screens/screenfixture.h"
#include "screens/employee.h"
#include "shell/functions.h"
#include "shell/mainscrn.h"
#include "store/schema.h"

namespace kbl::test {
namespace {

constexpr double kTol = 0.02;  // inches

// Positions on the printed page as the writer gave them (the PDF page has a margin all round).
double X(const PdfWord& w) { return w.xMin - kPdfMargin; }
double Right(const PdfWord& w) { return w.xMax - kPdfMargin; }
double Top(const PdfWord& w) { return w.yMin - kPdfMargin; }
// A right-aligned amount's last digit: a closing parenthesis stands to its right.
double DigitsEnd(const PdfWord& w) {
  return w.text.endsWith(')') && w.text.startsWith('(') ? Right(w) - ArialWidth(")", 12) : Right(w);
}

// The words of a page on one printed line, left to right.
std::vector<PdfWord> LineAt(const PdfPage& page, double top) {
  std::vector<PdfWord> out;
  for (const PdfWord& w : page.words)
    if (std::abs(Top(w) - top) < kTol) out.push_back(w);
  std::sort(out.begin(), out.end(), [](const PdfWord& a, const PdfWord& b) { return a.xMin < b.xMin; });
  return out;
}
QString LineText(const PdfPage& page, double top) {
  QStringList words;
  for (const PdfWord& w : LineAt(page, top)) words << w.text;
  return words.join(' ');
}
// The word whose text (or, for an amount, whose digits) ends at x on the line at top; empty when none.
QString EndingAt(const PdfPage& page, double x, double top) {
  for (const PdfWord& w : LineAt(page, top))
    if (std::abs(DigitsEnd(w) - x) < kTol) return w.text;
  return QString();
}
QString StartingAt(const PdfPage& page, double x, double top) {
  for (const PdfWord& w : LineAt(page, top))
    if (std::abs(X(w) - x) < kTol) return w.text;
  return QString();
}
// The first word with this text at x (left edge); its top, or -1.
double TopOf(const PdfPage& page, const QString& text, double x = -1) {
  for (const PdfWord& w : page.words)
    if (w.text == text && (x < 0 || std::abs(X(w) - x) < kTol)) return Top(w);
  ADD_FAILURE() << "no word " << text.toStdString() << " at " << x;
  return -1;
}
bool Has(const PdfPage& page, const QString& text) { return !page.Find(text).empty(); }

QString Whole(Currency c) { return FormatCur(c.ToDouble()); }

// The line height of Arial at a size, as the target measures it (TextHeight("A")).
double LineHeight(double points) {
  PrintTarget& t = PrintObj();
  const double keep = t.FontSize;
  t.FontSize = points;
  const double h = t.TextHeight("A");
  t.FontSize = keep;
  return h;
}
double LineHeight12() { return LineHeight(12); }

struct Case {
  const char* name;
  Values company;   // beside Name1 "Acme Leasing Ltd."
  Values employee;  // beside Name "Ann Lee", Prov "ON", file number "F-17", department "SALES"
  Values vehicle;   // beside the description, dates and the kilometres of a car used all of 2000
  bool bFed = true;
  bool bCurr = true;
  std::function<void(const PdfPage&)> check;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DetailReportTest : public ScreenTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    SetPrintClock([] { return QDateTime(QDate(2000, 12, 5), QTime(14, 30)); });
  }
  void TearDown() override {
    CloseSelectionWindow();
    PrintObj().EndDoc();
    gPrintObj = nullptr;
    SetCancelMark(QString());
    SetPrintClock(nullptr);
    ScreenTest::TearDown();
  }

  // One company, one employee and one vehicle, made current.
  void Records(const Case& c) { Records(c.company, c.employee, c.vehicle); }
  void Records(const Values& companyMore, const Values& employeeMore, const Values& vehicleMore) {
    Values co = {{"Name1", "Acme Leasing Ltd."}, {"PayPeriods", 26}};
    co.insert(co.end(), companyMore.begin(), companyMore.end());
    company = Put("Company", "CompanyNumber", co);
    Values emp = {{"FileNumber", "F-17"}, {"Department", "SALES"}};
    emp.insert(emp.end(), employeeMore.begin(), employeeMore.end());
    employee = Person(company, "Ann Lee", "ON", emp);
    Values car = {{"CompanyNumber", int(company)},
                  {"EmployeeNumber", int(employee)},
                  {"Description", "Blue sedan"},
                  {"SerialNumber", "SN-4411"},
                  {"DateAvailable", QDate(2000, 1, 1)},
                  {"Leased", false},
                  {"CostType", "C"},
                  {"Cost", 30000},
                  {"DaysAvailableCur", 366},
                  {"TotalKmCur", 30000},
                  {"PersonalKmCur", 10000},
                  {"DaysAvailablePlan", 365},
                  {"TotalKmPlan", 30000},
                  {"PersonalKmPlan", 10000}};
    car.insert(car.end(), vehicleMore.begin(), vehicleMore.end());
    Put("Vehicle", "VehicleNumber", car);
    ReadCompanies();
    rsCompany->FindFirst(QStringLiteral("CompanyNumber=%1").arg(company));
    OpenEmployeeRecordset();
  }

  // What the Employee window shows as the benefit of the vehicle for the year.
  QString WindowBenefit(bool bCurr) {
    gMainScrn->mnuEmployeeEdit->trigger();
    Employee* e = EmployeeWindow();
    EXPECT_TRUE(e);
    if (!e) return QString();
    const QString shown = e->lblTB[bCurr ? 1 : 2]->text();
    CloseEditWindowsSilently();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return shown;
  }

  // The vehicle-year computation of the current vehicle, through the same steps the window takes.
  VehicleYear Expected(bool bCurr) {
    const bool salesperson = CB2Chk(rsEmployee->Value("Salesperson")) == 1;
    const bool optional = CB2Chk(rsEmployee->Value("UseOptionalCalc")) == 1;
    return CalcVehicleYear(VehicleYearInputFrom([&](const QString& n) { return rsVehicle->Value(n); }, salesperson,
                                                optional, rsCompany->Value("AveCostCurr"),
                                                rsCompany->Value("AveCostPlan"), bCurr));
  }

  static void CloseSelectionWindow() {
    if (PrintReports* w = PrintReportsWindow()) {
      w->close();
      delete w;
    }
  }
  // Opens the report selection window of a kind with its check box as given (election forms in kind 2).
  void SelectionWindow(int16_t kind, bool boxChecked) {
    Start(kind);
    ASSERT_TRUE(PrintReportsWindow());
    PrintReportsWindow()->chkBlankForm->setChecked(boxChecked);
  }

  // Prints the detail report of the employee's records of the year to a PDF and reads it back.
  std::vector<PdfPage> PrintDetail(bool bFed, bool bCurr) {
    ReportChoices choices;
    choices.iReport = 2;
    choices.currentEmployee = true;
    choices.yearCurr = bCurr;
    choices.yearPlan = !bCurr;
    RecordsetPtr rs = SelectRecords(choices);
    EXPECT_TRUE(rs && rs->RecordCount() == 1);
    if (!rs || rs->RecordCount() != 1) return {};
    path = DirFile("detail.pdf");
    EXPECT_TRUE(ChoosePdfTarget(path));
    rs->MoveFirst();
    PrintDetailReport(rs, bFed, bCurr);
    PrinterEndDoc();
    return ReadPdf(path);
  }

  long company = 0, employee = 0;
  QString path;
};

// The lines of the page, found by their labels.
struct Lines {
  double standby, sbcLess, opCost, total;
};
Lines Find(const PdfPage& p) {
  Lines l;
  l.standby = TopOf(p, "=", 4.3);
  const auto less = p.Find("Less:");
  l.sbcLess = less.empty() ? -1 : Top(less.front());
  l.opCost = TopOf(p, "Operating", 0.7);
  l.total = TopOf(p, "TOTAL", 1.5);
  return l;
}

TEST_P(DetailReportTest, PrintsTheComputationWithTheAmountsTheEmployeeWindowShows) {
  const Case& c = GetParam();
  Records(c);
  const QString shown = WindowBenefit(c.bCurr);
  const VehicleYear r = Expected(c.bCurr);
  const auto pages = PrintDetail(c.bFed, c.bCurr);
  ASSERT_EQ(pages.size(), 1u) << "no election form without the window asking for one";
  const PdfPage& p = pages[0];
  const double h = LineHeight12();

  // Title, year and footer.
  const QString version = c.bFed ? "Federal" : "Provincial";
  EXPECT_EQ(LineText(p, TopOf(p, version, 0.7)),
            version + " Automobile Taxable Benefit Calculation Taxation Year " + (c.bCurr ? "2000" : "2001"));
  EXPECT_EQ(EndingAt(p, 7.8, TopOf(p, version, 0.7)), c.bCurr ? "2000" : "2001");
  EXPECT_EQ(LineText(p, 10), "Printed on 05-Dec-00 at 14:30 Korbela");
  EXPECT_EQ(EndingAt(p, 7.8, 10), "Korbela");

  // Every result amount: the standby charge, what is left of it, the operating cost and the totals.
  const Lines l = Find(p);
  EXPECT_EQ(EndingAt(p, 5.6, l.standby), Whole(r.sbc));
  EXPECT_EQ(EndingAt(p, 6.3, l.sbcLess + 1.5 * h), Whole(r.sbcNet));
  const QString total = EndingAt(p, r.optionalUsed ? 7.7 : 6.3, l.total);
  EXPECT_EQ(total, Whole(r.benefit));
  EXPECT_EQ(total, shown) << "the Employee window shows the benefit that applies";
  EXPECT_EQ(EndingAt(p, 6.3, l.total), Whole(r.benefitRegular));
  EXPECT_EQ(LineText(p, l.total).startsWith(c.bFed ? "TOTAL FEDERAL TAXABLE BENEFITS"
                                                    : "TOTAL PROVINCIAL TAXABLE BENEFITS"),
            true);
  if (!r.opCostIsZero) {
    const double opLine = l.opCost + 2 * h;
    EXPECT_EQ(EndingAt(p, 5.6, opLine), Whole(r.opCostRegular));
    EXPECT_EQ(EndingAt(p, 6.3, opLine + 3 * h), Whole(r.opCostRegularNet));
    EXPECT_EQ(StartingAt(p, 2.6, opLine), "=");
    EXPECT_EQ(EndingAt(p, 2.5, opLine),
              OpCostRate(CB2Chk(rsEmployee->Value("Salesperson")) == 1, c.bCurr).ToString());
    if (r.optionalUsed) {
      EXPECT_EQ(EndingAt(p, 7.0, opLine), Whole(r.opCost));
      EXPECT_EQ(EndingAt(p, 7.7, opLine + 3 * h), Whole(r.opCostNet));
    } else {
      EXPECT_EQ(EndingAt(p, 7.0, opLine), "");
    }
  }
  // The vehicle block: the record's own figures of the year.
  const QString yr = c.bCurr ? "Cur" : "Plan";
  const double daysLine = TopOf(p, "Number", 0.7);
  EXPECT_EQ(LineText(p, daysLine), "Number of days vehicle available " + FormatCur(rsVehicle->Value("DaysAvailable" + yr)));
  EXPECT_EQ(EndingAt(p, 5.0, daysLine + h), FormatCur2(double(r.months)));
  EXPECT_EQ(EndingAt(p, 5.0, daysLine + 2 * h), FormatCur(rsVehicle->Value("TotalKm" + yr)));
  EXPECT_EQ(EndingAt(p, 5.0, daysLine + 3 * h), FormatCur(rsVehicle->Value("PersonalKm" + yr)));
  EXPECT_EQ(EndingAt(p, 5.0, daysLine + 4 * h), FormatCur(rsVehicle->Value("SBCReimb" + yr)));
  EXPECT_EQ(EndingAt(p, 5.0, daysLine + 5 * h), FormatCur(rsVehicle->Value("OpCostReimb" + yr)));
  EXPECT_EQ(EndingAt(p, 5.0, daysLine + 6 * h), FormatCur(rsVehicle->Value("ActualCost" + yr)));
  // The reimbursements, negated.
  EXPECT_EQ(EndingAt(p, 5.6, l.sbcLess), FormatCur(-CCurX(rsVehicle->Value("SBCReimb" + yr)).ToDouble()));

  c.check(p);
}

// Checks of the standby charge line and the blocks around it, case by case.
void TwoThirdsMonthlyLease(const PdfPage& p) {
  const double y = TopOf(p, "=", 4.3), h = LineHeight12();
  // "2" over "3", each half a line off the line, right-aligned on the rate column; no percent.
  EXPECT_EQ(EndingAt(p, 1.5, y - 0.5 * h), "2");
  EXPECT_EQ(EndingAt(p, 1.5, y + 0.5 * h), "3");
  EXPECT_FALSE(Has(p, "67%"));
  EXPECT_EQ(EndingAt(p, 3.2, y), "12");  // months
  EXPECT_EQ(EndingAt(p, 2.5, y), "575");
  // The cost lines end with the monthly suffix at 5.2.
  const double cost = TopOf(p, "Lease", 0.7);
  EXPECT_EQ(LineText(p, cost), "Lease cost 500 / Month");
  EXPECT_EQ(LineText(p, cost + h), "GST/HST on lease 35 / Month");
  EXPECT_EQ(LineText(p, cost + 2 * h), "PST on lease 40 / Month");
  EXPECT_EQ(StartingAt(p, 5.2, cost), "/");
  // The second name line of the employer sits under the first.
  const double employer = TopOf(p, "Employer:", 0.7);
  EXPECT_EQ(StartingAt(p, 1.7, employer + h), "Car");
  EXPECT_EQ(LineText(p, employer + h), "Car Division");
  EXPECT_NEAR(TopOf(p, "Employee:", 0.7), employer + 2 * h, kTol);
}

void TwoPercentNoReductionNoReimbursement(const PdfPage& p) {
  const double y = TopOf(p, "=", 4.3), h = LineHeight12();
  EXPECT_EQ(LineText(p, y), "2% x 34,500 x 12 = 8,280");
  EXPECT_EQ(EndingAt(p, 1.5, y), "2%");
  EXPECT_EQ(EndingAt(p, 1.5, y - 0.5 * h), "");
  // No reduction: nothing between the months and "=".
  EXPECT_EQ(StartingAt(p, 3.4, y), "");
  // Reimbursements of 0 print "0", without parentheses.
  EXPECT_EQ(LineText(p, TopOf(p, "Less:")), "Less: Amount reimbursed by employee: 0");
  EXPECT_EQ(LineText(p, TopOf(p, "Operating", 0.7) + 4 * h), "Less: amount reimbursed by employee: 0");
  // No Name2: the employee line follows the employer line.
  EXPECT_NEAR(TopOf(p, "Employee:", 0.7), TopOf(p, "Employer:", 0.7) + h, kTol);
  EXPECT_EQ(LineText(p, TopOf(p, "Employer:", 0.7)), "Employer: Acme Leasing Ltd.");
  EXPECT_EQ(LineText(p, TopOf(p, "Employee:", 0.7)), "Employee: Ann Lee File No.: F-17");
  EXPECT_EQ(LineText(p, TopOf(p, "Vehicle:", 0.7)), "Vehicle: Blue sedan Province: ON");
  EXPECT_EQ(LineText(p, TopOf(p, "Ser.", 0.7)), "Ser. no.: SN-4411 Department: SALES");
  EXPECT_EQ(StartingAt(p, 6.2, TopOf(p, "Employee:", 0.7)), "F-17");
  // A purchase: no suffix.
  EXPECT_EQ(LineText(p, TopOf(p, "Acquisition", 0.7)), "Acquisition cost 30,000");
  // One result column, no headings.
  EXPECT_FALSE(Has(p, "Regular"));
  EXPECT_FALSE(Has(p, "Optional"));
}

void PeriodLeaseWithoutMonths(const PdfPage& p) {
  const double y = TopOf(p, "=", 4.3);
  // The stacked rate's "2" and "3" stand half a line above and below.
  EXPECT_EQ(LineText(p, y), "x 6,900 = 4,600");
  EXPECT_EQ(EndingAt(p, 1.5, y - 0.5 * LineHeight12()), "2");
  EXPECT_EQ(StartingAt(p, 2.7, y), "");
  EXPECT_EQ(EndingAt(p, 3.2, y), "");
  EXPECT_EQ(LineText(p, TopOf(p, "Lease", 0.7)), "Lease cost 6,900 / Period");
}

void ReductionFraction(const PdfPage& p) {
  const double y = TopOf(p, "=", 4.3), h = LineHeight12();
  EXPECT_EQ(StartingAt(p, 3.4, y), "x");
  EXPECT_EQ(EndingAt(p, 4.1, y - 0.5 * h), "3,000");
  EXPECT_EQ(EndingAt(p, 4.1, y + 0.5 * h), "12,000");
  EXPECT_EQ(EndingAt(p, 5.6, y), "2,070");
}

void CoveredOperatingCosts(const PdfPage& p) {
  const double op = TopOf(p, "Operating", 0.7), h = LineHeight12();
  EXPECT_EQ(LineText(p, op + 3 * h), "Note: Employee reimbursements exceed operating costs");
  EXPECT_EQ(LineText(p, op + 4 * h), "attributable to personal kilometres driven");
  EXPECT_EQ(StartingAt(p, 1.5, op + 3 * h), "Note:");
  // No per-km line; the total is still printed, two lines below the notes.
  EXPECT_EQ(p.Find("Less:").size(), 1u);
  EXPECT_NEAR(TopOf(p, "TOTAL", 1.5), op + 6 * h, kTol);
  EXPECT_EQ(LineText(p, op + 6 * h), "TOTAL FEDERAL TAXABLE BENEFITS 8,280");
}

void OptionalUsedBothColumns(const PdfPage& p) {
  const double h = LineHeight12();
  const double head = TopOf(p, "Regular");
  EXPECT_EQ(EndingAt(p, 6.3, head), "Regular");
  EXPECT_EQ(EndingAt(p, 7.7, head), "Optional");
  EXPECT_EQ(EndingAt(p, 6.3, head + h), "Calculation");
  EXPECT_EQ(EndingAt(p, 7.7, head + h), "Calculation");
  const double standby = TopOf(p, "=", 4.3);
  EXPECT_EQ(LineText(p, standby), "2% x 15,000 x 12 = 3,600");
  // The standby charge in both columns, the optional amount 1,800 against 2,100 by the kilometre.
  EXPECT_EQ(EndingAt(p, 7.7, TopOf(p, "Less:") + 1.5 * h), "3,600");
  const double op = TopOf(p, "Operating", 0.7) + 2 * h;
  EXPECT_EQ(LineText(p, op), "14,000 x 0.15 = 2,100 1,800");
  EXPECT_EQ(LineText(p, TopOf(p, "TOTAL", 1.5)), "TOTAL FEDERAL TAXABLE BENEFITS 5,700 5,400");
}

void ReimbursedInParentheses(const PdfPage& p) {
  const double h = LineHeight12();
  EXPECT_EQ(LineText(p, TopOf(p, "Less:")), "Less: Amount reimbursed by employee: (1,000)");
  EXPECT_EQ(EndingAt(p, 6.3, TopOf(p, "Less:") + 1.5 * h), "7,280");  // 7,279.50 to the even 7,280
  EXPECT_EQ(LineText(p, TopOf(p, "Operating", 0.7) + 4 * h), "Less: amount reimbursed by employee: (300)");
  EXPECT_EQ(LineText(p, TopOf(p, "TOTAL", 1.5)), "TOTAL FEDERAL TAXABLE BENEFITS 8,480");
}

void ProvincialPlanningYear(const PdfPage& p) {
  EXPECT_TRUE(Has(p, "Provincial"));
  EXPECT_FALSE(Has(p, "Federal"));
  EXPECT_EQ(LineText(p, TopOf(p, "Vehicle:", 0.7)), "Vehicle: Blue sedan Province: QC");
  // The planning year's figures and rate.
  EXPECT_EQ(LineText(p, TopOf(p, "Number", 0.7)), "Number of days vehicle available 365");
  EXPECT_EQ(LineText(p, TopOf(p, "Total", 0.7)), "Total kilometres driven 20,000");
}

void SalespersonAverageCost(const PdfPage& p) {
  // The cost shown is the company's average cost, and the standby charge line charges that same amount.
  EXPECT_EQ(LineText(p, TopOf(p, "Acquisition", 0.7)), "Acquisition cost 28,000");
  EXPECT_EQ(LineText(p, TopOf(p, "=", 4.3)), "1.5% x 28,000 x 12 = 5,040");
  EXPECT_EQ(LineText(p, TopOf(p, "Operating", 0.7) + 2 * LineHeight12()), "10,000 x 0.12 = 1,200");
}

const Case kCases[] = {
    {"TwoThirdsMonthlyLease",
     {{"Name2", "Car Division"}},
     {},
     {{"Leased", true}, {"CostType", "M"}, {"Cost", 500}, {"GST", 35}, {"PST", 40}},
     true, true, TwoThirdsMonthlyLease},
    {"TwoPercentNoReductionNoReimbursement",
     {{"Name2", "   "}},
     {},
     {{"GST", 2100}, {"PST", 2400}},
     true, true, TwoPercentNoReductionNoReimbursement},
    {"PeriodLeaseWithoutMonths",
     {},
     {},
     {{"Leased", true}, {"CostType", "P"}, {"Cost", 6900}},
     true, true, PeriodLeaseWithoutMonths},
    {"ReductionFraction",
     {},
     {},
     {{"GST", 2100}, {"PST", 2400}, {"TotalKmCur", 40000}, {"PersonalKmCur", 3000}},
     true, true, ReductionFraction},
    {"CoveredOperatingCosts",
     {},
     {},
     {{"GST", 2100}, {"PST", 2400}, {"OpCostReimbCur", 2000}, {"ActualCostCur", 6000}},
     true, true, CoveredOperatingCosts},
    {"OptionalUsedBothColumns",
     {},
     {{"UseOptionalCalc", true}},
     {{"Cost", 15000}, {"PersonalKmCur", 14000}},
     true, true, OptionalUsedBothColumns},
    {"ReimbursedInParentheses",
     {},
     {},
     {{"GST", 2100}, {"PST", 2400}, {"SBCReimbCur", 1000.50}, {"OpCostReimbCur", 300.25}, {"ActualCostCur", 6000}},
     true, true, ReimbursedInParentheses},
    {"ProvincialPlanningYear",
     {},
     {{"Prov", "QC"}},
     {{"TotalKmPlan", 20000}, {"PersonalKmPlan", 5000}, {"SBCReimbPlan", 250}},
     false, false, ProvincialPlanningYear},
    {"SalespersonAverageCost",
     {{"Dealership", true}, {"AveCostCurr", 28000}},
     {{"Salesperson", true}},
     {{"Cost", 25000}, {"GST", 1750}, {"PST", 2000}},
     true, true, SalespersonAverageCost},
};

INSTANTIATE_TEST_SUITE_P(Cases, DetailReportTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The election form: after the detail page when the window asks for it and the optional method is used.
class ElectionFormTest : public DetailReportTest {};

TEST_F(ElectionFormTest, FollowsOnlyWhenAskedAndTheOptionalMethodIsUsed) {
  struct Run {
    bool asked;
    bool optionalUsed;
    size_t pages;
  };
  const Run runs[] = {{true, true, 2}, {false, true, 1}, {true, false, 1}};
  Records({}, {{"UseOptionalCalc", true}}, {{"Cost", 15000}, {"PersonalKmCur", 14000}});
  for (const Run& run : runs) {
    SelectionWindow(2, run.asked);
    // The same vehicle driven 15,000 km of 30,000 personally: exactly one half, the optional method fails.
    RecordsetPtr veh = gDatabase->OpenRecordset("SELECT * FROM Vehicle", dbOpenDynaset);
    veh->Edit();
    veh->SetValue("PersonalKmCur", run.optionalUsed ? 14000 : 15000);
    veh->Update();
    const auto pages = PrintDetail(true, true);
    ASSERT_EQ(pages.size(), run.pages) << run.asked << run.optionalUsed;
    EXPECT_EQ(Has(pages[0], "Regular"), run.optionalUsed);
    if (pages.size() == 2) {
      EXPECT_TRUE(Has(pages[1], "Request"));
    }
    CloseSelectionWindow();
  }
}

TEST_F(ElectionFormTest, FederalAndQuebecWording) {
  Records({{"Name2", "Car Division"}}, {{"UseOptionalCalc", true}, {"Prov", "QC"}},
           {{"Cost", 15000}, {"PersonalKmCur", 14000}});
  SelectionWindow(2, true);
  struct Version {
    bool bFed;
    QString title;
    QString act;
  };
  const Version versions[] = {
      {true, "Federal Automobile Taxable Benefit", "to Section 6(1)(k) of the Canadian Income Tax Act."},
      {false, "Quebec Automobile Taxable Benefit", "to Section 41.1 of the Quebec Taxation Act."}};
  for (const Version& v : versions) {
    const auto pages = PrintDetail(v.bFed, true);
    ASSERT_EQ(pages.size(), 2u);
    const PdfPage& p = pages[1];
    const double h = LineHeight12();
    const double title = TopOf(p, v.title.section(' ', 0, 0));
    EXPECT_EQ(LineText(p, title), v.title);
    EXPECT_EQ(LineText(p, title + h), "Request to Use Optional Calculation");
    EXPECT_EQ(LineText(p, title + 2 * h), "Taxation Year 2000");
    // Centred on 4.25.
    const auto line = LineAt(p, title + 2 * h);
    EXPECT_NEAR((X(line.front()) + Right(line.back())) / 2, 4.25, kTol);
    const double employer = TopOf(p, "Employer:", 0.9);
    EXPECT_EQ(StartingAt(p, 1.9, employer), "Acme");
    EXPECT_EQ(LineText(p, employer + h), "Car Division");
    EXPECT_EQ(LineText(p, employer + 11 * h), "I hereby elect to have my automobile benefit calculated pursuant");
    EXPECT_EQ(LineText(p, employer + 12 * h), v.act);
    // Signature line of at least 3 inches, the name under it, then the date line and its caption.
    const auto sig = LineAt(p, employer + 22 * h);
    ASSERT_EQ(sig.size(), 1u);
    EXPECT_NEAR(X(sig[0]), 4.2, kTol);
    EXPECT_GE(Right(sig[0]) - X(sig[0]), 3 - kTol);
    EXPECT_LT(Right(sig[0]) - X(sig[0]), 3 + ArialWidth("_", 12));
    EXPECT_EQ(LineText(p, employer + 23.5 * h), "Ann Lee");
    const auto date = LineAt(p, employer + 28.5 * h);
    ASSERT_EQ(date.size(), 1u);
    EXPECT_GE(Right(date[0]) - X(date[0]), 1.5 - kTol);
    EXPECT_EQ(LineText(p, employer + 30 * h), "Date");
    EXPECT_EQ(LineText(p, 10), "Korbela");
    EXPECT_NEAR(Right(LineAt(p, 10).front()), 7.8, kTol);
  }
  EXPECT_EQ(PrintObj().FontSize, 10) << "the election form leaves 10 point";
}

TEST_F(ElectionFormTest, NotAfterAPreviewPageThatWasClosed) {
  Records({}, {{"UseOptionalCalc", true}}, {{"Cost", 15000}, {"PersonalKmCur", 14000}});
  SelectionWindow(2, true);
  // A stop asked while the detail page was ending: no election form follows it.
  ReportChoices choices;
  choices.iReport = 2;
  choices.currentEmployee = true;
  RecordsetPtr rs = SelectRecords(choices);
  ASSERT_TRUE(rs && rs->RecordCount() == 1);
  path = DirFile("stopped.pdf");
  ASSERT_TRUE(ChoosePdfTarget(path));
  SetCancelMark("X");
  PrintDetailReport(rs, true, true);
  PrinterEndDoc();
  EXPECT_EQ(ReadPdf(path).size(), 1u);
}


// The data entry form.
class DEFormTest : public DetailReportTest {
 protected:
  std::vector<PdfPage> PrintForm(bool bCurr) {
    ReportChoices choices;
    choices.iReport = 3;
    choices.currentEmployee = true;
    choices.yearCurr = bCurr;
    choices.yearPlan = !bCurr;
    RecordsetPtr rs = SelectRecords(choices);
    EXPECT_TRUE(rs && rs->RecordCount() == 1);
    if (!rs || rs->RecordCount() != 1) return {};
    path = DirFile("form.pdf");
    EXPECT_TRUE(ChoosePdfTarget(path));
    rs->MoveFirst();
    PrintDEForm(rs, bCurr);
    PrinterEndDoc();
    return ReadPdf(path);
  }
};

// A fill line of `width` inches at x on the line at top, made of underscores of a point size: the first
// run of underscores that reaches the width. (A label that ends close before x may come back joined to it.)
void ExpectFill(const PdfPage& p, double x, double top, double width, double points, const char* what) {
  SCOPED_TRACE(what);
  const QString fill(int(std::ceil(width / ArialWidth("_", points) - 1e-9)), '_');
  const double end = x + fill.size() * ArialWidth("_", points);
  const auto line = LineAt(p, top);
  const auto at = std::find_if(line.begin(), line.end(), [&](const PdfWord& w) {
    return std::abs(Right(w) - end) < kTol && w.text.endsWith(fill) && !w.text.endsWith('_' + fill);
  });
  ASSERT_NE(at, line.end()) << "no fill line of " << fill.size() << " at " << x << " on "
                            << LineText(p, top).toStdString();
  EXPECT_GE(end - x, width);
}
// Whether a text starts at x on the line at top, alone or joined to a label just before it.
bool StartsAt(const PdfPage& p, double x, double top, const QString& text) {
  const double end = x + PrintObj().TextWidth(text);
  for (const PdfWord& w : LineAt(p, top))
    if (w.text.endsWith(text) && std::abs(Right(w) - end) < kTol) return true;
  return false;
}

TEST_F(DEFormTest, FilledPurchaseWithoutTaxesReturnDateOrDepartment) {
  Records({{"Name2", "Car Division"}}, {{"Department", "  "}}, {});
  const auto pages = PrintForm(true);
  const double sizeAfter = PrintObj().FontSize;
  ASSERT_EQ(pages.size(), 1u);
  const PdfPage& p = pages[0];
  const double h = LineHeight12();

  const double title = TopOf(p, "Automobile");
  EXPECT_EQ(LineText(p, title), "Automobile Taxable Benefit Input Form");
  const auto titleLine = LineAt(p, title);
  EXPECT_NEAR((X(titleLine.front()) + Right(titleLine.back())) / 2, 4.25, kTol);
  EXPECT_EQ(LineText(p, title + h), "Taxation Year 2000");

  const double employer = TopOf(p, "Employer:", 0.9);
  EXPECT_EQ(LineText(p, employer), "Employer: Acme Leasing Ltd. File No.: F-17");
  EXPECT_EQ(StartingAt(p, 1.7, employer), "Acme");
  EXPECT_EQ(StartingAt(p, 5.1, employer), "File");
  EXPECT_EQ(StartingAt(p, 6.1, employer), "F-17");
  EXPECT_EQ(LineText(p, employer + h), "Car Division Province: ON");
  EXPECT_EQ(StartingAt(p, 6.1, employer + h), "ON");
  PrintObj().FontSize = 12;
  EXPECT_TRUE(StartsAt(p, 1.7, employer + 2 * h, "Ann"));
  ExpectFill(p, 6.1, employer + 2 * h, 1, 12, "a department of blanks");

  const double description = TopOf(p, "Description:", 1.7);
  EXPECT_EQ(StartingAt(p, 4.3, description), "Blue");
  EXPECT_EQ(LineText(p, description + h), "Serial no.: SN-4411");
  EXPECT_EQ(StartingAt(p, 4.3, description + h), "SN-4411");
  // A purchase: no suffix, and taxes of 0 are left to fill in.
  const double cost = description + 3 * h;
  EXPECT_EQ(LineText(p, cost), "Acquisition cost 30,000");
  EXPECT_EQ(StartingAt(p, 4.3, cost), "30,000");
  EXPECT_EQ(LineText(p, cost + h).section(' ', 0, 2), "GST/HST on acquisition");
  ExpectFill(p, 4.3, cost + h, 1, 12, "GST of 0");
  EXPECT_EQ(LineText(p, cost + 2 * h).section(' ', 0, 2), "PST on acquisition");
  ExpectFill(p, 4.3, cost + 2 * h, 1, 12, "PST of 0");
  EXPECT_EQ(LineAt(p, cost + h).size(), 4u) << "no suffix";

  const double usage = TopOf(p, "Usage", 0.9);
  EXPECT_EQ(LineText(p, usage), "Usage Information");
  EXPECT_NEAR(usage, cost + 4 * h, kTol);
  EXPECT_EQ(StartingAt(p, 4.3, usage + 2 * h), FormatMedDate(DateValue(QDate(2000, 1, 1))));
  EXPECT_EQ(LineText(p, usage + 3 * h).section(' ', 0, 2), "Date vehicle returned");
  ExpectFill(p, 4.3, usage + 3 * h, 1, 12, "no return date");
  const struct {
    double top;
    QString label;
  } fills[] = {{usage + 4 * h, "Days available, if not entire period"},
               {usage + 6 * h, "Total kilometres driven"},
               {usage + 7 * h, "Personal kilometres driven"},
               {usage + 11 * h, "Re. standby charge"},
               {usage + 12 * h, "Re. operating costs"},
               {usage + 13 * h, "* Actual operating costs"}};
  for (const auto& f : fills) {
    EXPECT_TRUE(LineText(p, f.top).startsWith(f.label)) << LineText(p, f.top).toStdString();
    ExpectFill(p, 4.3, f.top, 1, 12, f.label.toLatin1().constData());
  }
  EXPECT_EQ(LineText(p, usage + 9 * h), "Reimbursements");
  EXPECT_EQ(StartingAt(p, 1.6, usage + 13 * h), "*");
  // The notes in 8 point.
  const double note = usage + 14 * h;
  EXPECT_EQ(LineText(p, note), "(including GST/HST and PST)");
  const double star = TopOf(p, "Only", 1.0);
  EXPECT_EQ(StartingAt(p, 0.9, star), "*");
  EXPECT_NEAR(star - note, 2 * LineHeight(8), kTol);
  // The signature block: 8-point fill lines of 3 inches at 3.5, the caption centred on 5 under the first.
  const double caption = TopOf(p, "Employee's");
  EXPECT_EQ(LineText(p, caption), "Employee's signature");
  const auto captionLine = LineAt(p, caption);
  EXPECT_NEAR((X(captionLine.front()) + Right(captionLine.back())) / 2, 5, kTol);
  ExpectFill(p, 3.5, caption - 2 * LineHeight(8), 3, 8, "signature");
  ExpectFill(p, 3.5, caption + 0.5, 3, 8, "second line");
  EXPECT_EQ(LineText(p, 10), "Korbela");
  EXPECT_NEAR(Right(LineAt(p, 10).front()), 7.8, kTol);
  EXPECT_EQ(sizeAfter, 10) << "the form leaves 10 point";
}

TEST_F(DEFormTest, LeaseCostLinesCarryTheirSuffix) {
  struct Lease {
    QString costType;
    QString suffix;
  };
  for (const Lease& l : {Lease{"M", "/ Month"}, Lease{"P", "/ Period"}}) {
    SCOPED_TRACE(l.costType.toStdString());
    Records({}, {}, {{"Leased", true}, {"CostType", l.costType}, {"Cost", 500}, {"GST", 35}, {"PST", 40},
                          {"DateReturned", QDate(2000, 10, 31)}});
    const auto pages = PrintForm(true);
    ASSERT_EQ(pages.size(), 1u);
    const PdfPage& p = pages[0];
    const double h = LineHeight12();
    const double cost = TopOf(p, "Lease", 1.7);
    EXPECT_EQ(LineText(p, cost), "Lease cost (excl. insurance) 500 " + l.suffix);
    EXPECT_EQ(LineText(p, cost + h), "GST/HST on lease 35 " + l.suffix);
    EXPECT_EQ(LineText(p, cost + 2 * h), "PST on lease 40 " + l.suffix);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(StartingAt(p, 5.3, cost + i * h), "/");
    EXPECT_EQ(StartingAt(p, 4.3, TopOf(p, "Usage", 0.9) + 3 * h), FormatMedDate(DateValue(QDate(2000, 10, 31))));
  }
}

TEST_F(DEFormTest, BlankFormHasFillLinesAtEveryDataPositionAndTheChosenYear) {
  Records({{"Name2", "Car Division"}}, {}, {{"Leased", true}, {"CostType", "M"}, {"Cost", 500},
                                                 {"DateReturned", QDate(2001, 3, 31)}});
  SelectionWindow(3, true);
  const auto pages = PrintForm(false);
  ASSERT_EQ(pages.size(), 1u);
  const PdfPage& p = pages[0];
  const double h = LineHeight12();
  EXPECT_EQ(LineText(p, TopOf(p, "Taxation")), "Taxation Year 2001");
  // Nothing of the company, the employee or the vehicle, and no suffix.
  for (const char* word : {"Acme", "Car", "Ann", "F-17", "ON", "SALES", "Blue", "SN-4411", "500", "/", "lease",
                           "Lease", "acquisition", "Acquisition"})
    EXPECT_FALSE(Has(p, word)) << word;
  const double employer = TopOf(p, "Employer:", 0.9);
  ExpectFill(p, 1.7, employer, 3, 12, "employer");
  ExpectFill(p, 6.1, employer, 1.5, 12, "file number");
  EXPECT_EQ(LineText(p, employer + h).section(' ', 0, 0), "Province:") << "the second name line stays empty";
  ExpectFill(p, 6.1, employer + h, 1, 12, "province");
  ExpectFill(p, 1.7, employer + 2 * h, 3, 12, "employee");
  ExpectFill(p, 6.1, employer + 2 * h, 1, 12, "department");
  const double description = TopOf(p, "Description:", 1.7);
  ExpectFill(p, 4.3, description, 3, 12, "description");
  ExpectFill(p, 4.3, description + h, 2, 12, "serial number");
  const struct {
    double top;
    const char* label;
  } values[] = {{description + 3 * h, "Cost"},
                {description + 4 * h, "GST/HST"},
                {description + 5 * h, "PST"},
                {description + 9 * h, "Date vehicle made available"},
                {description + 10 * h, "Date vehicle returned"}};
  for (const auto& v : values) {
    const auto line = LineAt(p, v.top);
    ASSERT_FALSE(line.empty()) << v.label;
    EXPECT_EQ(LineText(p, v.top), QString(v.label) + " " + line.back().text);
    ExpectFill(p, 4.3, v.top, 1, 12, v.label);
  }
}

// A writer that fails reports under its own name and ends the job, so the run can go on with the next record.
TEST_F(DEFormTest, AFailingWriterReportsUnderItsNameAndEndsTheJob) {
  Records({}, {{"UseOptionalCalc", true}}, {});
  ReportChoices choices;
  choices.iReport = 2;
  choices.currentEmployee = true;
  const std::vector<std::pair<QString, std::function<void(const RecordsetPtr&)>>> writers = {
      {"PrintReports.PrintDetailReport", [](const RecordsetPtr& rs) { PrintDetailReport(rs, true, true); }},
      {"PrintReports.PrintElectionForm", [](const RecordsetPtr& rs) { PrintElectionForm(rs, true, true); }},
      {"PrintReports.PrintDEForm", [](const RecordsetPtr& rs) { PrintDEForm(rs, true); }},
  };
  for (const auto& [name, write] : writers) {
    RecordsetPtr rs = SelectRecords(choices);
    ASSERT_TRUE(rs && rs->RecordCount() == 1);
    rs->MoveLast();
    rs->MoveNext();  // past the last record: no field can be read
    ASSERT_TRUE(ChoosePdfTarget(DirFile("failed.pdf")));
    dialogs.Clear();
    for (int i = 0; i < 4; ++i) dialogs.Answer(vbOK);
    write(rs);
    QStringList titles;
    for (const DialogRequest& r : dialogs.requests) titles << r.title;
    EXPECT_TRUE(titles.contains(name)) << titles.join(" / ").toStdString();
    EXPECT_FALSE(PrintObj().JobOpen()) << name.toStdString();
    EXPECT_FALSE(PrintObj().FontBold);
    EXPECT_FALSE(PrintObj().FontUnderline);
  }
  dialogs.Clear();
}

}  // namespace
}  // namespace kbl::test
