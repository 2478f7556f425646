// The company summary reports, run on a real year database into a PDF and read back with their positions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "calc/reportfigures.h"
#include "calc/taxrules.h"
#include "reports/pdfread.h"
#include "reports/preview.h"
#include "reports/printobj.h"
#include "reports/summaryreports.h"
#include "shell/functions.h"
#include "store/schema.h"
#include "support/records.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

using test::ArialWidth;
using test::PdfPage;
using test::PdfWord;
using test::ReadPdf;
using test::Put;
using test::Values;
using test::With;

constexpr double kTol = 0.02;  // inches

class SummariesTest : public test::KblTest {
 protected:
  void SetUp() override {
    KblTest::SetUp();
    ProvSetup();
    SetConstants();
    OpenDatabase();
    ASSERT_TRUE(gDatabase);
    co = Put("Company", "CompanyNumber", {{"Name1", "Acme Transport"}, {"Name2", "Eastern Division"}});
    SetPrintClock([] { return QDateTime(QDate(2000, 12, 5), QTime(14, 30)); });
  }
  void TearDown() override {
    EXPECT_TRUE(dialogs.requests.empty()) << dialogs.Texts().join(" / ").toStdString();
    if (gPrintObj) PrintObj().EndDoc();
    gPrintObj = nullptr;
    SetCancelMark(QString());
    SetPrintClock({});
    rs.reset();
    CloseDatabase();
    KblTest::TearDown();
  }

  long Person(const QString& name, const Values& more = {}) {
    return Put("Employee", "EmployeeNumber",
               With({{"CompanyNumber", int(co)}, {"Name", name}, {"Prov", "ON"}, {"FileNumber", "F-" + name},
                     {"Department", "SALES"}, {"PayPeriods", 26}},
                    more));
  }
  // Bought for `cost` (no taxes), all of 2000, 30,000 km of which 20,000 personal: no reduction, so the
  // standby charge is 2% x cost x 12 and the operating cost 20,000 x 0.15 = 3,000.
  long Car(long emp, const QString& description, int cost, const Values& more = {}) {
    return Put("Vehicle", "VehicleNumber",
               With({{"CompanyNumber", int(co)}, {"EmployeeNumber", int(emp)}, {"Description", description},
                     {"DateAvailable", QDate(2000, 1, 1)}, {"Leased", false}, {"CostType", "C"}, {"Cost", cost},
                     {"DaysAvailableCur", 366}, {"TotalKmCur", 30000}, {"PersonalKmCur", 20000}},
                    more));
  }
  static int Benefit(int cost) { return cost * 24 / 100 + 3000; }

  // Selects the records as a run does and points the print target at a PDF.
  void Select(ReportChoices::Sort sort = ReportChoices::SortName, const QString& prov = QString()) {
    rsCompany = gDatabase->OpenRecordset(gCompanySQL, dbOpenDynaset, dbSeeChanges);
    rsCompany->FindFirst(QStringLiteral("CompanyNumber=%1").arg(co));
    OpenEmployeeRecordset();
    OpenVehicleRecordset();
    ReportChoices c;
    c.iReport = 1;
    c.sort = sort;
    rs = SelectRecords(c, prov);
    ASSERT_TRUE(rs);
    path = DirFile(QStringLiteral("report%1.pdf").arg(++runs));
    ASSERT_TRUE(ChoosePdfTarget(path));
  }
  std::vector<PdfPage> Finish() {
    PrinterEndDoc();
    // KBL_KEEP_PDF names a folder that keeps each report for a look.
    const QString keep = qEnvironmentVariable("KBL_KEEP_PDF");
    if (!keep.isEmpty()) {
      const QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
      QFile::remove(keep + '/' + name + QString::number(runs) + ".pdf");
      QFile::copy(path, keep + '/' + name + QString::number(runs) + ".pdf");
    }
    return ReadPdf(path);
  }

