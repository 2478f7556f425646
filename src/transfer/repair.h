#pragma once
// The repair window: takes the year's file out of shared use, removes records without a key, repairs
// and compacts the file, checks the structure, replaces null values and opens the file again.
#include <QDialog>
#include <QString>

#include "store/engine.h"

class QLabel;
class QPushButton;

namespace kbl {

class Repair : public QDialog {
  Q_OBJECT
 public:
  explicit Repair(QWidget* parent = nullptr);

  QLabel* lblIntro;
  QLabel* lblProgress;  // the finished stages, one a line
  QPushButton* cmdStart;
  QPushButton* cmdClose;

  // The window's file (gDbFile taken at Start, cleared when the repair stops early) and its own
  // exclusive connection to it.
  QString dbFile;
  DatabasePtr dbExclusive;

  bool OpenDbExclusive(const QString& file);
  bool DeleteBadRecords();
  void DoRepairs();

  void cmdStart_Click();
  void cmdClose_Click();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;  // Esc closes as the Close button does

 private:
  void Append(const QString& stage);
  void RestorePointer();
  bool busyPointer_ = false;
  bool unloaded_ = false;
};

// Opens the window, or brings it to the front when it is open.
void ShowRepair();

}  // namespace kbl
