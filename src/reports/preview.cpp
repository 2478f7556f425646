/*
 * Shows one report page in an inner window of the main window: callers record PreviewSteps in
 * inches with AddStep, and paintEvent scales them to the window's present size on every repaint.
 * LoadPreview creates the single window, tracked through Current, and SetupPreview sizes it to the
 * page. However the window is closed, Form_Unload runs once; it saves the placement, restores the
 * main window and hides the preview toolbar. The pause tag and the cancel mark tie the window to a
 * report run that waits between pages: Next clears the tag and the steps, while Close, Escape or
 * the window going away also set the cancel mark.
 */
#include "reports/preview.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QToolBar>

#include "reports/printobj.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"

namespace kbl {

namespace {

// The one preview. QPointer turns null by itself once the window is deleted (it deletes on close),
// so PreviewForm and LoadPreview treat a closed preview as absent.
QPointer<Preview>& Current() {
  static QPointer<Preview> p;
  return p;
}

// The invisible style gives no pen, the dot style a dotted line, and any other value a solid one.
Qt::PenStyle PenStyleOf(int style) {
  if (style == vbInvisible) return Qt::NoPen;
  return style == vbDot ? Qt::DotLine : Qt::SolidLine;
}

}  // namespace

// White background and the same 9.75-point Arial that UsePreview gives the print target, so the
// measures and the drawing use one font.
Preview::Preview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Preview"));
  setWindowTitle(QStringLiteral("Preview Report"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  QFont f(QStringLiteral("Arial"));
  f.setPointSizeF(9.75);
  setFont(f);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_DeleteOnClose);
}

// Makes the same check as Form_Unload for a window deleted without a close event; after
// Form_Unload the tag is no longer paused, so nothing happens twice.
Preview::~Preview() {
  // A page still waiting on this window ends the run.
  if (PauseTag() == QLatin1String("Paused")) {
    SetCancelMark(QStringLiteral("X"));
    SetPauseTag(QString());
  }
}

// Null when the preview is a top-level window rather than inside the MDI area.
QMdiSubWindow* Preview::Frame() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

// Each change repaints, since the page is drawn only from steps_.
void Preview::Clear() {
  steps_.clear();
  update();
}

void Preview::AddStep(const PreviewStep& step) {
  steps_.push_back(step);
  update();
}

void Preview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The client area spans the page; everything is placed from inches at the window's present size.
  const double sx = width() / ScaleWidth, sy = height() / ScaleHeight;
  const double dpiY = logicalDpiY();
  for (const PreviewStep& st : steps_) {
    const QPointF a(st.a.x() * sx, st.a.y() * sy);
    if (st.type == PreviewStep::Text) {
      QFont f(st.fontName.isEmpty() ? QStringLiteral("Arial") : st.fontName);
      // Points scale by the window's pixels per inch against the screen dpi: 10 points at sy 48
      // and 96 dpi become 5 points. The floor of 0.1 keeps a tiny window from asking for a zero
      // size.
      f.setPointSizeF(qMax(0.1, st.fontSize * sy / dpiY));
      f.setBold(st.bold);
      f.setUnderline(st.underline);
      f.setHintingPreference(QFont::PreferNoHinting);
      p.setFont(f);
      p.setPen(Qt::black);
      // The step's point is the top of the text, so the baseline goes one ascent lower, as Print
      // does on a printer.
      p.drawText(QPointF(a.x(), a.y() + QFontMetricsF(f, this).ascent()), st.text);
      continue;
    }
    QPen pen(Qt::black);
    // At least one pixel, whatever width was recorded.
    pen.setWidth(qMax(1, st.penWidth));
    pen.setStyle(PenStyleOf(st.penStyle));
    pen.setCapStyle(Qt::FlatCap);
    // Invisible steps get no outline, but a filled shape still gets its brush.
    p.setPen(st.penStyle == vbInvisible ? QPen(Qt::NoPen) : pen);
    p.setBrush(st.filled ? QBrush(st.fill) : QBrush(Qt::NoBrush));
    const QPointF b(st.b.x() * sx, st.b.y() * sy);
    switch (st.type) {
      case PreviewStep::Line:
        p.drawLine(a, b);
        break;
      case PreviewStep::Rect:
        p.drawRect(QRectF(a, b).normalized());
        break;
      case PreviewStep::Ellipse:
        // b holds the radii, scaled like a point, so a circle becomes an ellipse when sx and sy
        // differ.
        p.drawEllipse(a, b.x(), b.y());
        break;
      default:
        break;
    }
  }
}

void Preview::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // As the toolbar's Close.
    SetPauseTag(QString());
    SetCancelMark(QStringLiteral("X"));
    e->accept();
    return;
  }
  // Enter moves focus to the next control instead, except on a button, which handles it itself.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !qobject_cast<QAbstractButton*>(focusWidget())) {
    focusNextChild();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool Preview::eventFilter(QObject* obj, QEvent* e) {
  // The frame's own close (and its destruction with the main window) unloads the page first.
  if (obj == Frame() && e->type() == QEvent::Close) Form_Unload();
  return QWidget::eventFilter(obj, e);
}

void Preview::closeEvent(QCloseEvent* e) {
  Form_Unload();
  e->accept();
}

