/*
 * Sends report output, laid out in inches, to a printer, a PDF file or the preview window.
 * PrintTarget turns each Print, Line, Box and Circle into device pixels through the device's dpi,
 * or records it as a PreviewStep for the preview. Pages start lazily in EnsurePage, and NewPage
 * only marks the next page as pending. The free print functions work on gPrintObj, set by
 * ChoosePrintTarget or ChoosePdfTarget, and each catches and reports its own errors. A run calls
 * SetupPrintObj, draws, calls PrinterNewPage between pages and PrinterEndDoc at the end; on the
 * preview each page waits on the pause tag while the user reads it, and the cancel mark tells the
 * run to stop.
 */
#include "reports/printobj.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <optional>

#include "reports/preview.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/mainscrn.h"
#include "shell/status.h"
#include "shell/values.h"

namespace kbl {

// Null until a target is chosen; while it is null, Target throws error 91.
PrintTarget* gPrintObj = nullptr;
// Chooses the preview over the printer in ChoosePrintTarget.
bool gPreview = false;

namespace {

// Tells a waiting page that the pause tag changed.
class PauseSignal : public QObject {
  Q_OBJECT
 signals:
  void changed();
};

// Function-local statics, built on first use and shared by every run.
PauseSignal& Pause() {
  static PauseSignal s;
  return s;
}
QString& PauseTagText() {
  static QString tag;
  return tag;
}
PageWaitHook& WaitHook() {
  static PageWaitHook hook;
  return hook;
}
std::function<QDateTime()>& Clock() {
  static std::function<QDateTime()> clock;
  return clock;
}

// Every primitive reaches the target through here, so drawing before a target is chosen raises
// error 91, which the primitive's own catch reports.
PrintTarget& Target() {
  if (!gPrintObj) throw DbError(91, QStringLiteral("Object variable or With block variable not set"));
  return *gPrintObj;
}

QPageSize PageSizeOf(int paper) {
  // Any value but letter gives legal.
  return QPageSize(paper == vbPRPSLetter ? QPageSize::Letter : QPageSize::Legal);
}
QPageLayout::Orientation OrientationOf(int orientation) {
  return orientation == vbPRORLandscape ? QPageLayout::Landscape : QPageLayout::Portrait;
}

double ScreenDpi() {
  QScreen* s = QGuiApplication::primaryScreen();
  // Falls back to 96 dpi when there is no primary screen.
  return s ? s->logicalDotsPerInch() : 96.0;
}

}  // namespace

struct PrintTarget::Impl {
  // Used when set; the target holds it but never deletes it.
  QPrinter* printer = nullptr;
  // The PDF writer writes into pdfFile, which EndDoc commits or cancels after the writer is
  // released.
  std::unique_ptr<QSaveFile> pdfFile;
  std::unique_ptr<QPdfWriter> pdf;
  QString pdfPath;
  QPainter painter;
  // Set by NewPage. The next drawing starts the page, so no blank page follows the last one.
  bool pendingPage = false;
  // Turns null when the preview window is deleted, which EnsurePage reads as the window being
  // gone.
  QPointer<Preview> preview;

  // The device's resolution, read once per device.
  const QPaintDevice* dpiDevice = nullptr;
  // Cached per device pointer by InfoOf.
  double dpiX = 0, dpiY = 0;
  // The font of the last measure or draw, and its metrics on the target's device.
  QString fontName;
  double fontSize = 0;
  bool fontBold = false, fontUnderline = false;
  // Raised each time MetricsOf builds a new font; painterFont lags behind it until Print gives the
  // painter that font.
  int fontGeneration = 0;
  int painterFont = -1;  // the generation the painter holds
  // True while the painter holds the black text pen; Line, Box and Circle set their own pen and
  // clear this.
  bool painterPen = false;
  QFont font;
  std::optional<QFontMetricsF> metrics;
  // The device the metrics were built on; null for screen metrics.
  const QPaintDevice* metricsDevice = nullptr;

