// Takes this desktop's single-copy lock like the program does, then waits for a line on its input.
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "shell/dialogs.h"
#include "shell/singlecopy.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  kbl::SetDialogBackend([](const kbl::DialogRequest& r) {
    std::printf("%s|%s|%d\n", qPrintable(r.title), qPrintable(r.text), r.icon);
    std::fflush(stdout);
    return kbl::DialogAnswer{kbl::vbOK, {}};
  });
  kbl::AcquireSingleInstance();
  std::printf("running\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  return 0;
}
