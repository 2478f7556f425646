#include <QApplication>

#include "shell/qtdialogs.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kbl::InstallQtDialogs();
  kbl::Main();
  return app.exec();
}
