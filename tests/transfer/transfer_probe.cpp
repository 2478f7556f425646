// A second process for the bring-forward and repair tests: brings last year's file in as the year's
// file, or compacts the year's file, on a program folder, and can kill itself (SIGKILL) at the n-th
// step it reaches. Dialogs are printed as "DIALOG|title|text" and answered with their default.
//
//   transfer_probe proceed <dir> <last year's file> <n>   n = 0: run to the end and print "steps <count>"
//   transfer_probe compact <dir> <n>                      the same for the compaction of the year's file
#include <QCoreApplication>
#include <csignal>
#include <iostream>

#include "shell/dialogs.h"
#include "shell/kblw.h"
#include "store/repair.h"
#include "transfer/yearfile.h"

using namespace kbl;

namespace {
void Say(const QString& s) { std::cout << s.toStdString() << std::endl; }
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 4) return 2;
  const QString cmd = QString::fromLocal8Bit(argv[1]);
  SetProgramDir(QString::fromLocal8Bit(argv[2]));
  SetupFileNames();
  SetupTableNames();
  gDbFile = DbFileName();
  SetDialogBackend([](const DialogRequest& r) {
    QString text = r.text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    Say(QStringLiteral("DIALOG|") + r.title + QLatin1Char('|') + text);
    return DialogAnswer{r.defaultButton ? r.defaultButton : vbOK, {}};
  });
  SetEndProgramHook([](int) { std::_Exit(3); });

  long steps = 0;
  const long dieAt = QString::fromLocal8Bit(argv[argc - 1]).toLong();
  auto hook = [&](const QString& step) {
    if (++steps == dieAt) {
      Say(QStringLiteral("dying at ") + step);
      std::raise(SIGKILL);
    }
  };
  bool ok = false;
  if (cmd == QLatin1String("proceed") && argc >= 5) {
    gYearFileStepHook = hook;
    QString backup;
    ok = ReplaceYearFile(QString::fromLocal8Bit(argv[3]), &backup);
  } else if (cmd == QLatin1String("compact")) {
    gCompactStepHook = hook;
    ok = CompactDb(gDbFile);
  } else {
    return 2;
  }
  Say(QStringLiteral("steps ") + QString::number(steps));
  return ok ? 0 : 1;
}
