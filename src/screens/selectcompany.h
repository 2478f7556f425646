#pragma once
// The company pick list: makes another company current.
#include <QDialog>

class QListWidget;
class QPushButton;

namespace kbl {

class SelectCompany : public QDialog {
  Q_OBJECT
 public:
  explicit SelectCompany(QWidget* parent = nullptr);
  // Asks the vehicle, employee and company prompts and fills the list. False when a prompt was
  // cancelled: the pick list then closes without offering a choice.
  bool Form_Load();
  // Makes the selected company current; nothing when no entry is selected.
  void SelectNow();

  QListWidget* lstCompany;
  QPushButton* cmdSelect;
  QPushButton* cmdCancel;

 private:
  void cmdSelect_Click();
};

// The main window's company Select: the pick list, modal.
void mnuCompanySelect_Click();

}  // namespace kbl