  // A printer takes precedence over a PDF writer; null on the preview or after a PDF has ended.
  QPagedPaintDevice* Device() const {
    if (printer) return printer;
    return pdf.get();
  }
};

PrintTarget::PrintTarget() : d_(std::make_unique<Impl>()) {}
PrintTarget::~PrintTarget() {
  if (d_->painter.isActive()) d_->painter.end();
  if (d_->pdfFile) d_->pdfFile->cancelWriting();
}

// Inches across the page: legal landscape gives 14, letter portrait 8.5.
double PrintTarget::PageWidth() const {
  double w = 8.5, h = paper_ == vbPRPSLetter ? 11.0 : 14.0;
  return orientation_ == vbPRORLandscape ? h : w;
}
double PrintTarget::PageHeight() const {
  double w = 8.5, h = paper_ == vbPRPSLetter ? 11.0 : 14.0;
  return orientation_ == vbPRORLandscape ? w : h;
}

namespace {

// The device the target measures on, with its resolution across and down.
struct DeviceInfo {
  const QPaintDevice* device;
  double dpiX, dpiY;
};

}  // namespace

static DeviceInfo InfoOf(PrintTarget::Impl& d, PrintKind kind) {
  // For printer and PDF, the device's dpi is read once per device and read again when the device
  // changes.
  if (kind != PrintKind::Preview && d.Device()) {
    if (d.dpiDevice != d.Device()) {
      d.dpiDevice = d.Device();
      d.dpiX = d.dpiDevice->logicalDpiX();
      d.dpiY = d.dpiDevice->logicalDpiY();
    }
    return {d.dpiDevice, d.dpiX, d.dpiY};
  }
  // The preview measures on its own window; with none, on the screen with no device.
  if (d.preview) return {d.preview.data(), double(d.preview->logicalDpiX()), double(d.preview->logicalDpiY())};
  const double dpi = ScreenDpi();
  return {nullptr, dpi, dpi};
}

static const QFontMetricsF& MetricsOf(PrintTarget& t, PrintTarget::Impl& d, const DeviceInfo& info) {
  // Metrics are rebuilt only when the device or a font property differs from the last build. The
  // cache is compared against the raw FontSize, so a size of zero or less, built as 1 point, is
  // not rebuilt on every call.
  if (!d.metrics || info.device != d.metricsDevice || t.FontName != d.fontName || t.FontSize != d.fontSize ||
      t.FontBold != d.fontBold || t.FontUnderline != d.fontUnderline) {
    QFont f(t.FontName.isEmpty() ? QStringLiteral("Arial") : t.FontName);
    f.setPointSizeF(t.FontSize > 0 ? t.FontSize : 1);
    f.setBold(t.FontBold);
    f.setUnderline(t.FontUnderline);
    // Whole-pixel hinting would make widths depend on the screen; reports are laid out in inches.
    f.setHintingPreference(QFont::PreferNoHinting);
    d.font = f;
    d.metrics = info.device ? QFontMetricsF(f, info.device) : QFontMetricsF(f);
    d.fontName = t.FontName;
    d.fontSize = t.FontSize;
    d.fontBold = t.FontBold;
    d.fontUnderline = t.FontUnderline;
    d.metricsDevice = info.device;
    // Tells Print that the painter's font is stale.
    ++d.fontGeneration;
  }
  return *d.metrics;
}

double PrintTarget::TextWidth(const QString& s) {
  const DeviceInfo info = InfoOf(*d_, kind_);
  // Pixels over dpi gives inches: 192 pixels at 96 dpi is 2 inches.
  return MetricsOf(*this, *d_, info).horizontalAdvance(s) / info.dpiX;
}

// The string is ignored: the result is the font's line height in inches.
double PrintTarget::TextHeight(const QString&) {
  const DeviceInfo info = InfoOf(*d_, kind_);
  return MetricsOf(*this, *d_, info).height() / info.dpiY;
}

bool PrintTarget::JobOpen() const { return d_->painter.isActive(); }

Preview* PrintTarget::PreviewWindow() const { return d_->preview.data(); }

// Printer and PDF: the page that the next drawing goes on, started when needed. False on the preview when its
// window is gone (the drawing is dropped; the run stops at the page's end).
static bool EnsurePage(PrintTarget& t, PrintTarget::Impl& d, PrintKind kind) {
  // The preview needs no page; this only reports whether its window still exists.
  if (kind == PrintKind::Preview) return !d.preview.isNull();
  QPagedPaintDevice* dev = d.Device();
  if (!dev) throw DbError(482, QStringLiteral("Printer error"));
  // Paper and orientation are read as each page starts, so a SetPage between pages changes only
  // the next page.
  auto applyLayout = [&] {
    if (d.printer) {
      d.printer->setPageOrientation(OrientationOf(t.Orientation()));
      d.printer->setPageSize(PageSizeOf(t.PaperSize()));
    } else {
      d.pdf->setPageLayout(QPageLayout(PageSizeOf(t.PaperSize()), OrientationOf(t.Orientation()),
                                       QMarginsF(kPdfMargin, kPdfMargin, kPdfMargin, kPdfMargin), QPageLayout::Inch));
    }
  };
  if (!d.painter.isActive()) {
    applyLayout();
    // A failed start raises error 482 on a printer and error 75 on a PDF file.
    if (!d.painter.begin(dev)) {
      if (d.printer)
        throw DbError(482, QStringLiteral("Printer error: the printer \"%1\" cannot start a job")
                               .arg(d.printer->printerName()));
      throw DbError(75, QStringLiteral("Path/File access error: %1").arg(d.pdfPath));
    }
    d.pendingPage = false;
    // A new job or page starts with the painter's font and pen marked unset, so the next Print
    // sets them again.
    d.painterFont = -1;
    d.painterPen = false;
  } else if (d.pendingPage) {
    applyLayout();
    if (!dev->newPage()) throw DbError(482, QStringLiteral("Printer error: the page could not be started"));
    d.pendingPage = false;
    d.painterFont = -1;
    d.painterPen = false;
  }
  return true;
}

void PrintTarget::Print(const QString& s) {
  // A page is started even for empty text, before the empty check below.
  if (!EnsurePage(*this, *d_, kind_)) return;
  const DeviceInfo info = InfoOf(*d_, kind_);
  // Called before the font check below, because it may raise fontGeneration.
  const QFontMetricsF& fm = MetricsOf(*this, *d_, info);
  // Every primitive places its text itself, so the position is not moved past the text (which would cost a
  // second measure of every string).
  const double x = CurrentX, y = CurrentY;
  if (s.isEmpty()) return;
  // The preview records the font state at this moment, since the window paints the step later.
  if (kind_ == PrintKind::Preview) {
    PreviewStep st;
    st.type = PreviewStep::Text;
    st.a = QPointF(x, y);
    st.text = s;
    st.fontName = FontName;
    st.fontSize = FontSize;
    st.bold = FontBold;
    st.underline = FontUnderline;
    d_->preview->AddStep(st);
    return;
  }
  QPainter& p = d_->painter;
  if (d_->painterFont != d_->fontGeneration) {
    p.setFont(d_->font);
    d_->painterFont = d_->fontGeneration;
  }
  if (!d_->painterPen) {
    p.setPen(Qt::black);
    d_->painterPen = true;
  }
  // Inches times dpi gives pixels. The baseline lies one ascent below y, so y is the top of the
  // text.
  p.drawText(QPointF(x * info.dpiX, y * info.dpiY + fm.ascent()), s);
}

static QPen PenOf(const PrintTarget& t) {
  // Invisible gives no outline; otherwise the pen is at least one device pixel wide, dotted or
  // solid.
  if (t.DrawStyle == vbInvisible) return Qt::NoPen;
  QPen pen(Qt::black);
  pen.setWidth(qMax(1, t.DrawWidth));
  pen.setStyle(t.DrawStyle == vbDot ? Qt::DotLine : Qt::SolidLine);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

// Records the pen and the fill at call time, since the preview paints the step later.
static PreviewStep StepOf(const PrintTarget& t, PreviewStep::Type type, QPointF a, QPointF b) {
  PreviewStep st;
  st.type = type;
  st.a = a;
  st.b = b;
  st.penWidth = t.DrawWidth;
  st.penStyle = t.DrawStyle;
  st.filled = t.FillStyle == vbFSSolid;
  st.fill = t.FillColor;
  return st;
}

void PrintTarget::Line(double x1, double y1, double x2, double y2) {
  if (!EnsurePage(*this, *d_, kind_)) return;
  // The position moves to the line's end point before the preview check, so every kind of target
  // tracks it.
  CurrentX = x2;
  CurrentY = y2;
  if (kind_ == PrintKind::Preview) {
    d_->preview->AddStep(StepOf(*this, PreviewStep::Line, {x1, y1}, {x2, y2}));
    return;
  }
  const DeviceInfo info = InfoOf(*d_, kind_);
  QPainter& p = d_->painter;
  p.setPen(PenOf(*this));
  d_->painterPen = false;
  p.drawLine(QPointF(x1 * info.dpiX, y1 * info.dpiY), QPointF(x2 * info.dpiX, y2 * info.dpiY));
}

void PrintTarget::Box(double x1, double y1, double x2, double y2) {
  if (!EnsurePage(*this, *d_, kind_)) return;
  CurrentX = x2;
  CurrentY = y2;
  if (kind_ == PrintKind::Preview) {
    d_->preview->AddStep(StepOf(*this, PreviewStep::Rect, {x1, y1}, {x2, y2}));
    return;
  }
  const DeviceInfo info = InfoOf(*d_, kind_);
  QPainter& p = d_->painter;
  p.setPen(PenOf(*this));
  d_->painterPen = false;
  p.setBrush(FillStyle == vbFSSolid ? QBrush(FillColor) : QBrush(Qt::NoBrush));
  p.drawRect(QRectF(QPointF(x1 * info.dpiX, y1 * info.dpiY), QPointF(x2 * info.dpiX, y2 * info.dpiY)).normalized());
  // The brush is cleared so that later drawing is not filled.
  p.setBrush(Qt::NoBrush);
}

void PrintTarget::Circle(double x, double y, double r) {
  if (!EnsurePage(*this, *d_, kind_)) return;
  CurrentX = x;
  CurrentY = y;
  if (kind_ == PrintKind::Preview) {
    // The radius goes in b, once across and once down.
    d_->preview->AddStep(StepOf(*this, PreviewStep::Ellipse, {x, y}, {r, r}));
    return;
  }
  const DeviceInfo info = InfoOf(*d_, kind_);
  QPainter& p = d_->painter;
  p.setPen(PenOf(*this));
  d_->painterPen = false;
  p.setBrush(FillStyle == vbFSSolid ? QBrush(FillColor) : QBrush(Qt::NoBrush));
  // Each radius is scaled by its own axis's dpi, so the circle is round in inches even where the
  // two dpi differ.
  p.drawEllipse(QPointF(x * info.dpiX, y * info.dpiY), r * info.dpiX, r * info.dpiY);
  p.setBrush(Qt::NoBrush);
}

void PrintTarget::SetPage(int paperSize, int orientation) {
  // Any value other than letter becomes legal, and any other than landscape becomes portrait.
  paper_ = paperSize == vbPRPSLetter ? vbPRPSLetter : vbPRPSLegal;
  orientation_ = orientation == vbPRORLandscape ? vbPRORLandscape : vbPRORPortrait;
}

// A native printer that is no longer offered by the system (removed, or its server gone) while a job is open.
static bool PrinterGone(const PrintTarget::Impl& d) {
  // Only native-format printers are checked; a printer that prints to a file is never reported
  // gone.
  return d.printer && d.printer->outputFormat() == QPrinter::NativeFormat &&
         QPrinterInfo::printerInfo(d.printer->printerName()).isNull();
}

// Drops the open job so that no partial job is sent as if it were whole.
static void AbortJob(PrintTarget::Impl& d) {
  // abort comes before the painter ends, so the job is dropped rather than finished.
  if (d.printer) d.printer->abort();
  if (d.painter.isActive()) d.painter.end();
  d.pendingPage = false;
}

void PrintTarget::NewPage() {
  // Preview pages are handled by the wait in PrinterNewPage instead.
  if (kind_ == PrintKind::Preview) return;
  if (d_->painter.isActive() && PrinterGone(*d_)) {
    AbortJob(*d_);
    pagesEnded_ = 0;
    throw DbError(482, QStringLiteral("Printer error: the printer \"%1\" is no longer available. The pages of this "
                                      "job were not printed.")
                           .arg(d_->printer->printerName()));
  }
  // A page with nothing on it is still a page; only the page after the last one is never started.
  EnsurePage(*this, *d_, kind_);
  d_->pendingPage = true;
  ++pagesEnded_;
}

bool PrintTarget::EndDoc(QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  // The counters are reset before any early return, so a failed job leaves no pending page.
  d_->pendingPage = false;
  pagesEnded_ = 0;
  if (kind_ == PrintKind::Preview) return true;
  bool ok = true;
  QString why;
  if (d_->painter.isActive() && PrinterGone(*d_)) {
    AbortJob(*d_);
    return fail(QStringLiteral("The printer \"%1\" is no longer available. The pages of this job were not printed.")
                    .arg(d_->printer->printerName()));
  }
  if (d_->painter.isActive()) {
    ok = d_->painter.end();
    // painter.end can succeed while the printer has gone into its error state; either case counts
    // as failure.
    if (d_->printer && d_->printer->printerState() == QPrinter::Error) ok = false;
    if (!ok) why = d_->printer ? QStringLiteral("The printer \"%1\" did not accept the job.").arg(d_->printer->printerName())
                               : QStringLiteral("The file %1 could not be written.").arg(d_->pdfPath);
  }
  if (d_->pdfFile) {
    // A PDF with no bytes written is cancelled rather than committed, so no empty file is left.
    const bool wrote = d_->pdfFile->pos() > 0 || d_->pdfFile->size() > 0;
    // The writer is released before the file is committed or cancelled.
    d_->pdf.reset();
    if (ok && wrote) {
      if (!d_->pdfFile->commit()) {
        ok = false;
        why = QStringLiteral("The file %1 could not be written: %2").arg(d_->pdfPath, d_->pdfFile->errorString());
      }
    } else {
      d_->pdfFile->cancelWriting();
    }
    d_->pdfFile.reset();
    // The next output goes nowhere until a target is chosen again.
    d_->pdfPath.clear();
  }
  return ok ? true : fail(why);
}

// Drops the open job or PDF without sending or keeping it; the preview has nothing to drop.
void PrintTarget::CancelDoc() {
  d_->pendingPage = false;
  pagesEnded_ = 0;
  if (kind_ == PrintKind::Preview) return;
  AbortJob(*d_);
  if (d_->pdfFile) {
    d_->pdf.reset();
    d_->pdfFile->cancelWriting();
    d_->pdfFile.reset();
    d_->pdfPath.clear();
  }
}

void PrintTarget::UsePrinter(QPrinter* printer) {
  // An open job is ended, not cancelled, before the switch; its error goes unreported.
  if (JobOpen() || d_->pdfFile) EndDoc();
  kind_ = PrintKind::Printer;
  d_->printer = printer;
  d_->preview = nullptr;
  // The metrics are dropped so that the next measure builds them on the new device.
  d_->metrics.reset();
  RestartType();
}

void PrintTarget::UsePdf(const QString& path) {
  if (JobOpen() || d_->pdfFile) EndDoc();
  // The old device is dropped before the folder and file checks, so after a failure no device is
  // set and the next drawing raises error 482.
  d_->printer = nullptr;
  d_->preview = nullptr;
  d_->metrics.reset();
  kind_ = PrintKind::Pdf;
  RestartType();
  const QFileInfo fi(path);
  const QString folder = fi.absolutePath();
  if (!QFileInfo(folder).isDir())
    throw DbError(76, QStringLiteral("Path not found: the folder %1 does not exist").arg(QDir::toNativeSeparators(folder)));
  auto file = std::make_unique<QSaveFile>(fi.absoluteFilePath());
  if (!file->open(QIODevice::WriteOnly))
    throw DbError(75, QStringLiteral("Path/File access error: %1 cannot be written (%2)")
                          .arg(QDir::toNativeSeparators(fi.absoluteFilePath()), file->errorString()));
  d_->pdfPath = QDir::toNativeSeparators(fi.absoluteFilePath());
  // The writer gets the raw file pointer; ownership moves into pdfFile only once the writer
  // exists.
  d_->pdf = std::make_unique<QPdfWriter>(file.get());
  d_->pdf->setResolution(kPdfResolution);
  d_->pdf->setCreator(QStringLiteral("Korbela"));
  d_->pdfFile = std::move(file);
}

void PrintTarget::UsePreview(Preview* preview) {
  if (JobOpen() || d_->pdfFile) EndDoc();
  kind_ = PrintKind::Preview;
  d_->printer = nullptr;
  d_->preview = preview;
  d_->metrics.reset();
  // The preview window's own font size.
  FontSize = 9.75;
}

PrintTarget& PrintObj() {
  static PrintTarget* target = new PrintTarget();  // lives to the program's end
  return *target;
}

void ChoosePrintTarget() {
  PrintTarget& t = PrintObj();
  // A preview window is opened if none is open.
  if (gPreview)
    t.UsePreview(LoadPreview());
  else
    t.UsePrinter(&ProgramPrinter());
  gPrintObj = &t;
}

bool ChoosePdfTarget(const QString& path) {
  try {
    PrintTarget& t = PrintObj();
    // Set before UsePdf, so a failed path still leaves the shared target current, with no device.
    gPrintObj = &t;
    t.UsePdf(path);
    return true;
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.ChoosePdfTarget"));
    return false;
  }
}

QString PauseTag() { return PauseTagText(); }
void SetPauseTag(const QString& tag) {
  // Only a change emits, so setting the same tag does not wake a waiting page.
  if (PauseTagText() == tag) return;
  PauseTagText() = tag;
  emit Pause().changed();
}
QString CancelMark() { return StatusCancelMark(); }
void SetCancelMark(const QString& mark) { SetStatusCancelMark(mark); }

void SetPageWaitHook(PageWaitHook hook) { WaitHook() = std::move(hook); }
// An empty clock makes the footer use the current time.
void SetPrintClock(std::function<QDateTime()> clock) { Clock() = std::move(clock); }

// ---- primitives ----

namespace {

QString TextOf(const QVariant& v) { return CStrX(v); }

// Positions the target, then prints; Print does not advance the position afterwards.
void At(PrintTarget& t, double x, double y, const QString& s) {
  t.CurrentX = x;
  t.CurrentY = y;
  t.Print(s);
}

}  // namespace

QVariant LineHt(double n) {
  try {
    // n line heights of the current font, in inches; an invalid value on error.
    return Target().TextHeight(QStringLiteral("A")) * n;
  } catch (...) {
    ReportError(QStringLiteral("Functions.LineHt"));
    return QVariant();
  }
}

void PrintText(double x, double y, const QVariant& text) {
  try {
    At(Target(), x, y, TextOf(text));
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrintText"));
  }
}

void PrintBold(double x, double y, const QVariant& text) {
  try {
    PrintTarget& t = Target();
    // Bold is cleared afterwards, and in the catch as well, so a failure leaves later text normal;
    // PrintText reports its own errors.
    t.FontBold = true;
    PrintText(x, y, text);
    t.FontBold = false;
  } catch (...) {
    if (gPrintObj) gPrintObj->FontBold = false;
    ReportError(QStringLiteral("Functions.PrintBold"));
  }
}

void PrintTextC(double x, double y, const QVariant& text, double maxWidth) {
  try {
    PrintTarget& t = Target();
    QString s = TextOf(text);
    if (maxWidth > 0) {
      // The last character goes first, then the first, until the text fits.
      bool fromEnd = true;
      // Trims from the end and the start in turn: ABCDE loses E, then A, then D, so the middle of
      // the text is kept. The text is then centred on x by half its width.
      while (!s.isEmpty() && t.TextWidth(s) > maxWidth) {
        if (fromEnd)
          s.chop(1);
        else
          s.remove(0, 1);
        fromEnd = !fromEnd;
      }
    }
    At(t, x - t.TextWidth(s) / 2, y, s);
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrintTextC"));
  }
}

void PrintTextR(double x, double y, const QVariant& text, double maxWidth) {
  try {
    PrintTarget& t = Target();
    QString s = TextOf(text);
    if (maxWidth > 0)
      while (!s.isEmpty() && t.TextWidth(s) > maxWidth) s.remove(0, 1);
    double w = t.TextWidth(s);
    // An amount in parentheses: the digits end at x and the ")" stands to its right, so amounts line up.
    if (s.endsWith(QLatin1Char(')')) && ReadNumber(s)) w -= t.TextWidth(QStringLiteral(")"));
    At(t, x - w, y, s);
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrintTextR"));
  }
}

void PrintTextDL(double x, double y, const QVariant& text, double width) {
  try {
    PrintTarget& t = Target();
    QString s = TextOf(text);
    while (t.TextWidth(s) < width) s = s.trimmed() + QLatin1Char('.');
    At(t, x, y, s);
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrintTextDL"));
  }
}

namespace {

// "0.00;(0.00)" or with grouping "#,##0.00;(#,##0.00)"; halves to even at the cent.
QString DecText(const QVariant& value, bool grouped, bool* isZero) {
  std::optional<Decimal> n;
  // A null or invalid value counts as zero and prints 0.00.
  if (value.isValid() && !value.isNull()) n = ReadNumber(value);
  Currency c;
  bool zero = true;
  if (n) {
    zero = n->digits.empty();
    // A value beyond the currency range raises error 6.
    if (auto cur = n->ToCurrency())
      c = *cur;
    else
      throw DbError(6, QStringLiteral("Overflow"));
  }
  *isZero = zero;
  // Rounded to the cent, then split into whole part and cents: -123456 cents print as (1234.56)
  // without grouping.
  const int64_t cents = c.RoundTo(2).Raw() / 100;
  const bool neg = cents < 0;
  const int64_t a = neg ? -cents : cents;
  QString whole = QString::number(a / 100);
  if (grouped) whole = GroupThousands(whole);
  QString s = whole + QLatin1Char('.') + QString::number(a % 100).rightJustified(2, QLatin1Char('0'));
  return neg ? QLatin1Char('(') + s + QLatin1Char(')') : s;
}

}  // namespace

void PrintDecAlign(double x, double y, const QVariant& value, const QString& flags) {
  try {
    PrintTarget& t = Target();
    const bool grouped = flags.contains(QLatin1Char('C'), Qt::CaseInsensitive);
    bool zero = true;
    const QString s = DecText(value, grouped, &zero);
    // With Z in the flags, a zero value prints nothing.
    if (zero && flags.contains(QLatin1Char('Z'), Qt::CaseInsensitive)) return;
    // The program writes "." as its decimal point in every locale.
    const int p = s.indexOf(QLatin1Char('.'));
    const double w = t.TextWidth(s.left(p));
    // The text starts where the middle of its decimal point falls on x; DecText always writes the
    // point, so it is always found.
    At(t, x - w - 0.5 * t.TextWidth(QStringLiteral(".")), y, s);
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrintDecAlign"));
  }
}

void PrintExpand(double x, double y, const QVariant& text, double pitch, bool useAlternative,
                 const QVariant& alternative) {
  try {
    PrintTarget& t = Target();
    const QString s = TextOf(useAlternative ? alternative : text);
    // Each character is placed pitch inches after the one before it, whatever its width.
    for (qsizetype i = 0; i < s.size(); ++i) At(t, x + double(i) * pitch, y, s.mid(i, 1));
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrintExpand"));
  }
}

QString Expand(const QVariant& text, int n, const QString& filler) {
  try {
    const QString s = TextOf(text);
    const QString after = filler.repeated(qMax(0, n));
    QString out;
    out.reserve(s.size() * (1 + after.size()));
    // Each character is followed by n fillers: AB with 1 and a space gives "A B ".
    for (QChar c : s) out += c + after;
    return out;
  } catch (...) {
    ReportError(QStringLiteral("Functions.Expand"));
    return QString();
  }
}

void PrintBullet(double x, double y) {
  try {
    PrintTarget& t = Target();
    const double h = t.TextHeight(QStringLiteral("A"));
    t.FillStyle = vbFSSolid;
    // A filled dot with a radius of 0.15 line height, centred half a line below y. The fill then
    // goes to transparent, not back to its earlier value.
    t.Circle(x, y + 0.5 * h, 0.15 * h);
    t.FillStyle = vbFSTransparent;
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrintBullet"));
  }
}

void PrintStandardLine(double x1, double y1, double x2, double y2) {
  try {
    PrintTarget& t = Target();
    // DrawWidth stays at 3 afterwards.
    t.DrawWidth = 3;
    t.Line(x1, y1, x2, y2);
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrintStandardLine"));
  }
}

void PrintDottedLine(double x1, double y1, double x2, double y2) {
  try {
    PrintTarget& t = Target();
    const int width = t.DrawWidth;
    t.DrawWidth = 1;
    t.DrawStyle = vbDot;
    t.Line(x1, y1, x2, y2);
    // The width is restored; the style returns to solid rather than to its earlier value.
    t.DrawStyle = vbSolid;
    t.DrawWidth = width;
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrintDottedLine"));
  }
}

void PrintStandardBox(double x1, double y1, double x2, double y2, int fillCode, int lineWidth) {
  try {
    PrintTarget& t = Target();
    const int width = t.DrawWidth;
    t.DrawWidth = lineWidth;
    if (fillCode == 0) {
      const int fs = t.FillStyle;
      t.FillStyle = vbFSTransparent;
      t.Box(x1, y1, x2, y2);
      t.FillStyle = fs;
    } else {
      const QColor colour = t.FillColor;
      // Fill code 4 gives white, 2 black, and any other nonzero code the current fill colour; 0
      // leaves the box unfilled.
      if (fillCode == 4) t.FillColor = Qt::white;
      if (fillCode == 2) t.FillColor = Qt::black;
      t.FillStyle = vbFSSolid;
      t.Box(x1, y1, x2, y2);
      // The colour and the width are restored, but the fill style ends transparent.
      t.FillStyle = vbFSTransparent;
      t.FillColor = colour;
    }
    t.DrawWidth = width;
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrintStandardBox"));
  }
}

void PrintShadedBox(double x1, double y1, double x2, double y2) {
  try {
    PrintTarget& t = Target();
    const QColor colour = t.FillColor;
    const int fs = t.FillStyle;
    // No outline and a light grey fill; afterwards DrawStyle ends solid, not at its earlier value.
    t.DrawStyle = vbInvisible;
    t.FillColor = QColor(240, 240, 240);
    t.FillStyle = vbFSSolid;
    t.Box(x1, y1, x2, y2);
    t.FillStyle = fs;
    t.FillColor = colour;
    t.DrawStyle = vbSolid;
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrintShadedBox"));
  }
}

void UnderLine(double x, double y, const QVariant& sample) {
  try {
    PrintTarget& t = Target();
    const double h = t.TextHeight(QStringLiteral("A"));
    const double w = t.TextWidth(TextOf(sample));
    t.DrawWidth = 3;
    // A thick line as wide as the sample, ending at x, one line height below y; DrawWidth then
    // ends at 1.
    t.Line(x - w, y + h, x, y + h);
    t.DrawWidth = 1;
  } catch (...) {
    ReportError(QStringLiteral("Functions.UnderLine"));
  }
}

void UnderLineDbl(double x, double y, const QVariant& sample) {
  try {
    UnderLine(x, y, sample);
    // The second line lies 0.03 inch below the first.
    UnderLine(x, y + 0.03, sample);
  } catch (...) {
    ReportError(QStringLiteral("Functions.UnderLineDbl"));
  }
}

QString InPutLine(double width) {
  QString s;
  try {
    PrintTarget& t = Target();
    while (t.TextWidth(s) < width) s += QLatin1Char('_');
    return s;
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.InputLine"));
    return s;
  }
}

void SetupPrintObj(int paperSize, int orientation) {
  try {
    PrintTarget& t = Target();
    t.FontName = QStringLiteral("Arial");
    t.SetPage(paperSize, orientation);
    if (t.Kind() == PrintKind::Preview) {
      Preview* p = t.PreviewWindow();
      // The preview window may have been closed since the target was chosen, so a new one is
      // opened and attached.
      if (!p) {
        p = LoadPreview();
        t.UsePreview(p);
      }
      SetupPreview(p, t.PaperSize(), t.Orientation());
    }
  } catch (...) {
    ReportError(QStringLiteral("PrintReports.SetupPrintObj"));
  }
}

void PrinterPageStart() {
  try {
    PrintTarget& t = Target();
    if (t.Kind() == PrintKind::Preview) return;
    // Selected anew, so that the new page carries the face.
    t.FontName = QString();
    t.FontName = QStringLiteral("Arial");
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrinterPageStart"));
  }
}

namespace {

// Holds the report until the pause tag changes, with the user interface live. Also ends when the preview
// goes away or the Status box's Cancel is pressed, so that nothing the user does leaves the run stuck.
void WaitOnPreviewPage(PrintTarget& t) {
  QPointer<Preview> preview = t.PreviewWindow();
  // With no preview the page does not wait, and the tag is cleared.
  if (!preview) {
    SetPauseTag(QString());
    return;
  }
  SetPauseTag(QStringLiteral("Paused"));
  // The hook runs after the tag is set, so it sees the page as paused.
  if (WaitHook()) WaitHook()();
  QEventLoop loop;
  bool statusCancel = false;
  // Any of these signals ends one turn of the loop; the connections end with the loop.
  QObject::connect(&Pause(), &PauseSignal::changed, &loop, &QEventLoop::quit);
  QObject::connect(preview.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
  QObject::connect(StatusForm()->cmdCancel, &QPushButton::clicked, &loop, [&] {
    statusCancel = true;
    loop.quit();
  });
  if (gMainScrn) QObject::connect(gMainScrn, &QObject::destroyed, &loop, &QEventLoop::quit);
  // The loop is entered again until a real end: the tag no longer paused, the preview gone or
  // hidden, or the Status Cancel pressed.
  while (PauseTag() == QLatin1String("Paused") && preview && preview->isVisible() && !statusCancel)
    loop.exec();
  // A Status cancel or a vanished window leaves the tag set, so it is cleared here.
  if (PauseTag() == QLatin1String("Paused")) SetPauseTag(QString());
  // A preview that went away while the page waited ends the run.
  if (!preview || !preview->isVisible()) SetCancelMark(QStringLiteral("X"));
}

}  // namespace

void PrinterNewPage() {
  try {
    PrintTarget& t = Target();
    // The preview waits for the user instead of starting a page.
    if (t.Kind() == PrintKind::Preview)
      WaitOnPreviewPage(t);
    else
      t.NewPage();
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrinterNewPage"));
    // A printer that failed between pages ends the run.
    SetCancelMark(QStringLiteral("X"));
  }
}

void PrinterEndDoc() {
  try {
    PrintTarget& t = Target();
    if (t.Kind() == PrintKind::Preview) {
      // The preview only releases any pause; there is no document to end.
      SetPauseTag(QString());
      return;
    }
    QString why;
    if (!t.EndDoc(&why)) throw DbError(482, QStringLiteral("Printer error: ") + why);
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrinterEndDoc"));
  }
}

bool AskCancelPrint() {
  try {
    // Without a cancel mark the run goes on.
    if (CancelMark().isEmpty()) return false;
    bool stop = true;
    // On the preview the run stops without asking, while a printer job asks first; the mark is
    // cleared either way.
    if (!(gPrintObj && gPrintObj->Kind() == PrintKind::Preview))
      stop = Confirm(QStringLiteral("Click to cancel printing"), QStringLiteral("Cancel printing?"));
    SetCancelMark(QString());
    return stop;
  } catch (...) {
    ReportError(QStringLiteral("KblW.AskCancelPrint"));
    return false;
  }
}

QString PrintedOnText(const QDateTime& when) {
  // The C locale gives English month names whatever the system locale: day, short month and
  // two-digit year, then 24-hour time.
  const QLocale c(QLocale::C);
  return QStringLiteral("Printed on ") + c.toString(when.date(), QStringLiteral("dd-MMM-yy")) +
         QStringLiteral(" at ") + c.toString(when.time(), QStringLiteral("hh:mm"));
}

// Gives Page 3 for 3.
QString PageText(int page) { return QStringLiteral("Page ") + QString::number(page); }

void PrintStandardFooter(double y, double left, double right, const QString& rightText) {
  try {
    // The clock hook, when set, supplies the time.
    const QDateTime now = Clock() ? Clock()() : QDateTime::currentDateTime();
    PrintText(left, y, PrintedOnText(now));
    // rightText ends at right, through PrintTextR.
    PrintTextR(right, y, rightText);
  } catch (...) {
    ReportError(QStringLiteral("Functions.PrintStandardFooter"));
  }
}

}  // namespace kbl

#include "printobj.moc"