  static double X(const PdfWord& w) { return w.xMin - kPdfMargin; }
  static double Right(const PdfWord& w) { return w.xMax - kPdfMargin; }
  static double Top(const PdfWord& w) { return w.yMin - kPdfMargin; }
  static double Mid(const PdfWord& a, const PdfWord& b) { return (a.xMin + b.xMax) / 2 - kPdfMargin; }
  // The right end of an amount's digits (an amount in parentheses ends its digits before the ")").
  static double DigitsEnd(const PdfWord& w, double points) {
    return w.text.endsWith(')') ? Right(w) - ArialWidth(")", points) : Right(w);
  }
  static PdfWord One(const PdfPage& page, const QString& text) {
    auto found = page.Find(text);
    EXPECT_EQ(found.size(), 1u) << "word " << text.toStdString();
    return found.empty() ? PdfWord{text, -99, -99, -99, -99} : found.front();
  }
  // The word with this text on the line at y.
  static PdfWord At(const PdfPage& page, const QString& text, double y) {
    for (const PdfWord& w : page.Find(text))
      if (std::abs(Top(w) - y) < kTol) return w;
    ADD_FAILURE() << "no word " << text.toStdString() << " at y " << y;
    return PdfWord{text, -99, -99, -99, -99};
  }
  // The last word of the line at y.
  static PdfWord Last(const PdfPage& page, double y) {
    PdfWord last{QString(), -99, -99, -99, -99};
    for (const PdfWord& w : page.words)
      if (std::abs(Top(w) - y) < kTol && w.xMax > last.xMax) last = w;
    return last;
  }
  // The words of the line at y, left to right.
  static QStringList Line(const PdfPage& page, double y) {
    std::vector<PdfWord> ws;
    for (const PdfWord& w : page.words)
      if (std::abs(Top(w) - y) < kTol) ws.push_back(w);
    std::sort(ws.begin(), ws.end(), [](const PdfWord& a, const PdfWord& b) { return a.xMin < b.xMin; });
    QStringList out;
    for (const PdfWord& w : ws) out << w.text;
    return out;
  }
  // The frame every report draws: title and year, the company's two lines, the footer.
  static void ExpectFrame(const PdfPage& page, double left, double right, double footerY, int pageNo,
                          const QString& firstTitleWord) {
    const PdfWord title = page.Find(firstTitleWord).front();
    // The list's title begins with a blank.
    const double blank = firstTitleWord == "Employee" ? 0.2778 * 12 / 72 : 0;
    EXPECT_NEAR(X(title), left + blank, kTol);
    const PdfWord year = One(page, "Taxation");
    EXPECT_NEAR(Top(year), Top(title), kTol);
    EXPECT_NEAR(Right(One(page, "2000")), right, kTol);
    const PdfWord company = One(page, "Company:");
    EXPECT_NEAR(X(company), left, kTol);
    const PdfWord name2 = One(page, "Eastern");
    EXPECT_GT(Top(name2), Top(company) + 0.1);
    EXPECT_NEAR(X(name2), X(One(page, "Acme")), kTol);  // under the name
    const PdfWord printed = One(page, "Printed");
    EXPECT_NEAR(X(printed), left, kTol);
    EXPECT_NEAR(Top(printed), footerY, kTol);
    EXPECT_EQ(Line(page, footerY), QStringList({"Printed", "on", "05-Dec-00", "at", "14:30", "Page",
                                                QString::number(pageNo)}));
    EXPECT_NEAR(Right(At(page, QString::number(pageNo), footerY)), right, kTol);
  }

  long co = 0;
  RecordsetPtr rs;
  QString path;
  int runs = 0;
};

