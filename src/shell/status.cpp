/*
 * Provides one shared, modeless progress box and the helpers that drive it. StatusForm creates the
 * box on first use. StatusBox sets its frame, message, Cancel button and gauge, centres it on the
 * primary screen and paints it at once. The Cancel button sets a mark that long operations read
 * through StatusCancelMark. The close control and Esc are refused, so only StatusBox(false) hides
 * the box.
 */
#include "shell/status.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/values.h"

namespace kbl {

StatusGaugeBar::StatusGaugeBar(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(18);
}

void StatusGaugeBar::SetValue(int percent) {
  // Out-of-range values are clamped here, so paintEvent never fills past the frame.
  value_ = std::clamp(percent, 0, 100);
  update();
}

QSize StatusGaugeBar::sizeHint() const { return {300, 20}; }

void StatusGaugeBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect().adjusted(0, 0, -1, -1);
  p.fillRect(r, Qt::white);
  // The fill is proportional and truncated. At the hinted 300-pixel width, r is 299 wide, so 50%
  // fills 299*50/100 = 149 pixels.
  const int filled = r.width() * value_ / 100;
  if (filled > 0) p.fillRect(QRect(r.left(), r.top(), filled, r.height()), QColor(0, 0, 128));
  p.setPen(Qt::black);
  p.drawRect(r);
}

Status::Status(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Status"));
  setModal(false);
  setCursor(Qt::WaitCursor);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // the box grows with its message
  lblMessage = new QLabel(this);
  QFont f(QStringLiteral("Arial"));
  f.setPointSizeF(9.75);
  lblMessage->setFont(f);
  lblMessage->setWordWrap(true);
  lblMessage->setMinimumWidth(300);
  lblMessage->setMaximumWidth(520);
  layout->addWidget(lblMessage);
  gauge = new StatusGaugeBar(this);
  layout->addWidget(gauge);
  auto* row = new QHBoxLayout;
  row->addStretch();
  cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cmdCancel->setCursor(Qt::ArrowCursor);
  cmdCancel->setAutoDefault(false);
  row->addWidget(cmdCancel);
  row->addStretch();
  layout->addLayout(row);
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void Status::cmdCancel_Click() {
  try {
    // This only sets the mark; an operation stops only if it polls StatusCancelMark.
    cancelTag = QStringLiteral("X");
  } catch (...) {
    ReportError(QStringLiteral("Status."));
  }
}

void Status::closeEvent(QCloseEvent* e) { e->ignore(); }

void Status::reject() {}

Status* StatusForm() {
  // QPointer turns null if the box is deleted, so the next call builds a fresh box instead of
  // using a dangling pointer.
  static QPointer<Status> box;
  if (!box) box = new Status();
  return box;
}

void StatusBox(bool show, const QString& message, bool showCancel, const QString& caption, bool showGauge) {
  try {
    Status* box = StatusForm();
    if (!show) {
      box->hide();
      // Clearing on hide keeps a Cancel press from carrying over into the next operation.
      box->cancelTag.clear();
      return;
    }
    // No caption: a plain bordered box without a title bar.
    Qt::WindowFlags flags = Qt::Tool;
    if (caption.isEmpty())
      flags |= Qt::FramelessWindowHint;
    else
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    // Setting window flags hides and re-creates the native window, so this happens only when the
    // flags differ.
    if (box->windowFlags() != flags) box->setWindowFlags(flags);
    box->setWindowTitle(caption);
    box->setStyleSheet(caption.isEmpty() ? QStringLiteral("QDialog#Status { border: 1px solid black; }") : QString());
    box->cmdCancel->setVisible(showCancel);
    box->gauge->setVisible(showGauge);
    box->lblMessage->setText(message);
    box->adjustSize();
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      const QRect area = s->geometry();
      box->move(area.center() - QPoint(box->width() / 2, box->height() / 2));
    }
    box->show();
    // Paints immediately, so the box appears even while the caller keeps the event loop busy.
    box->repaint();
  } catch (...) {
    ReportError(QStringLiteral("Status."));
  }
}

void StatusGauge(const QVariant& value) {
  try {
    int percent = 0;
    // A missing or non-numeric value gives 0. For example, 150 clamps to 100 and 42.9 truncates to
    // 42.
    if (auto n = ReadNumber(value)) percent = static_cast<int>(std::clamp(n->ToDouble(), 0.0, 100.0));
    Status* box = StatusForm();
    box->gauge->SetValue(percent);
    box->repaint();
  } catch (...) {
  }
}

QString StatusCancelMark() { return StatusForm()->cancelTag; }
void SetStatusCancelMark(const QString& mark) { StatusForm()->cancelTag = mark; }

}  // namespace kbl
