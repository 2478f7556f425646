#pragma once
#include <QMainWindow>

namespace kbl {

class MainScrn : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainScrn(QWidget* parent = nullptr);
};

extern MainScrn* gMainScrn;
// Creates and shows the main window (start-up step 3).
void ShowMainScrn();

}  // namespace kbl
