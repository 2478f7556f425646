#pragma once
// The About box: the program's name, what it does, and its build number and date.
#include <QDialog>

class QLabel;
class QPushButton;

namespace kbl {

class About : public QDialog {
  Q_OBJECT
 public:
  explicit About(QWidget* parent = nullptr);

  QLabel* lblTitle;
  QLabel* lblDescription;
  QLabel* lblVersion;
  QLabel* lblDataFolder;  // where the year's file is kept
  QPushButton* cmdOK;
};

// Shows the About box, modal over the main window.
void ShowAbout(QWidget* parent);

}  // namespace kbl
