#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include "app/startup.h"
#include "shell/dialogs.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/qtdialogs.h"
#include "store/schema.h"

namespace {

const char kUsage[] =
    "Usage: KBL00W [--data DIR | --server CONNINFO] [--check]\n"
    "Computes and reports Canadian automobile taxable benefits.\n\n"
    "  --data DIR   keep the year's database in DIR (several workstations may share one folder)\n"
    "  --server CONNINFO  keep the year's data on a PostgreSQL server (a libpq connection string,\n"
    "               for example \"host=srv dbname=korbela\"); the setting Server does the same\n"
    "  --check      start without a window, print where every file is, and end\n"
    "  --help       show this text\n"
    "  --version    show the revision\n";

bool Has(const QStringList& args, const char* option) { return args.contains(QString::fromLatin1(option)); }

// No one answers in a check: every message is printed and takes its default answer (No where asked),
// and folder choices are cancelled, so a problem ends the check instead of waiting.
kbl::DialogAnswer Unattended(const kbl::DialogRequest& r) {
  if (r.kind == kbl::DialogKind::Beep) return {kbl::vbOK, {}};
  std::fprintf(stderr, "%s: %s\n", qPrintable(r.title), qPrintable(r.text));
  if (r.kind != kbl::DialogKind::Message) return {kbl::vbCancel, {}};
  if (r.defaultButton) return {r.defaultButton, {}};
  switch (r.buttons) {
    case kbl::vbYesNo:
    case kbl::vbYesNoCancel: return {kbl::vbNo, {}};
    case kbl::vbOKCancel:
    case kbl::vbRetryCancel: return {kbl::vbCancel, {}};
    case kbl::vbAbortRetryIgnore: return {kbl::vbAbort, {}};
    default: return {kbl::vbOK, {}};
  }
}

// The files the start-up found; 0 when the year's file and the rate file are there.
int PrintCheck() {
  const QString prov = kbl::ProvFileName();
  std::printf("Data folder: %s\n", qPrintable(kbl::DataFolder()));
  if (!kbl::gServerPlace.isEmpty()) {
    std::printf("Server: %s\n", qPrintable(kbl::gServerPlace));
  } else {
    std::printf("Year file: %s\n", qPrintable(kbl::gDbFile));
  }
  std::printf("Rate file: %s%s\n", qPrintable(prov), QFileInfo::exists(prov) ? "" : " (missing)");
  std::printf("Help file: %s\n", kbl::gHelpFile.isEmpty() ? "(none)" : qPrintable(kbl::gHelpFile));
  const bool data = kbl::gServerPlace.isEmpty() ? !kbl::gDbFile.isEmpty() && QFileInfo::exists(kbl::gDbFile)
                                                : kbl::gDatabase && kbl::gDatabase->IsOpen();
  return data && QFileInfo::exists(prov) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A check shows no window, so it runs where there is no display too (a server, an ssh session).
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--check") == 0 && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (Has(args, "--help") || Has(args, "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (Has(args, "--version")) {
    std::printf("Korbela %s\n", qPrintable(kbl::AppRevision()));
    return 0;
  }
  const bool check = Has(args, "--check");
  if (check)
    kbl::SetDialogBackend(Unattended);
  else
    kbl::InstallQtDialogs();
  kbl::SetupServer(args);
  kbl::Main();
  if (check) return PrintCheck();
  return app.exec();
}
