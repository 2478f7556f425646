/*
 * Prints the data entry form for the record at rs's position as one page, laid out top to bottom
 * with a running y that each step moves down by line heights. Known values are printed, and where
 * a value is missing, zero, or a blank form was asked for, a fill line of fixed width is printed
 * in its place. Days, kilometres and reimbursements always get fill lines, since the form has no
 * stored value for them. On any exception bold and underline are switched off, the error is
 * reported and the print document is ended.
 */
#include "reports/deform.h"

#include <QCheckBox>

#include "reports/printobj.h"
#include "reports/printreports.h"
#include "reports/vehicletexts.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "store/schema.h"

namespace kbl {

namespace {

// Page positions in inches: the ends of each rule, the section label column, the field label
// column and the value column.
constexpr double kLeft = 0.7, kRight = 7.8, kSection = 0.9, kLabel = 1.7, kValue = 4.3;

// Height of n lines as a double, since LineHt gives a variant.
double Ht(double n = 1) { return LineHt(n).toDouble(); }

// Underline is turned off again right after the text so whatever prints next on the page stays
// plain.
void Underlined(double x, double y, const QString& text) {
  gPrintObj->FontUnderline = true;
  PrintText(x, y, text);
  gPrintObj->FontUnderline = false;
}

// The value, or a fill line of `width` inches in its place.
void ValueOr(double x, double y, bool fill, const QVariant& value, double width) {
  // Width is in inches, e.g. 1.5 for the file number and 3 for a name.
  PrintText(x, y, fill ? QVariant(InPutLine(width)) : value);
}

}  // namespace

// True only for report 3 of the open selection window with its blank form box checked; with no
// window open it gives false.
bool BlankFormAsked() {
  const PrintReports* w = PrintReportsWindow();
  return w && w->iReport == 3 && w->chkBlankForm->isChecked();
}

void PrintDEForm(const RecordsetPtr& rs, bool bCurr) {
  try {
    const bool blank = BlankFormAsked();
    auto field = [&](const char* name) { return rs->Value(QLatin1String(name)); };
    // A text field is missing when it holds nothing but blanks.
    auto missing = [&](const char* name) { return blank || IsEmptyString(field(name)); };

    // Font changes below go through p and stay in effect for the rest of the page until set again.
    PrintTarget& p = StartRecordPage();

    // 1 - 3. Title.
    double y = 0.5;
    PrintStandardLine(kLeft, y, kRight, y);
    y += Ht(0.5);
    p.FontBold = true;
    PrintTextC(4.25, y, QStringLiteral("Automobile Taxable Benefit Input Form"));
    p.FontBold = false;
    y += Ht();
    PrintTextC(4.25, y, TaxationYearText(bCurr));
    y += Ht(1.5);
    PrintStandardLine(kLeft, y, kRight, y);
    y += Ht(1.5);

    // 4. Identification.
    PrintText(kSection, y, QStringLiteral("Employer:"));
    // The employer name comes from the company record, not from rs, so a blank form needs its own
    // flag here rather than missing().
    ValueOr(kLabel, y, blank, rsCompany->Value(QStringLiteral("Name1")), 3);
    PrintText(5.1, y, QStringLiteral("File No.:"));
    ValueOr(6.1, y, missing("FileNumber"), field("FileNumber"), 1.5);
    y += Ht();
    // A blank form is for any employer: its second name line stays empty with the first.
    if (!blank) PrintText(kLabel, y, rsCompany->Value(QStringLiteral("Name2")));
    PrintText(5.1, y, QStringLiteral("Province:"));
    ValueOr(6.1, y, missing("Prov"), field("Prov"), 1);
    y += Ht();
    PrintText(kSection, y, QStringLiteral("Employee:"));
    ValueOr(kLabel, y, missing("Name"), field("Name"), 3);
    PrintText(5.1, y, QStringLiteral("Department:"));
    ValueOr(6.1, y, missing("Department"), field("Department"), 1);

    // 5 - 7. Vehicle.
    y += Ht(2);
    PrintStandardLine(kLeft, y, kRight, y);
    y += Ht();
    Underlined(kSection, y, QStringLiteral("Vehicle Information"));
    y += Ht(2);
    PrintText(kLabel, y, QStringLiteral("Description: "));
    ValueOr(kValue, y, missing("Description"), field("Description"), 3);
    y += Ht();
    PrintText(kLabel, y, QStringLiteral("Serial no.: "));
    ValueOr(kValue, y, missing("SerialNumber"), field("SerialNumber"), 2);

    y += Ht(2);
    const QString kind = LeaseOrAcquisition(rs);
    // The suffix is left out on a blank form, so the three cost rows carry no wording about the
    // record.
    const QString suffix = blank ? QString() : CostSuffix(rs);
    // A default Currency serves as zero: a cost or tax equal to it gets a fill line instead of a
    // printed 0.
    const Currency zero;
    const Currency cost = CostShown(rs, bCurr), gst = CCurX(field("GST")), pst = CCurX(field("PST"));
    const struct {
      QString label;
      Currency amount;
    } costs[] = {
        {blank ? QStringLiteral("Cost")
               : IsLeased(rs) ? QStringLiteral("Lease cost (excl. insurance)") : QStringLiteral("Acquisition cost"),
         cost},
        {blank ? QStringLiteral("GST/HST") : QStringLiteral("GST/HST on ") + kind, gst},
        {blank ? QStringLiteral("PST") : QStringLiteral("PST on ") + kind, pst},
    };
    bool first = true;
    // Three rows share one layout; only their labels and amounts differ, and on a blank form the
    // labels drop the lease or acquisition wording.
    for (const auto& c : costs) {
      // The first row prints on the y already reached; each later row moves down one line first.
      if (!first) y += Ht();
      first = false;
      PrintText(kLabel, y, c.label);
      ValueOr(kValue, y, blank || c.amount == zero, FormatCur(c.amount.ToDouble()), 1);
      PrintText(kValue + 1, y, suffix);
    }

    // 8. Usage.
    y += Ht(2);
    Underlined(kSection, y, QStringLiteral("Usage Information"));
    y += Ht(2);
    // The label is picked by comparing the field name, so the same loop prints both date rows.
    for (const char* date : {"DateAvailable", "DateReturned"}) {
      PrintText(kLabel, y,
                QLatin1String(date) == QLatin1String("DateAvailable") ? QStringLiteral("Date vehicle made available")
                                                                        : QStringLiteral("Date vehicle returned"));
      const QVariant v = field(date);
      // A date that converts to kNoDate counts as missing and gets a fill line.
      ValueOr(kValue, y, blank || CDateX(v) == kNoDate, FormatMedDate(v), 1);
      y += Ht();
    }
    PrintText(kLabel, y, QStringLiteral("Days available, if not entire period"));
    PrintText(kValue, y, InPutLine(1));
    y += Ht(2);
    PrintText(kLabel, y, QStringLiteral("Total kilometres driven"));
    PrintText(kValue, y, InPutLine(1));
    y += Ht();
    PrintText(kLabel, y, QStringLiteral("Personal kilometres driven"));
    PrintText(kValue, y, InPutLine(1));

    // 9. Reimbursements.
    y += Ht(2);
    Underlined(kSection, y, QStringLiteral("Reimbursements"));
    y += Ht(2);
    PrintText(kLabel, y, QStringLiteral("Re. standby charge"));
    PrintText(kValue, y, InPutLine(1));
    y += Ht();
    PrintText(kLabel, y, QStringLiteral("Re. operating costs"));
    PrintText(kValue, y, InPutLine(1));
    y += Ht();
    PrintText(kLabel - 0.1, y, QStringLiteral("*"));
    PrintText(kLabel, y, QStringLiteral("Actual operating costs"));
    PrintText(kValue, y, InPutLine(1));
    y += Ht();
    // 8 point stays in effect through the note and the signature block and is set back to 10 only
    // for the closing name.
    p.FontSize = 8;
    PrintText(kLabel, y, QStringLiteral("(including GST/HST and PST)"));
    y += Ht(2);
    PrintText(kSection, y, QStringLiteral("*"));
    PrintText(1.0, y,
              QStringLiteral("Only applicable where employee made reimbursements with respect to personal use of the vehicle"));

    // 10 - 11. Signature block, in 8 point.
    y += Ht(2);
    PrintStandardLine(kLeft, y, kRight, y);
    // A fixed 1.2 inches, not line heights, so the signature space does not shrink with the
    // smaller font.
    y += 1.2;
    PrintText(3.5, y, InPutLine(3));
    y += Ht(2);
    PrintTextC(5, y, QStringLiteral("Employee's signature"));
    y += 0.5;
    PrintText(3.5, y, InPutLine(3));

    // 12.
    p.FontSize = 10;
    // Printed at a fixed 10 inches down, right aligned at kRight, however far y has got.
    PrintTextR(kRight, 10, QStringLiteral("Korbela"));
    PrinterNewPage();
  } catch (...) {
    // Fonts are reset only when a print object exists, so an exception before one is set up does
    // not fail again here.
    if (gPrintObj) {
      gPrintObj->FontBold = false;
      gPrintObj->FontUnderline = false;
    }
    ReportError(QStringLiteral("PrintReports.PrintDEForm"));
    // The document is ended so nothing more prints after a failed page.
    PrinterEndDoc();
  }
}

}  // namespace kbl
