#pragma once
// The page frame the four company summary reports share: title and year between two heavy lines, the
// company's name lines, the report's own headings, the footer, the page-full test and the page counter; and
// the loop over employee groups with its page flow.
#include <QString>
#include <functional>

#include "calc/reportlines.h"
#include "store/engine.h"

namespace kbl {

struct ReportFrame {
  QString title;
  bool bCurr = true;
  double top = 0.5, L = 0.5, R = 7.7;
  double pageFull = 9.8;  // a page is full when y is greater than this
  double footerY = 10;
  // How far y moves before the first company line, in lines of the title's 12 point.
  double companyAdvance = 1;
  // Type size of the company lines; 0 keeps the title's 12 point.
  double companySize = 0;
  // A note right-aligned at R on the last company line in 8 point bold; none when empty.
  QString companyNote;
  // The report's column headings, drawn below the company lines; they leave y on the first row.
  std::function<void(ReportFrame&)> headings;

  int page = 0;
  double y = 0;

  // Draws the frame of a new page, the headings included.
  void StartPage();
  // The footer, then the end of the page. True when the run is to stop (the cancel mark is "X").
  bool EndPage();
  // Page flow before a record or the totals: a full page is ended and a new one started. True when the run
  // is to stop.
  bool BreakIfFull();
};

// A writer handed no record set fails as a whole (error 91), like any other failure inside it.
void NeedRecords(const RecordsetPtr& rs);
// "2000" for the current year, "2001" for the planning year.
QString ReportYear(bool bCurr);
// Whether any record of the set is a Quebec employee's (the set is left on its first record).
bool AnyQuebec(const RecordsetPtr& rs);

// The records of rs in groups (WalkGroups) with the page flow: the page-full test before each record,
// groupLine when the employee changes and after the last record, addRecord for every record (told whether it
// starts a group: the employee's fields are the same for all records of a group), then the page-full test
// before the totals. False when the run stopped at a page end.
bool RunGroups(ReportFrame& f, const RecordsetPtr& rs, const std::function<void(bool startsGroup)>& addRecord,
               const std::function<void()>& groupLine);

// A company total right-aligned at x on the line y, with a rule under the last row and a double rule under it.
void PrintTotal(double x, double y, const QVariant& amount, const QString& sample);

}  // namespace kbl