TEST_F(SummariesTest, SummaryCarriesQuebecColumnsOnlyWhenTheSelectionHasAQuebecEmployee) {
  for (bool withQuebec : {false, true}) {
    SCOPED_TRACE(withQuebec ? "with a Quebec employee" : "without");
    if (withQuebec) Car(Person("Cote", {{"Prov", "QC"}, {"Department", "MTL"}}), "Van", 20000);
    else Car(Person("Abbott"), "Sedan", 30000);
    Select();
    PrintTBSummaryReport(rs, true);
    auto pages = Finish();
    ASSERT_EQ(pages.size(), 1u);
    const PdfPage& p = pages[0];
    ExpectFrame(p, 0.5, 7.7, 10, 1, "Automobile");
    EXPECT_EQ(Line(p, Top(One(p, "Automobile"))),
              QStringList({"Automobile", "Taxable", "Benefits", "Summary", "Taxation", "Year", "2000"}));
    const PdfWord name = One(p, "Employee"), abbott = One(p, "Abbott");
    EXPECT_NEAR(X(name), 0.5, kTol);
    EXPECT_NEAR(X(At(p, "File", Top(name))), 3.3, kTol);
    EXPECT_NEAR(X(At(p, "Prov", Top(name))), 4.6, kTol);
    EXPECT_NEAR(X(At(p, "Dept", Top(name))), 5.2, kTol);
    // The group line: name, file number, province, department, the benefit right at 6.7.
    const double row = Top(abbott);
    EXPECT_GT(row, Top(name) + 0.2);
    EXPECT_NEAR(X(abbott), 0.5, kTol);
    EXPECT_NEAR(X(At(p, "F-Abbott", row)), 3.3, kTol);
    EXPECT_NEAR(X(At(p, "ON", row)), 4.6, kTol);
    EXPECT_NEAR(X(At(p, "SALES", row)), 5.2, kTol);
    const PdfWord fed = At(p, "10,200", row);  // 2% x 30,000 x 12 + 20,000 km x 0.15
    EXPECT_NEAR(Right(fed), 6.7, kTol);
    // Totals: the same amount under "COMPANY TOTALS:" at 3.3.
    const PdfWord totals = One(p, "COMPANY");
    EXPECT_NEAR(X(totals), 3.3, kTol);
    const auto fedTotal = At(p, withQuebec ? "18,000" : "10,200", Top(totals));
    EXPECT_NEAR(Right(fedTotal), 6.7, kTol);
    if (!withQuebec) {
      EXPECT_NEAR(Right(p.Find("Taxable").back()), 6.7, kTol);  // the title holds the first
      EXPECT_NEAR(Right(At(p, "Benefit", Top(name))), 6.7, kTol);
      EXPECT_TRUE(p.Find("Federal").empty());
      EXPECT_TRUE(p.Find("Quebec").empty());
      EXPECT_EQ(Line(p, Top(totals)), QStringList({"COMPANY", "TOTALS:", "10,200"}));
    } else {
      // Heading "Taxable Benefit" centred at 6.9, "Federal" right at 6.7 and "Quebec" right at 7.7.
      const auto taxable = p.Find("Taxable");
      const PdfWord heading = taxable.back();
      EXPECT_NEAR(Mid(heading, At(p, "Benefit", Top(heading))), 6.9, kTol);
      EXPECT_NEAR(Right(At(p, "Federal", Top(name))), 6.7, kTol);
      EXPECT_NEAR(Right(At(p, "Quebec", Top(name))), 7.7, kTol);
      // The Quebec employee's line carries the Quebec figure at 7.7; the other's does not.
      const double cote = Top(One(p, "Cote"));
      EXPECT_EQ(Line(p, cote), QStringList({"Cote", "F-Cote", "QC", "MTL", "7,800", "7,800"}));
      double quebecRight = 0;
      for (const PdfWord& w : p.Find("7,800"))
        if (std::abs(Top(w) - cote) < kTol) quebecRight = std::max(quebecRight, Right(w));
      EXPECT_NEAR(quebecRight, 7.7, kTol);
      EXPECT_EQ(Line(p, row), QStringList({"Abbott", "F-Abbott", "ON", "SALES", "10,200"}));
      // Company totals: federal 18,000 at 6.7, Quebec 7,800 at 7.7.
      EXPECT_EQ(Line(p, Top(totals)), QStringList({"COMPANY", "TOTALS:", "18,000", "7,800"}));
      EXPECT_NEAR(Right(At(p, "7,800", Top(totals))), 7.7, kTol);
    }
  }
}

