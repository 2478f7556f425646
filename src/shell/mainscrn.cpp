#include "shell/mainscrn.h"

#include "shell/identity.h"

namespace kbl {

MainScrn* gMainScrn = nullptr;

MainScrn::MainScrn(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(kAppTitle);
  resize(420, 267);
}

void ShowMainScrn() {
  if (!gMainScrn) gMainScrn = new MainScrn();
  gMainScrn->show();
}

}  // namespace kbl
