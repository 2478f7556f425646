#pragma once
// The Status box: the progress box of long operations, with a message line, a gauge and a Cancel button.
#include <QDialog>
#include <QString>
#include <QVariant>

class QLabel;
class QPushButton;

namespace kbl {

// The gauge: a bar filled in dark blue up to its value (a percentage).
class StatusGaugeBar : public QWidget {
  Q_OBJECT
 public:
  explicit StatusGaugeBar(QWidget* parent = nullptr);
  void SetValue(int percent);
  int Value() const { return value_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int value_ = 0;
};

class Status : public QDialog {
  Q_OBJECT
 public:
  explicit Status(QWidget* parent = nullptr);

  QLabel* lblMessage;
  StatusGaugeBar* gauge;
  QPushButton* cmdCancel;
  // The cancel mark: "X" once the user has pressed Cancel, empty otherwise.
  QString cancelTag;

  void cmdCancel_Click();

 protected:
  void closeEvent(QCloseEvent* e) override;  // the close control is refused
  void reject() override;                    // so is Esc
};

// The one Status box (created on first use).
Status* StatusForm();

// Shows or hides the Status box; hiding clears the cancel mark.
void StatusBox(bool show, const QString& message = QString(), bool showCancel = false,
               const QString& caption = QString(), bool showGauge = false);
// Sets the gauge to a percentage; a missing or non-numeric value counts as 0. Never reports an error.
void StatusGauge(const QVariant& value = QVariant());
// The cancel mark, read and cleared by the operations that poll it.
QString StatusCancelMark();
void SetStatusCancelMark(const QString& mark);

}  // namespace kbl