TEST_F(SummariesTest, ThreeVehiclesOfOneEmployee) {
  const long ann = Person("Abbott", {{"Department", "OPS"}});
  Car(ann, "Alpha", 10000);
  Car(ann, "Bravo", 20000);
  Car(ann, "Charlie", 30000);
  Car(Person("Baker"), "Delta", 40000, {{"GST", 2800}, {"PST", 3200}, {"SBCReimbCur", 125.5}});

  // The summary: one line for the three, with the sum of their benefits.
  Select();
  PrintTBSummaryReport(rs, true);
  auto pages = Finish();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Line(pages[0], Top(One(pages[0], "Abbott"))),
            QStringList({"Abbott", "F-Abbott", "ON", "OPS", QString("23,400")}));  // 14,400 + 9,000
  EXPECT_EQ(Benefit(10000) + Benefit(20000) + Benefit(30000), 23400);

  // The list: the name line with the first vehicle, the province line with the second, a third line, then
  // a blank line before the next employee.
  Select();
  PrintEmployeeList(rs, true);
  pages = Finish();
  ASSERT_EQ(pages.size(), 1u);
  const PdfPage& p = pages[0];
  EXPECT_NEAR(p.width, 11, 0.01);
  EXPECT_NEAR(p.height, 8.5, 0.01);
  ExpectFrame(p, 0.3, 10.3, 7.6, 1, "Employee");
  EXPECT_NEAR(Right(One(p, "taxes")), 10.3, kTol);
  EXPECT_NEAR(Top(One(p, "taxes")), Top(One(p, "Eastern")), kTol);
  const double y0 = Top(One(p, "Abbott"));
  const double pitch = Top(One(p, "Bravo")) - y0;
  EXPECT_NEAR(pitch, 9.0 * 1.149 / 72, 0.01);  // one 9-point line
  EXPECT_EQ(Line(p, y0), QStringList({"Abbott", "Alpha", "10,000", "366", "30,000", "20,000",
                                      "0", "0", "0"}));
  EXPECT_EQ(Line(p, y0 + pitch), QStringList({"ON", "OPS", "F-Abbott", "Bravo", "20,000", "366", "30,000", "20,000",
                                              "0", "0", "0"}));
  EXPECT_EQ(Line(p, y0 + 2 * pitch).mid(0, 2), QStringList({"Charlie", "30,000"}));
  EXPECT_TRUE(Line(p, y0 + 3 * pitch).isEmpty());
  EXPECT_NEAR(Top(One(p, "Baker")), y0 + 4 * pitch, kTol);
  // Cost with its taxes; the reimbursement as stored.
  EXPECT_EQ(Line(p, y0 + 4 * pitch), QStringList({"Baker", "Delta", "46,000", "366", "30,000", "20,000", "125.5",
                                                  "0", "0"}));
  const double cols[] = {6.8, 7.3, 7.9, 8.4, 8.9, 9.4, 9.9};
  const QStringList firstHead = {"*Total", "Days", "Total", "Pers.", "Reimb.", "Reimb.", "Actual"};
  const QStringList secondHead = {"Cost", "Avail.", "Km", "Km", "S.C.", "O.C.", "O.C."};
  const double h1 = Top(One(p, "*Total")), h2 = Top(One(p, "Avail."));
  EXPECT_NEAR(h2 - h1, pitch, kTol);
  for (int i = 0; i < 7; ++i) {
    auto onLine = [&](const QString& text, double y, int nth) {
      std::vector<PdfWord> ws;
      for (const PdfWord& w : p.Find(text))
        if (std::abs(Top(w) - y) < kTol) ws.push_back(w);
      std::sort(ws.begin(), ws.end(), [](auto& a, auto& b) { return a.xMin < b.xMin; });
      return ws.at(std::min<size_t>(nth, ws.size() - 1));
    };
    const int nth1 = firstHead.mid(0, i).count(firstHead[i]);
    const int nth2 = secondHead.mid(0, i).count(secondHead[i]);
    EXPECT_NEAR(Right(onLine(firstHead[i], h1, nth1)), cols[i], kTol) << firstHead[i].toStdString();
    EXPECT_NEAR(Right(onLine(secondHead[i], h2, nth2)), cols[i], kTol) << secondHead[i].toStdString();
  }
  EXPECT_NEAR(X(At(p, "Employee", h1)), 0.3, kTol);
  EXPECT_NEAR(X(At(p, "Prov.", h2)), 0.5, kTol);
  EXPECT_NEAR(X(At(p, "Dept.", h2)), 0.9, kTol);
  EXPECT_NEAR(X(At(p, "File", h2)), 1.5, kTol);
  EXPECT_NEAR(X(At(p, "Vehicle", h2)), 2.8, kTol);
  EXPECT_NEAR(X(At(p, "ON", y0 + pitch)), 0.5, kTol);
  EXPECT_NEAR(X(At(p, "OPS", y0 + pitch)), 0.9, kTol);
  EXPECT_NEAR(X(At(p, "F-Abbott", y0 + pitch)), 1.5, kTol);
  EXPECT_NEAR(X(At(p, "Bravo", y0 + pitch)), 2.8, kTol);
  EXPECT_NEAR(Right(At(p, "46,000", y0 + 4 * pitch)), 6.8, kTol);
  EXPECT_NEAR(Right(At(p, "125.5", y0 + 4 * pitch)), 8.9, kTol);
}

