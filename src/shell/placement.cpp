#include "shell/placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "shell/errors.h"
#include "shell/identity.h"
#include "shell/settings.h"
#include "shell/values.h"

namespace kbl {

namespace {

QScreen* ScreenOf(const QWidget* w) {
  if (w && w->screen()) return w->screen();
  return QGuiApplication::primaryScreen();
}

double Dpi(const QWidget* w, bool across) {
  QScreen* s = ScreenOf(w);
  double dpi = s ? (across ? s->logicalDotsPerInchX() : s->logicalDotsPerInchY()) : 96.0;
  return dpi > 0 ? dpi : 96.0;
}

// A stored measure that is not a number gives the default (with a message): the window still opens.
double ReadTwips(const QString& key, double fallback) {
  // Stored as single-precision numbers.
  return static_cast<float>(GetSettingNumber(kAppTitle, QStringLiteral("Settings"), key, fallback));
}

QString TwipsText(double v) { return QString::number(static_cast<float>(v)); }

// The window that a name stands for: a top-level window, or the content of an inner (MDI) window.
bool IsNamedWindow(const QWidget* w) {
  return w->isWindow() || qobject_cast<QMdiSubWindow*>(w->parentWidget()) != nullptr;
}

// The widget whose state (visible, minimised) counts for a named window.
QWidget* Frame(QWidget* w) {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) return sub;
  return w;
}

}  // namespace

double TwipsPerPixelX(const QWidget* w) { return 1440.0 / Dpi(w, true); }
double TwipsPerPixelY(const QWidget* w) { return 1440.0 / Dpi(w, false); }

// The twips a window was last placed at. A pixel is 15 twips at 96 dots per inch, so 7000 twips become
// 467 pixels and would come back as 7005: a measure still on the pixel it was placed at is given back in
// the twips it was placed with, so that opening and closing a window never moves its stored place.
const char* const kPlacedTwips = "kblPlacedTwips";

Placement GetPlacement(const QWidget* w) {
  const double tx = TwipsPerPixelX(w), ty = TwipsPerPixelY(w);
  const QPoint pos = w->pos();
  const QSize size = w->size();
  Placement p{pos.x() * tx, pos.y() * ty, size.width() * tx, size.height() * ty};
  const QVariantList placed = w->property(kPlacedTwips).toList();
  if (placed.size() == 4) {
    auto keep = [](double* measure, int pixels, double twips, double perPixel) {
      if (qRound(twips / perPixel) == pixels) *measure = twips;
    };
    keep(&p.left, pos.x(), placed[0].toDouble(), tx);
    keep(&p.top, pos.y(), placed[1].toDouble(), ty);
    keep(&p.width, size.width(), placed[2].toDouble(), tx);
    keep(&p.height, size.height(), placed[3].toDouble(), ty);
  }
  return p;
}

void SetPlacement(QWidget* w, const Placement& p) {
  const double tx = TwipsPerPixelX(w), ty = TwipsPerPixelY(w);
  w->setProperty(kPlacedTwips, QVariantList{p.left, p.top, p.width, p.height});
  // A layout gives its window a minimum size only when first shown; a window grown then, after the window
  // manager framed it, keeps its inner corner where its frame should be and its caption goes above the place.
  if (QLayout* l = w->layout()) l->activate();
  w->move(qRound(p.left / tx), qRound(p.top / ty));
  w->resize(qMax(1, qRound(p.width / tx)), qMax(1, qRound(p.height / ty)));
}

void RestorePlacement(QWidget* w, const QString& prefix, const Placement& defaults) {
  Placement p;
  p.left = ReadTwips(prefix + QStringLiteral("Left"), defaults.left);
  p.top = ReadTwips(prefix + QStringLiteral("Top"), defaults.top);
  p.width = ReadTwips(prefix + QStringLiteral("Width"), defaults.width);
  p.height = ReadTwips(prefix + QStringLiteral("Height"), defaults.height);
  SetPlacement(w, p);
}

void SavePlacement(const QWidget* w, const QString& prefix) {
  if (w->isMinimized()) return;
  const Placement p = GetPlacement(w);
  const QString section = QStringLiteral("Settings");
  SaveSetting(kAppTitle, section, prefix + QStringLiteral("Left"), TwipsText(p.left));
  SaveSetting(kAppTitle, section, prefix + QStringLiteral("Top"), TwipsText(p.top));
  SaveSetting(kAppTitle, section, prefix + QStringLiteral("Width"), TwipsText(p.width));
  SaveSetting(kAppTitle, section, prefix + QStringLiteral("Height"), TwipsText(p.height));
}

void FixPosition(QWidget* w, std::optional<double> minHeight, std::optional<double> minWidth) {
  try {
    Placement p = GetPlacement(w);
    if (minHeight && p.height < *minHeight) p.height = *minHeight;
    if (minWidth && p.width < *minWidth) p.width = *minWidth;
    QScreen* s = ScreenOf(w);
    const QRect screen = s ? s->geometry() : QRect(0, 0, 800, 600);
    const double screenWidth = screen.width() * TwipsPerPixelX(w);
    const double screenHeight = screen.height() * TwipsPerPixelY(w);
    if (p.left + p.width < 100 || p.left > screenWidth - 100) p.left = 0;
    if (p.top + p.height < 100 || p.top > screenHeight - 100) p.top = 0;
    SetPlacement(w, p);
  } catch (...) {
    ReportError(QStringLiteral("Functions.FixPosition"));
  }
}

QWidget* FindLoaded(const QString& name) {
  for (QWidget* w : QApplication::allWidgets())
    if (IsLoadedWindow(w, name)) return w;
  return nullptr;
}

bool IsLoadedWindow(QWidget* w, const QString& name) {
  if (w->objectName().compare(name, Qt::CaseInsensitive) != 0 || !IsNamedWindow(w)) return false;
  QWidget* frame = Frame(w);
  // Hidden but not closed: a window that keeps its place while it has nothing to show.
  return frame->isVisible() || w->testAttribute(Qt::WA_DeleteOnClose) || frame->testAttribute(Qt::WA_DeleteOnClose);
}

bool IsLoaded(const QString& name) {
  try {
    return FindLoaded(name) != nullptr;
  } catch (...) {
    ReportError(QStringLiteral("Functions.IsLoaded"));
    return false;
  }
}

bool SetFocusTo(const QString& name) {
  try {
    QWidget* w = FindLoaded(name);
    if (!w) return false;
    QWidget* frame = Frame(w);
    if (frame->isMinimized()) frame->showNormal();
    frame->show();
    w->show();
    frame->raise();
    frame->activateWindow();
    w->setFocus();
    return true;
  } catch (...) {
    ReportError(QStringLiteral("Functions.SetFocusTo"));
    return false;
  }
}

}  // namespace kbl
