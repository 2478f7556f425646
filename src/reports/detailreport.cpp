/*
 * Prints the detail report page for one record, showing how its taxable benefit is reached.
 * CalcTBVars fills the shared TBVars, which is copied once so every line reads one set of figures.
 * The page shows title, identification, the vehicle's figures for the year, then the standby
 * charge and operating cost calculations, with results in a regular column and, when the optional
 * calculation is used, an optional column too, then totals. Fields that differ by year are read by
 * appending "Cur" or "Plan" to the column name. An election form may follow on its own page; on
 * exception fonts are reset, the error reported and the document ended.
 */
#include "reports/detailreport.h"

#include <QCheckBox>

#include "calc/reportfigures.h"
#include "calc/taxrules.h"
#include "reports/electionform.h"
#include "reports/printobj.h"
#include "reports/printreports.h"
#include "reports/vehicletexts.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "store/schema.h"

namespace kbl {

namespace {

constexpr double kLeft = 0.7;
constexpr double kRight = 7.8;
// Calculation columns: rate, cost, months, reduction, first amount, regular result, optional amount,
// optional result.
constexpr double kColRate = 1.5, kColCost = 2.5, kColMonths = 3.2, kColRedn = 4.1;
constexpr double kColAmount = 5.6, kColRegular = 6.3, kColOptional = 7.0, kColOptionalNet = 7.7;
// Its width sets how long the rule under a single amount is drawn.
const QString kUnderSample = QStringLiteral("9,999");

double Ht(double n = 1) { return LineHt(n).toDouble(); }

QString Whole(const QVariant& v) { return FormatCur(v); }
// Currency is turned into a double first, so both overloads format through FormatCur the same way.
QString Whole(Currency c) { return FormatCur(QVariant::fromValue(c.ToDouble())); }

void Heading(double y, const QString& text) {
  gPrintObj->FontBold = true;
  gPrintObj->FontUnderline = true;
  PrintText(kLeft, y, text);
  gPrintObj->FontBold = false;
  gPrintObj->FontUnderline = false;
}

}  // namespace

// Same check box as the blank form, read for report 2 instead of 3; no open window gives false.
bool ElectionFormsAsked() {
  const PrintReports* w = PrintReportsWindow();
  return w && w->iReport == 2 && w->chkBlankForm->isChecked();
}

void PrintDetailReport(const RecordsetPtr& rs, bool bFed, bool bCurr) {
  try {
    // Must run first: TBVars holds nothing for this record until it does.
    CalcTBVars(rs, bFed, bCurr);
    const TBVarsType tb = TBVars;
    const QString year = bCurr ? QStringLiteral("Cur") : QStringLiteral("Plan");
    // e.g. "TotalKm" with bCurr true reads column "TotalKmCur", with bCurr false "TotalKmPlan".
    auto yearField = [&](const char* name) { return rs->Value(QLatin1String(name) + year); };
    auto field = [&](const char* name) { return rs->Value(QLatin1String(name)); };

    PrintTarget& p = StartRecordPage();

    // 1 - 3. Title between two rules.
    double y = 0.5;
    PrintStandardLine(kLeft, y, kRight, y);
    y += Ht(0.5);
    PrintText(kLeft, y, (bFed ? QStringLiteral("Federal") : QStringLiteral("Provincial")) +
                            QStringLiteral(" Automobile Taxable Benefit Calculation"));
    PrintTextR(kRight, y, TaxationYearText(bCurr));
    y += Ht(1.5);
    PrintStandardLine(kLeft, y, kRight, y);
    y += Ht(2);

    // 4. Who and what.
    PrintText(kLeft, y, QStringLiteral("Employer:"));
    PrintText(1.7, y, rsCompany->Value(QStringLiteral("Name1")));
    const QVariant name2 = rsCompany->Value(QStringLiteral("Name2"));
    // The second name line is printed, and y moved, only when it has text, so the identification
    // lines close up under a one-line employer.
    if (!IsEmptyString(name2)) {
      y += Ht();
      PrintText(1.7, y, name2);
    }
    const struct {
      const char* label;
      const char* field;
      const char* rightLabel;
      const char* rightField;
    } ident[] = {{"Employee:", "Name", "File No.:", "FileNumber"},
                 {"Vehicle: ", "Description", "Province:", "Prov"},
                 {"Ser. no.: ", "SerialNumber", "Department:", "Department"}};
    // Each row moves down one line first, so the first sits just below the last employer line.
    for (const auto& line : ident) {
      y += Ht();
      PrintText(kLeft, y, QString::fromLatin1(line.label));
      PrintText(1.7, y, field(line.field));
      PrintText(5.2, y, QString::fromLatin1(line.rightLabel));
      PrintText(6.2, y, field(line.rightField));
    }
    y += Ht(1.5);
    PrintStandardLine(kLeft, y, kRight, y);
    y += Ht();

    // 6. The vehicle's figures of the year.
    const QString kind = LeaseOrAcquisition(rs);
    const QString suffix = CostSuffix(rs);
    const Currency costShown = CostShown(rs, bCurr);
    // Ten rows share one layout; only the three cost rows carry the suffix.
    const struct {
      QString label;
      QString amount;
      bool withSuffix;
    } figures[] = {
        {IsLeased(rs) ? QStringLiteral("Lease cost") : QStringLiteral("Acquisition cost"), Whole(costShown), true},
        {QStringLiteral("GST/HST on ") + kind, Whole(field("GST")), true},
        {QStringLiteral("PST on ") + kind, Whole(field("PST")), true},
        {QStringLiteral("Number of days vehicle available"), Whole(yearField("DaysAvailable")), false},
        {QStringLiteral("Number of months vehicle available"), FormatCur2(double(tb.Months)), false},
        {QStringLiteral("Total kilometres driven"), Whole(yearField("TotalKm")), false},
        {QStringLiteral("Personal kilometres driven"), Whole(yearField("PersonalKm")), false},
        {QStringLiteral("Employee reimbursements re. standby charge"), Whole(yearField("SBCReimb")), false},
        {QStringLiteral("Employee reimbursements re. operating costs"), Whole(yearField("OpCostReimb")), false},
        {QStringLiteral("Actual operating costs"), Whole(yearField("ActualCost")), false},
    };
    bool first = true;
    for (const auto& f : figures) {
      if (!first) y += Ht();
      first = false;
      PrintText(kLeft, y, f.label);
      // Amounts are right aligned at 5.0 inches so their digits line up.
      PrintTextR(5.0, y, f.amount);
      if (f.withSuffix) PrintText(5.2, y, suffix);
    }
    y += Ht(1.5);
    PrintStandardLine(kLeft, y, kRight, y);
    y += Ht(1.5);

    // 8. Column headings when both calculations show.
    p.FontBold = true;
    if (tb.OptionalUsed) {
      PrintTextR(kColRegular, y, QStringLiteral("Regular"));
      PrintTextR(kColOptionalNet, y, QStringLiteral("Optional"));
      y += Ht();
      PrintTextR(kColRegular, y, QStringLiteral("Calculation"));
      PrintTextR(kColOptionalNet, y, QStringLiteral("Calculation"));
      y += Ht();
    }

    // 9 - 12. Standby charge.
    y += Ht();
    Heading(y, QStringLiteral("Standby Charge"));
    y += Ht(2);
    // The rate is rounded to two places before comparing, so e.g. 0.6667 becomes 0.67 and prints
    // as the fraction 2 over 3; any other rate prints as itself times 100 with a percent sign.
    if (tb.Rate.RoundTo(2) == CCurX(QStringLiteral("0.67"))) {
      // Two thirds, written as a fraction.
      p.FontUnderline = true;
      // The 2 sits half a line above y and the 3 half a line below, with the underline as the
      // fraction bar.
      PrintTextR(kColRate, y - Ht(0.5), QStringLiteral("2"));
      p.FontUnderline = false;
      PrintTextR(kColRate, y + Ht(0.5), QStringLiteral("3"));
    } else {
      PrintTextR(kColRate, y, tb.Rate.MulInt(100).ToString() + QLatin1Char('%'));
    }
    PrintText(1.7, y, QStringLiteral("x"));
    PrintTextR(kColCost, y, Whole(ChargedCost(rs, bCurr)));
    // The months factor is left out for cost type "P", a lease paid for the period, matched in any
    // case.
    if (CStrX(field("CostType")).compare(QLatin1String("P"), Qt::CaseInsensitive) != 0) {
      PrintText(2.7, y, QStringLiteral("x"));
      PrintTextR(kColMonths, y, KmRateText(tb.Months));
    }
    // The reduction is shown only when its factor is not 1, as numerator over divisor with a rule
    // as wide as the divisor text.
    if (tb.RednRate != 1.0f) {
      PrintText(3.4, y, QStringLiteral("x"));
      const QString divisor = Whole(tb.RednDivisor);
      PrintTextR(kColRedn, y - Ht(0.5), Whole(tb.RednNumerator));
      PrintStandardLine(kColRedn - p.TextWidth(divisor), y + Ht(0.5), kColRedn, y + Ht(0.5));
      PrintTextR(kColRedn, y + Ht(0.5), divisor);
    }
    PrintText(4.3, y, QStringLiteral("="));
    PrintTextR(kColAmount, y, Whole(tb.SBC));

    y += Ht(2.5);
    PrintText(kColRate, y, QStringLiteral("Less: Amount reimbursed by employee:"));
    // The reimbursement is negated so it prints as a deduction from the charge above.
    PrintTextR(kColAmount, y, Whole(-CCurX(yearField("SBCReimb"))));
    UnderLine(kColAmount, y, kUnderSample);

    y += Ht(1.5);
    PrintTextR(kColRegular, y, Whole(tb.SBCNet));
    // The net standby charge is printed in both columns, since only the operating cost part
    // differs between the two calculations.
    if (tb.OptionalUsed) PrintTextR(kColOptionalNet, y, Whole(tb.SBCNet));

    // 13 - 14. Operating costs.
    y += Ht();
    Heading(y, QStringLiteral("Operating Costs"));
    y += Ht(2);
    // When reimbursements exceed the personal share of operating costs, a note takes the place of
    // the whole calculation.
    if (tb.OpCostIsZero) {
      y += Ht();
      PrintText(kColRate, y, QStringLiteral("Note: Employee reimbursements exceed operating costs "));
      y += Ht();
      PrintText(kColRate, y, QStringLiteral("attributable to personal kilometres driven"));
    } else {
      // CB2Chk gives 1 for a set check box; the salesperson flag and the year choose the
      // per-kilometre rate shown.
      const bool salesperson = CB2Chk(field("Salesperson")) == 1;
      PrintTextR(kColRate, y, Whole(yearField("PersonalKm")));
      PrintText(1.6, y, QStringLiteral("x"));
      PrintTextR(kColCost, y, OpCostRate(salesperson, bCurr).ToString());
      PrintText(2.6, y, QStringLiteral("="));
      PrintTextR(kColAmount, y, Whole(tb.OpCostRegular));
      // The regular column gets OpCostRegular and the optional column OpCost.
      if (tb.OptionalUsed) PrintTextR(kColOptional, y, Whole(tb.OpCost));

      y += Ht(2);
      // Formatted once and printed under both columns.
      const QString reimbursed = Whole(-CCurX(yearField("OpCostReimb")));
      PrintText(kColRate, y, QStringLiteral("Less: amount reimbursed by employee:"));
      PrintTextR(kColAmount, y, reimbursed);
      UnderLine(kColAmount, y, kUnderSample);
      if (tb.OptionalUsed) {
        PrintTextR(kColOptional, y, reimbursed);
        UnderLine(kColOptional, y, kUnderSample);
      }

      y += Ht();
      PrintTextR(kColRegular, y, Whole(tb.OpCostRegularNet));
      UnderLine(kColRegular, y, kUnderSample);
      if (tb.OptionalUsed) {
        PrintTextR(kColOptionalNet, y, Whole(tb.OpCostNet));
        UnderLine(kColOptionalNet, y, kUnderSample);
      }
    }

    // 15. The totals, each ruled twice under its own width.
    y += Ht(2);
    PrintText(kColRate, y, QStringLiteral("TOTAL ") + (bFed ? QStringLiteral("FEDERAL") : QStringLiteral("PROVINCIAL")) +
                               QStringLiteral(" TAXABLE BENEFITS"));
    const QString regular = Whole(tb.TBRegular);
    PrintTextR(kColRegular, y, regular);
    // The double rule is sized to the total's own text, not to the sample width.
    UnderLineDbl(kColRegular, y, regular);
    if (tb.OptionalUsed) {
      const QString optional = Whole(tb.TB);
      PrintTextR(kColOptionalNet, y, optional);
      UnderLineDbl(kColOptionalNet, y, optional);
    }

    // 16. Footer, still 12 point.
    PrintStandardFooter(10, kLeft, kRight, QStringLiteral("Korbela"));
    // The page is closed first, so an election form, which opens its own page, never shares it.
    PrinterNewPage();

    // 17.
    if (CancelMark() != QLatin1String("X") && ElectionFormsAsked() && tb.OptionalUsed)
      PrintElectionForm(rs, bFed, bCurr);
  } catch (...) {
    // Fonts are reset only when a print object exists.
    if (gPrintObj) {
      gPrintObj->FontBold = false;
      gPrintObj->FontUnderline = false;
    }
    ReportError(QStringLiteral("PrintReports.PrintDetailReport"));
    PrinterEndDoc();
  }
}

}  // namespace kbl