TEST_F(SummariesTest, SortedByCostAnEmployeeTwiceAddsUpToTheSingleLine) {
  // Abbott: 26 pay periods, 6 to date, 5,000 included: the year's 20,400 less 5,000 over 20 periods is 770.
  const long abbott = Person("Abbott", {{"PayPeriodsToDateCur", 6}, {"TBIncludedCur", 5000}});
  Car(abbott, "Small", 10000);   // 5,400
  Car(abbott, "Large", 50000);   // 15,000
  Car(Person("Baker", {{"PayPeriodsToDateCur", 6}, {"TBIncludedCur", 1000}}), "Mid", 30000);  // 10,200

  Select(ReportChoices::SortName);
  PrintPayPeriodReport(rs, true);
  auto pages = Finish();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Line(pages[0], Top(One(pages[0], "Abbott"))),
            QStringList({"Abbott", "26", "6", "20,400", "5,000", "770"}));

  Select(ReportChoices::SortCost);
  PrintPayPeriodReport(rs, true);
  pages = Finish();
  ASSERT_EQ(pages.size(), 1u);
  const PdfPage& p = pages[0];
  ExpectFrame(p, 0.5, 7.8, 10.1, 1, "Automobile");
  const auto lines = p.Find("Abbott");
  ASSERT_EQ(lines.size(), 2u);
  // The first group subtracts what was included to date, the second does not: 20 + 750 = 770.
  EXPECT_EQ(Line(p, Top(lines[0])), QStringList({"Abbott", "26", "6", "5,400", "5,000", "20"}));
  EXPECT_EQ(Line(p, Top(lines[1])), QStringList({"Abbott", "26", "6", "15,000", "0", "750"}));
  EXPECT_LT(Top(One(p, "Baker")), Top(lines[1]));
  // Baker: (10,200 - 1,000) / 20 = 460. Totals: 30,600, 6,000 included once, 20 + 750 + 460 = 1,230.
  const double totals = Top(One(p, "COMPANY"));
  EXPECT_EQ(Line(p, totals), QStringList({"COMPANY", "TOTALS:", "30,600", "6,000", "1,230"}));
  EXPECT_NEAR(X(One(p, "COMPANY")), 1.9, kTol);
  const double cols[] = {4.2, 4.8, 5.4};
  const char* amounts[] = {"30,600", "6,000", "1,230"};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Right(At(p, amounts[i], totals)), cols[i], kTol);
  // Columns of a group line and of the headings.
  const double row = Top(lines[0]);
  EXPECT_NEAR(Right(At(p, "26", row)), 3.0, kTol);
  EXPECT_NEAR(Right(At(p, "5,400", row)), 4.2, kTol);
  EXPECT_NEAR(Right(At(p, "5,000", row)), 4.8, kTol);
  EXPECT_NEAR(Right(At(p, "20", row)), 5.4, kTol);
  const double second = Top(At(p, "ON", row + 9.0 * 1.149 / 72));
  EXPECT_NEAR(X(At(p, "ON", second)), 0.7, kTol);
  EXPECT_NEAR(X(At(p, "SALES", second)), 1.2, kTol);
  EXPECT_NEAR(X(At(p, "F-Abbott", second)), 1.9, kTol);
  const PdfWord federal = One(p, "Federal");
  EXPECT_NEAR(Mid(federal, At(p, "Benefit", Top(federal))), 4.65, kTol);
  EXPECT_TRUE(p.Find("Quebec").empty());
}