void Preview::Form_Unload() {
  // Guard so that the placement is saved and the main window restored only once per window.
  if (unloaded_) return;
  unloaded_ = true;
  // The steps here are best effort: any exception is swallowed, so the pause check after them
  // still runs.
  try {
    // The placement is kept for the frame inside the MDI area, otherwise for the window itself.
    QWidget* frame = Frame() ? static_cast<QWidget*>(Frame()) : this;
    SavePlacement(frame, QStringLiteral("Preview"));
    if (gMainScrn) {
      // The main window is returned to normal only if it was neither minimized nor maximized when
      // the preview opened.
      if (!(mainStateAtOpen & (Qt::WindowMinimized | Qt::WindowMaximized))) gMainScrn->showNormal();
      gMainScrn->ShowPreviewToolbar(false);
    }
    FixPosition(frame, 1000, 1000);
  } catch (...) {
  }
  // A page waiting on this window ends the run.
  if (PauseTag() == QLatin1String("Paused")) {
    SetCancelMark(QStringLiteral("X"));
    SetPauseTag(QString());
  }
}

Preview* PreviewForm() { return Current().data(); }

Preview* LoadPreview() {
  // Returns the open preview rather than making a second one.
  if (Current()) return Current();
  auto* p = new Preview();
  if (gMainScrn && gMainScrn->mdiArea) {
    QMdiArea* area = gMainScrn->mdiArea;
    // A page larger than the client area is scrolled, not cut.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A fixed single border with a caption and no buttons.
    QMdiSubWindow* frame = area->addSubWindow(p, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The frame deletes itself on close, and the preview (WA_DeleteOnClose) goes with it.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setOption(QMdiSubWindow::RubberBandResize, false);
    frame->setWindowTitle(p->windowTitle());
    // The preview watches its frame's close so that Form_Unload runs.
    frame->installEventFilter(p);
    // Kept for Form_Unload, which restores the main window by it.
    p->mainStateAtOpen = gMainScrn->windowState();
    gMainScrn->ShowPreviewToolbar(true);
  } else {
    // With no main window the preview is its own top-level window, with no frame and no state to
    // restore.
    p->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    p->mainStateAtOpen = Qt::WindowNoState;
  }
  Current() = p;
  return p;
}

// A null preview does nothing.
void SetupPreview(Preview* p, int paperSize, int orientation) {
  if (!p) return;
  p->Clear();
  const bool landscape = orientation == vbPRORLandscape;
  // Letter is 11 inches long and any other paper is taken as 14. Portrait letter gives a scale of
  // 8.5 by 11 and a placement of 12240 by 15840.
  const double longSide = paperSize == vbPRPSLetter ? 11.0 : 14.0;
  p->ScaleWidth = landscape ? longSide : 8.5;
  p->ScaleHeight = landscape ? 8.5 : longSide;
  QWidget* frame = p->Frame() ? static_cast<QWidget*>(p->Frame()) : p;
  // Limits from an earlier page are lifted first, so that a change of paper or orientation can
  // resize the frame.
  frame->setMinimumSize(0, 0);
  frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (frame->isMaximized() || frame->isMinimized()) frame->showNormal();
  SetPlacement(frame, {0, 0, p->ScaleWidth * 1440, p->ScaleHeight * 1440});
  // Fixed at the placed size, so the page cannot be stretched out of scale.
  frame->setFixedSize(frame->size());
  frame->show();
  p->show();
  p->setFocus();
}

void ClosePreview() {
  if (Preview* p = Current()) {
    // Closing the frame rather than the preview lets the frame's event filter unload the page
    // first.
    if (QMdiSubWindow* frame = p->Frame())
      frame->close();
    else
      p->close();
  }
}

// Next clears the pause tag, which wakes a page waiting in WaitOnPreviewPage, and empties the page
// for the next one. Close also sets the cancel mark, so the run stops.
void tbPreview_ButtonClick(const QString& key) {
  try {
    if (key == QLatin1String("Next")) {
      SetPauseTag(QString());
      if (Preview* p = Current()) p->Clear();
    } else if (key == QLatin1String("Close")) {
      SetPauseTag(QString());
      SetCancelMark(QStringLiteral("X"));
    }
  } catch (...) {
  }
}

namespace {

// The main window's closing unloads the preview first, as inner windows go before their frame. The close
// control is refused while a preview is open (the main window's own rule), so only the program's own closes
// (File, Exit) get here with a preview open.
class MainCloseWatch : public QObject {
 public:
  using QObject::QObject;
  // Only closes the program sends itself (not spontaneous ones) close the preview; returning false
  // never blocks the close.
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (obj == gMainScrn && e->type() == QEvent::Close && !e->spontaneous()) ClosePreview();
    return false;
  }
};

}  // namespace

void InstallPreview() {
  // Remembers the main window already wired, so repeated calls add no second filter or connection;
  // a new main window is wired again.
  static QPointer<MainScrn> installed;
  if (!gMainScrn || installed == gMainScrn) return;
  installed = gMainScrn;
  // The watcher is a child of the main window and is deleted with it.
  gMainScrn->installEventFilter(new MainCloseWatch(gMainScrn));
  QObject::connect(gMainScrn->tbPreviewNext, &QAction::triggered, gMainScrn,
                   [] { tbPreview_ButtonClick(QStringLiteral("Next")); });
  QObject::connect(gMainScrn->tbPreviewClose, &QAction::triggered, gMainScrn,
                   [] { tbPreview_ButtonClick(QStringLiteral("Close")); });
}

}  // namespace kbl
