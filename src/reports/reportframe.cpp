/*
 * Draws the page frame shared by the company summary reports and moves their records across pages.
 * StartPage draws the title and year between two rules, then the company lines and note, then
 * hands over to the report's headings. EndPage draws the footer, ends the printer page and reports
 * whether a stop was asked for. BreakIfFull joins the two whenever y has passed pageFull.
 * RunGroups runs WalkGroups with BreakIfFull as its test before each record, then makes one more
 * test before the totals.
 */
#include "reports/reportframe.h"

#include "reports/printobj.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "store/schema.h"

namespace kbl {

namespace {
double Ht(double n = 1) { return LineHt(n).toDouble(); }
}  // namespace

void NeedRecords(const RecordsetPtr& rs) {
  if (!rs) throw DbError(91, QStringLiteral("Object variable or With block variable not set"));
}

QString ReportYear(bool bCurr) { return bCurr ? QStringLiteral("2000") : QStringLiteral("2001"); }

bool AnyQuebec(const RecordsetPtr& rs) {
  bool any = false;
  // The `!any` condition ends the scan at the first Quebec record, so the set can be left mid-way
  // or at EOF.
  for (rs->MoveFirst(); !rs->EOF_() && !any; rs->MoveNext()) any = IsQuebec(rs);
  // The set is rewound only when it holds records, so the caller's loop starts on the first one.
  if (rs->RecordCount() > 0) rs->MoveFirst();
  return any;
}

void ReportFrame::StartPage() {
  PrinterPageStart();
  PrintTarget& t = *gPrintObj;
  // The counter is raised before drawing, so the first page is 1, and the footer's PageText reads
  // the same number.
  ++page;
  y = top;
  PrintStandardLine(L, y, R, y);
  // Measured in whatever type the previous page (or report) left in force.
  y += Ht(0.5);
  t.FontSize = 12;
  t.FontBold = true;
  t.FontUnderline = false;
  PrintText(L, y, title);
  PrintTextR(R, y, QStringLiteral("Taxation Year ") + ReportYear(bCurr));
  y += Ht(1.5);
  PrintStandardLine(L, y, R, y);

  y += Ht(companyAdvance);
  if (companySize > 0) t.FontSize = companySize;
  const QString label = QStringLiteral("Company:  ");
  PrintText(L, y, label + CStrX(rsCompany->Value(QStringLiteral("Name1"))));
  const QVariant name2 = rsCompany->Value(QStringLiteral("Name2"));
  // The second name line appears only when Name2 is non-empty. It is indented by the label's width
  // in the current type so it lines up with Name1.
  if (!CStrX(name2).isEmpty()) {
    y += Ht();
    PrintText(L + t.TextWidth(label), y, name2);
  }
  // The note goes on the last company line, which is the Name2 line when there is one. It stays
  // bold from the title.
  if (!companyNote.isEmpty()) {
    t.FontSize = 8;
    PrintTextR(R, y, companyNote);
  }
  if (headings) headings(*this);
}

bool ReportFrame::EndPage() {
  PrintTarget& t = *gPrintObj;
  t.FontSize = 8;
  t.FontBold = false;
  t.FontUnderline = false;
  PrintStandardFooter(footerY, L, R, PageText(page));
  PrinterNewPage();
  // The cancel mark is read after the page is ended, so a stopped run still finishes its last
  // page.
  return CancelMark() == QLatin1String("X");
}

bool ReportFrame::BreakIfFull() {
  if (y <= pageFull) return false;
  if (EndPage()) return true;
  StartPage();
  return false;
}

bool RunGroups(ReportFrame& f, const RecordsetPtr& rs, const std::function<void(bool startsGroup)>& addRecord,
               const std::function<void()>& groupLine) {
  // A true from BreakIfFull inside WalkGroups stops the walk. The last test keeps the totals off a
  // full page.
  if (!WalkGroups(rs, [&] { return f.BreakIfFull(); }, addRecord, groupLine)) return false;
  return !f.BreakIfFull();
}

void PrintTotal(double x, double y, const QVariant& amount, const QString& sample) {
  // Rows advance by 1.5 lines, so the single rule sits under the last row; the sample text sets
  // the rule's width.
  UnderLine(x, y - Ht(1.5), sample);
  PrintTextR(x, y, FormatCur(amount));
  UnderLineDbl(x, y, sample);
}

}  // namespace kbl