TEST_F(SummariesTest, PerPayOfZeroAndNegativeAmountsInParenthesesAlignOnTheLastDigit) {
  struct Case {
    const char* name;
    Values employee;
    const char* perPay;
  };
  const std::vector<Case> cases = {
      {"Abbott", {{"PayPeriodsToDateCur", 26}, {"TBIncludedCur", 9000}}, "0"},      // no period left
      {"Baker", {{"PayPeriodsToDateCur", 30}}, "0"},                                // past the year's
      {"Carter", {{"PayPeriods", 0}}, "0"},                                         // no pay periods
      {"Dunn", {{"PayPeriodsToDateCur", 16}, {"TBIncludedCur", 12345}}, "(214)"},   // -214.5, half to even
      {"Evans", {{"PayPeriodsToDateCur", 16}, {"TBIncludedCur", 10000}}, "20"},
      {"Ford", {{"PayPeriodsToDateCur", 6}, {"Department", QVariant()}, {"FileNumber", QVariant()}}, "510"},
  };
  for (const Case& c : cases) Car(Person(c.name, c.employee), "Car", 30000);
  Select();
  PrintPayPeriodReport(rs, true);
  auto pages = Finish();
  ASSERT_EQ(pages.size(), 1u);
  const PdfPage& p = pages[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double row = Top(One(p, c.name));
    const PdfWord perPay = Last(p, row);
    EXPECT_EQ(perPay.text, c.perPay);
    EXPECT_NEAR(DigitsEnd(perPay, 9), 5.4, kTol);
    if (QString(c.perPay).startsWith(QLatin1Char('('))) {
      EXPECT_GT(Right(perPay), 5.4 + 0.03);
    }
  }
  // Null texts print as nothing: Ford's second line holds the province alone.
  const double ford = Top(One(p, "Ford"));
  EXPECT_EQ(Line(p, ford + 9.0 * 1.149 / 72), QStringList({"ON"}));
  // The negative amount counts in the total: 0 x 3 - 214.5 + 20 + 510 = 315.5, rounded half to even.
  EXPECT_EQ(Line(p, Top(One(p, "COMPANY"))).mid(2), QStringList({"61,200", "31,345", "316"}));
}

