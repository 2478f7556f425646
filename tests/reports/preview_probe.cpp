// A program that previews a report and, while its first page waits, closes the main window by File, Exit.
// Arguments: the program folder and the settings folder. It prints "waiting" when the page waits and
// "report went on" if the report ever returned from the page end.
#include <QApplication>
#include <QAction>
#include <cstdio>

#include "reports/preview.h"
#include "reports/printobj.h"
#include "shell/dialogs.h"
#include "shell/kblw.h"
#include "shell/mainscrn.h"
#include "shell/settings.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 3) return 2;
  kbl::SetProgramDir(QString::fromLocal8Bit(argv[1]));
  kbl::SetSettingsFolder(QString::fromLocal8Bit(argv[2]));
  kbl::SetupFileNames();
  kbl::SetDialogBackend([](const kbl::DialogRequest& r) {
    std::printf("dialog %s|%s\n", qPrintable(r.title), qPrintable(r.text));
    std::fflush(stdout);
    return kbl::DialogAnswer{kbl::vbOK, {}};
  });
  kbl::ShowMainScrn();
  kbl::InstallPreview();
  kbl::gPreview = true;
  kbl::ChoosePrintTarget();
  kbl::SetPageWaitHook([] {
    std::printf("waiting\n");
    std::fflush(stdout);
    QMetaObject::invokeMethod(qApp, [] { kbl::gMainScrn->mnuFileExit->trigger(); }, Qt::QueuedConnection);
  });
  kbl::SetupPrintObj(kbl::vbPRPSLetter, kbl::vbPRORPortrait);
  kbl::PrintText(1, 1, "Page 1");
  kbl::PrinterNewPage();
  std::printf("report went on\n");
  std::fflush(stdout);
  return 3;
}
