#pragma once
// The employee pick list: makes another employee of the current company current.
#include <QDialog>

class QListWidget;
class QPushButton;

namespace kbl {

class SelectEmployee : public QDialog {
  Q_OBJECT
 public:
  explicit SelectEmployee(QWidget* parent = nullptr);
  // Asks the vehicle and employee prompts and fills the list; false when a prompt was cancelled.
  bool Form_Load();

  QListWidget* lstEmployee;
  QPushButton* cmdSelect;
  QPushButton* cmdCancel;

 private:
  void cmdSelect_Click();
};

// The main window's employee Select and the employee label's click: the pick list, modal.
void mnuEmployeeSelect_Click();

}  // namespace kbl
