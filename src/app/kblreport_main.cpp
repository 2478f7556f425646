// kblreport: Korbela's reports from the command line, without a display.
#include <QApplication>
#include <cstdio>

#include "app/batch.h"
#include "shell/kblw.h"

namespace {
// Standard error carries the run's progress and problems: Qt's notes about the missing screen are dropped.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "kblreport: %s\n", qPrintable(text));
}
}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  kbl::BatchOptions options;
  const QString wrong = kbl::ParseBatchArgs(args, &options);
  if (!wrong.isEmpty()) {
    std::fprintf(stderr, "kblreport: %s\nRun kblreport --help for the options.\n", qPrintable(wrong));
    return kbl::kBatchUsage;
  }
  if (options.help) {
    std::fputs(qPrintable(kbl::BatchUsage()), stdout);
    return kbl::kBatchDone;
  }
  // The pages are drawn without a screen: no display is needed, wherever this runs (cron, ssh, a server).
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QtMessages);
  QApplication app(argc, argv);
  if (options.version) {
    std::printf("kblreport (Korbela) %s\n", qPrintable(kbl::AppRevision()));
    return kbl::kBatchDone;
  }
  return kbl::RunBatch(options);
}