TEST_F(SummariesTest, TotalsAloneOnAFurtherPageWithFullHeadings) {
  // First a long run tells how many group lines a page holds.
  for (int i = 0; i < 70; ++i) Car(Person(QStringLiteral("P%1").arg(i, 3, 10, QChar('0'))), "Car", 30000);
  Select();
  PrintTBSummaryReport(rs, true);
  auto pages = Finish();
  ASSERT_GE(pages.size(), 2u);
  int perPage = 0;
  const QRegularExpression rowName(QStringLiteral("^P\\d{3}$"));
  for (const PdfWord& w : pages[0].words) perPage += rowName.match(w.text).hasMatch();
  ASSERT_GT(perPage, 20);
  EXPECT_EQ(Line(pages[1], Top(One(pages[1], "Automobile"))).first(), "Automobile");

  // With exactly that many employees the last line fills the first page and the totals go on a second.
  gDatabase->Execute(QStringLiteral("DELETE FROM Employee WHERE Name >= 'P%1'").arg(perPage, 3, 10, QChar('0')));
  Select();
  PrintTBSummaryReport(rs, true);
  pages = Finish();
  ASSERT_EQ(pages.size(), 2u);
  const PdfPage& second = pages[1];
  ExpectFrame(second, 0.5, 7.7, 10, 2, "Automobile");
  for (const char* head : {"Employee", "File", "Prov", "Dept", "Benefit"}) EXPECT_EQ(second.Find(head).size(), 1u) << head;
  EXPECT_EQ(second.Find("Taxable").size(), 2u);  // the title's and the heading's
  const PdfWord totals = One(second, "COMPANY");
  EXPECT_EQ(Line(second, Top(totals)),
            QStringList({"COMPANY", "TOTALS:", FormatCur(perPage * 10200)}));
  for (const PdfWord& w : second.words) EXPECT_FALSE(w.text.startsWith("P0")) << w.text.toStdString();
  // The totals follow the headings directly, in the headings' 12 point.
  const PdfWord head = One(second, "Employee");
  EXPECT_NEAR(Top(totals) - Top(head), 1.5 * 12 * 1.149 / 72, kTol);
  EXPECT_NEAR(totals.yMax - totals.yMin, (head.yMax - head.yMin), 0.01);
  EXPECT_EQ(pages[0].Find("COMPANY").size(), 0u);
}

