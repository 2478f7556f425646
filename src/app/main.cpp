#include <QApplication>

#include "reports/preview.h"
#include "screens/screens.h"
#include "shell/qtdialogs.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kbl::InstallQtDialogs();
  kbl::Main();
  // The edit windows and pick lists join the main window's menus.
  kbl::InstallScreens();
  // The preview toolbar's Next and Close.
  kbl::InstallPreview();
  return app.exec();
}
