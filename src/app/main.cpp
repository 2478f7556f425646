#include <QApplication>

#include "app/startup.h"
#include "shell/qtdialogs.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kbl::InstallQtDialogs();
  kbl::Main();
  return app.exec();
}
