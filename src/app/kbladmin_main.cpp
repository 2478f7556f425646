// kbladmin: moving a year's data between a year's file and a PostgreSQL server, from the command line.
#include <QCoreApplication>
#include <cstdio>

#include "app/admincopy.h"
#include "shell/kblw.h"

namespace {
// Standard error carries the copy's progress and problems alone.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "kbladmin: %s\n", qPrintable(text));
}
}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(QtMessages);
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  kbl::AdminOptions options;
  const QString wrong = kbl::ParseAdminArgs(args, &options);
  if (!wrong.isEmpty()) {
    std::fprintf(stderr, "kbladmin: %s\nRun kbladmin --help for the options.\n", qPrintable(wrong));
    return kbl::kAdminUsage;
  }
  if (options.help) {
    std::fputs(qPrintable(kbl::AdminUsage()), stdout);
    return kbl::kAdminDone;
  }
  if (options.version) {
    std::printf("kbladmin (Korbela) %s\n", qPrintable(kbl::AppRevision()));
    return kbl::kAdminDone;
  }
  return kbl::RunAdminCopy(options);
}