TEST_F(SummariesTest, TaxReportsWorkedByHand) {
  // Standby charge 7,200 and operating cost 3,000 before reimbursements (reimbursements do not count).
  Car(Person("Nadeau", {{"Prov", "NB"}}), "Car", 30000, {{"SBCReimbCur", 1000}, {"OpCostReimbCur", 500}});
  Car(Person("Ortiz", {{"Prov", "ON"}}), "Car", 30000);
  Car(Person("Quintal", {{"Prov", "QC"}}), "Car", 30000);
  struct Case {
    const char* what;
    bool bGST;
    const char* name;
    QStringList line;
  };
  const std::vector<Case> cases = {
      // HST: 7,200 x 7/57 = 884.21 -> 884; 3,000 x 0.11 = 330.
      {"HST province", true, "Nadeau", {"Nadeau", "7,200", "3,000", "884", "330", "1,214"}},
      // GST: 7,200 x 3/53 = 407.55 -> 408; 3,000 x 0.05 = 150.
      {"GST province", true, "Ortiz", {"Ortiz", "7,200", "3,000", "408", "150", "558"}},
      // QST: 7,200 x 3/43 = 502.33 -> 502; 3,000 x 0.057 = 171.
      {"QST", false, "Quintal", {"Quintal", "7,200", "3,000", "502", "171", "673"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select(ReportChoices::SortName, c.bGST ? QString() : QStringLiteral("QC"));
    PrintTaxReport(rs, true, c.bGST);
    auto pages = Finish();
    ASSERT_EQ(pages.size(), 1u);
    const PdfPage& p = pages[0];
    ExpectFrame(p, 0.5, 7.8, 10.1, 1, "Net");
    EXPECT_EQ(Line(p, Top(One(p, "Net"))).mid(0, 3),
              QStringList({"Net", "Remittable", c.bGST ? "GST/HST" : "QST"}));
    EXPECT_NEAR(Right(One(p, "reimbursements")), 7.8, kTol);
    const double row = Top(One(p, c.name));
    EXPECT_EQ(Line(p, row), c.line);
    const double cols[] = {3.7, 4.4, 5.1, 5.8, 6.5};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(Right(At(p, c.line[i + 1], row)), cols[i], kTol);
    const PdfWord in = One(p, "In");
    EXPECT_NEAR(Mid(At(p, "Tax", Top(in)), in), 5.3, kTol);
    if (!c.bGST) {
      EXPECT_TRUE(p.Find("Ortiz").empty());
      EXPECT_EQ(Line(p, Top(One(p, "COMPANY"))), QStringList({"COMPANY", "TOTALS:"}) + c.line.mid(1));
    } else {
      // All three employees, the Quebec one at the GST rate: 884 + 408 + 408 and 330 + 150 + 150.
      EXPECT_EQ(Line(p, Top(One(p, "COMPANY"))),
                QStringList({"COMPANY", "TOTALS:", "21,600", "9,000", "1,700", "630", "2,330"}));
      EXPECT_EQ(Line(p, Top(One(p, "Quintal"))), QStringList({"Quintal", "7,200", "3,000", "408", "150", "558"}));
    }
  }
}

// A writer that fails reports under its own name, ends the job and returns.
TEST_F(SummariesTest, AFailureIsReportedUnderTheWritersName) {
  Car(Person("Abbott"), "Sedan", 30000);
  const std::vector<std::pair<QString, std::function<void(RecordsetPtr&)>>> cases = {
      {"PrintReports.PrintTBSummaryReport", [](RecordsetPtr& r) { PrintTBSummaryReport(r, true); }},
      {"PrintReports.PrintEmployeeList", [](RecordsetPtr& r) { PrintEmployeeList(r, true); }},
      {"PrintReports.PrintPayPeriodReport", [](RecordsetPtr& r) { PrintPayPeriodReport(r, false); }},
      {"PrintReports.PrintTaxReport", [](RecordsetPtr& r) { PrintTaxReport(r, true, false); }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name.toStdString());
    Select();
    PrintText(1, 1, "earlier report");  // a job already holding a page
    RecordsetPtr none;
    dialogs.Answer(vbOK);
    run(none);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.Last().title, name);
    EXPECT_TRUE(dialogs.Last().text.contains("(91)")) << dialogs.Last().text.toStdString();
    EXPECT_FALSE(gPrintObj->JobOpen());
    EXPECT_EQ(ReadPdf(path).size(), 1u);
    dialogs.Clear();
  }
}

// "Close" on a preview page ends the report after that page; the mark stays for the run's next report, which
// then stops after its own first page.
TEST_F(SummariesTest, CloseOnAPreviewPageEndsTheReportAfterThatPage) {
  for (int i = 0; i < 70; ++i) Car(Person(QStringLiteral("P%1").arg(i, 3, 10, QChar('0'))), "Car", 30000);
  Select();
  gPrintObj = nullptr;
  gPreview = true;
  ChoosePrintTarget();
  std::vector<QString> waits;
  SetPageWaitHook([&] {
    waits.push_back(PreviewForm()->Steps().empty() ? QString() : PreviewForm()->Steps().front().text);
    QMetaObject::invokeMethod(qApp, [] { tbPreview_ButtonClick(QStringLiteral("Close")); }, Qt::QueuedConnection);
  });
  PrintTBSummaryReport(rs, true);
  EXPECT_EQ(waits.size(), 1u);
  EXPECT_EQ(CancelMark(), "X");
  PrintEmployeeList(rs, true);
  EXPECT_EQ(waits.size(), 2u);
  EXPECT_EQ(CancelMark(), "X");
  bool totals = false;
  for (const PreviewStep& s : PreviewForm()->Steps()) totals |= s.text == "COMPANY TOTALS:";
  EXPECT_FALSE(totals);
  SetPageWaitHook({});
  PrinterEndDoc();
  ClosePreview();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  gPreview = false;
}

}  // namespace
}  // namespace kbl
