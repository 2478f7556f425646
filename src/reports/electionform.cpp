/*
 * Prints the employee's request to use the optional calculation for the record at rs's position,
 * as one page ready for signature. It shows a bold centred title between two rules, the employer's
 * two name lines from the company record, the election statement citing the federal act when bFed
 * is set and the Quebec act otherwise, then a signature fill line with the employee's name under
 * it and a date fill line. Gaps are counted in line heights, while the closing name sits at a
 * fixed 10 inches. On exception bold is reset, the error reported and the document ended.
 */
#include "reports/electionform.h"

#include "reports/printobj.h"
#include "reports/vehicletexts.h"
#include "shell/errors.h"
#include "store/schema.h"

namespace kbl {

namespace {
double Ht(double n = 1) { return LineHt(n).toDouble(); }
}  // namespace

void PrintElectionForm(const RecordsetPtr& rs, bool bFed, bool bCurr) {
  try {
    PrintTarget& p = StartRecordPage();

    double y = 0.5;
    PrintStandardLine(0.7, y, 7.8, y);
    y += Ht(0.5);
    p.FontBold = true;
    PrintTextC(4.25, y, (bFed ? QStringLiteral("Federal") : QStringLiteral("Quebec")) +
                            QStringLiteral(" Automobile Taxable Benefit"));
    y += Ht();
    PrintTextC(4.25, y, QStringLiteral("Request to Use Optional Calculation"));
    p.FontBold = false;
    y += Ht();
    PrintTextC(4.25, y, TaxationYearText(bCurr));
    y += Ht(1.5);
    PrintStandardLine(0.7, y, 7.8, y);
    y += Ht(5);

    PrintText(0.9, y, QStringLiteral("Employer:  "));
    PrintText(1.9, y, rsCompany->Value(QStringLiteral("Name1")));
    y += Ht();
    // Printed without checking for text, unlike the detail report.
    PrintText(1.9, y, rsCompany->Value(QStringLiteral("Name2")));

    y += Ht(10);
    PrintText(1.9, y, QStringLiteral("I hereby elect to have my automobile benefit calculated pursuant"));
    y += Ht();
    PrintText(1.9, y, bFed ? QStringLiteral("to Section 6(1)(k) of the Canadian Income Tax Act.")
                           : QStringLiteral("to Section 41.1 of the Quebec Taxation Act."));

    y += Ht(10);
    PrintText(4.2, y, InPutLine(3));
    y += Ht(1.5);
    PrintText(4.2, y, rs->Value(QStringLiteral("Name")));
    y += Ht(5);
    PrintText(4.2, y, InPutLine(1.5));
    y += Ht(1.5);
    PrintText(4.2, y, QStringLiteral("Date"));

    p.FontSize = 10;
    // Fixed position, right aligned at the right rule, wherever y has reached.
    PrintTextR(7.8, 10, QStringLiteral("Korbela"));
    PrinterNewPage();
  } catch (...) {
    if (gPrintObj) gPrintObj->FontBold = false;
    ReportError(QStringLiteral("PrintReports.PrintElectionForm"));
    PrinterEndDoc();
  }
}

}  // namespace kbl
