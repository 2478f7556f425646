#pragma once
// The print target and the drawing primitives every report uses.
//
// One target, gPrintObj, realised three ways: the program's printer (a native QPrinter, through CUPS), a PDF
// file (written through QSaveFile, so a run that fails leaves no half-written file under the real name), and
// the Preview window's page (a recorded list of drawing steps, replayed at the window's size). All positions
// are inches from the top-left corner of the printable area (the client area on the preview); fonts are
// measured on the target's own device.
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QPrinter;

namespace kbl {

class Preview;

enum class PrintKind { Printer, Pdf, Preview };

// Draw styles and fill styles, numbered as the printer object's constants.
enum { vbSolid = 0, vbDot = 2, vbInvisible = 5 };
enum { vbFSSolid = 0, vbFSTransparent = 1 };

// Paper and orientation codes.
enum { vbPRPSLetter = 1, vbPRPSLegal = 5 };
enum { vbPRORPortrait = 1, vbPRORLandscape = 2 };

// The margin of every page of a PDF file, in inches: the printable area of a common office printer, so that a
// PDF shows the page as the printer puts it on paper.
constexpr double kPdfMargin = 0.25;
// Resolution of a PDF file's device, in dots per inch (draw widths are dots).
constexpr int kPdfResolution = 600;

class PrintTarget {
 public:
  PrintTarget();
  ~PrintTarget();
  PrintTarget(const PrintTarget&) = delete;
  PrintTarget& operator=(const PrintTarget&) = delete;

  PrintKind Kind() const { return kind_; }

  // State the primitives read and change.
  QString FontName = QStringLiteral("Arial");
  double FontSize = 10;
  bool FontBold = false;
  bool FontUnderline = false;
  int DrawWidth = 1;             // device pixels
  int DrawStyle = vbSolid;       // 0 solid, 2 dotted, 5 invisible
  int FillStyle = vbFSTransparent;
  QColor FillColor = Qt::black;
  double CurrentX = 0, CurrentY = 0;

  // Printed width and line height of a text in the current font, in inches.
  double TextWidth(const QString& s);
  double TextHeight(const QString& s);

  // Drawing. Text goes to (CurrentX, CurrentY) and moves CurrentX past it.
  void Print(const QString& s);
  void Line(double x1, double y1, double x2, double y2);
  // Outline in the draw style and width; filled when FillStyle is solid.
  void Box(double x1, double y1, double x2, double y2);
  void Circle(double x, double y, double r);

  // Paper size and orientation of the pages that follow.
  void SetPage(int paperSize, int orientation);
  int PaperSize() const { return paper_; }
  int Orientation() const { return orientation_; }
  // Page width and height in inches for the current paper and orientation.
  double PageWidth() const;
  double PageHeight() const;

  // Printer and PDF: ends the page (the next page starts when something is drawn on it).
  void NewPage();
  // Printer and PDF: ends the job; false with the reason in `error` when it could not be written or sent.
  bool EndDoc(QString* error = nullptr);
  // The type a new job starts in. Set again before each company's run when several companies share one job,
  // so that each company's pages come out as they do in a job of its own.
  void RestartType() { FontSize = 10; }
  // Printer and PDF: drops the job; nothing is printed and no PDF file is written.
  void CancelDoc();
  // True while a printer or PDF job has pages.
  bool JobOpen() const;

  // Chooses where the following output goes; a job still open on the previous target is ended first.
  void UsePrinter(QPrinter* printer);
  // Opens the PDF file (in a temporary file beside it until the job ends). Throws DbError 76 for a folder that
  // does not exist and 75 for one that cannot be written.
  void UsePdf(const QString& path);
  void UsePreview(Preview* preview);
  Preview* PreviewWindow() const;

  // Pages ended on the printer or PDF target in the current job (for tests and the run's messages).
  int PagesEnded() const { return pagesEnded_; }

  struct Impl;  // the device, painter and font cache

 private:
  std::unique_ptr<Impl> d_;
  PrintKind kind_ = PrintKind::Preview;
  int paper_ = vbPRPSLetter;
  int orientation_ = vbPRORPortrait;
  int pagesEnded_ = 0;
};

// The current print target, and whether the run goes to the preview.
extern PrintTarget* gPrintObj;
extern bool gPreview;
// The one target object (gPrintObj points here once a run has chosen it).
PrintTarget& PrintObj();
// The start of a run: gPrintObj becomes the preview (opened when needed) when gPreview is set, else the
// program's printer.
void ChoosePrintTarget();
// The start of a run to a PDF file. A folder that is missing or cannot be written is reported under
// "PrintReports.ChoosePdfTarget" with the path, and false returned: the run does not start.
bool ChoosePdfTarget(const QString& path);

// The pause tag of the preview toolbar: "Paused" while a preview page waits, empty otherwise.
QString PauseTag();
void SetPauseTag(const QString& tag);
// The cancel mark of the Status box: "X" when the user asked to stop the run.
QString CancelMark();
void SetCancelMark(const QString& mark);

// Called when a preview page starts waiting, before the wait begins: tests answer the page from here.
using PageWaitHook = std::function<void()>;
void SetPageWaitHook(PageWaitHook hook);
// Today's date and time for the page footers; tests fix it.
void SetPrintClock(std::function<QDateTime()> clock);

// The primitives. Text arguments are untyped: Null prints as an empty text.
QVariant LineHt(double n = 1);
void PrintText(double x, double y, const QVariant& text);
void PrintBold(double x, double y, const QVariant& text);
void PrintTextC(double x, double y, const QVariant& text, double maxWidth = 0);
void PrintTextR(double x, double y, const QVariant& text, double maxWidth = 0);
void PrintTextDL(double x, double y, const QVariant& text, double width);
void PrintDecAlign(double x, double y, const QVariant& value, const QString& flags = QString());
void PrintExpand(double x, double y, const QVariant& text, double pitch, bool useAlternative = false,
                 const QVariant& alternative = QVariant());
QString Expand(const QVariant& text, int n = 1, const QString& filler = QStringLiteral(" "));
void PrintBullet(double x, double y);
void PrintStandardLine(double x1, double y1, double x2, double y2);
void PrintDottedLine(double x1, double y1, double x2, double y2);
void PrintStandardBox(double x1, double y1, double x2, double y2, int fillCode = 0, int lineWidth = 3);
void PrintShadedBox(double x1, double y1, double x2, double y2);
void UnderLine(double x, double y, const QVariant& sample);
void UnderLineDbl(double x, double y, const QVariant& sample);
QString InPutLine(double width);

// Page flow.
void SetupPrintObj(int paperSize, int orientation);
// The start of every page: on the printer the font face is selected anew.
void PrinterPageStart();
void PrinterNewPage();
void PrinterEndDoc();
bool AskCancelPrint();

// The standard page footer at y in the current font: "Printed on dd-mmm-yy at hh:mm" at left and
// rightText (for example PageText(3)) ending at right.
void PrintStandardFooter(double y, double left, double right, const QString& rightText);
QString PageText(int page);
// The footer's left-hand text for a moment.
QString PrintedOnText(const QDateTime& when);

}  // namespace kbl
