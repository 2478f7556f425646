// A second workstation for the multi-user tests: runs one store operation on a program folder in its
// own process. Dialogs are printed as "DIALOG|title|text" and answered with their default; the
// program's end prints "ENDED" and exits with 3.
//
//   store_probe hold <dir>                 opens the year's file as at start-up, prints "ready", waits for stdin to close
//   store_probe hold-exclusive <dir>       opens the file exclusively, prints "ready", waits
//   store_probe set-city <dir> <no> <city> changes a company's city and exits
//   store_probe rebuild-die <dir> <step>   upgrades the tables and dies (SIGKILL) when the rebuild reaches <step>
//   store_probe open-as-nobody <dir>       drops to user "nobody" and runs the start-up opening
//   store_probe save-loop <dir> <no>       saves a company's city again and again ("saving" after the first
//                                          save) until stdin closes, then prints "saved <count>"
//   store_probe upgrade <dir> [<step>]     runs the start-up opening; prints "waiting" when it waits for
//                                          another workstation's rebuild, and with <step> prints
//                                          "paused at <step>" there and waits for a line on stdin; "opened" at the end
//   store_probe bring-forward-hold <dir>   starts up with only last year's file: the bring-forward changes
//                                          a company, prints "midway" and waits for stdin to close
//   store_probe open <dir> shared|exclusive opens the year, prints "opened" and exits
//   store_probe add-to-payperiods <dir> <no> <times>
//                                          prints "ready", then adds 1 to a company's PayPeriods <times>
//                                          times (each an Edit and Update, again after a 3197), then
//                                          prints "added <times> refused <count of 3197>"
//
// With "--server CONNINFO" first, the year is the schema kbl2000 of that server instead of the
// folder's file (the folder still holds the settings), as with the program's own --server.
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTextStream>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "shell/dialogs.h"
#include "shell/kblw.h"
#include "store/engine.h"
#include "store/schema.h"

using namespace kbl;

namespace {
void Say(const QString& s) {
  std::cout << s.toStdString() << std::endl;
}
void WaitForStdinToClose() {
  std::string line;
  while (std::getline(std::cin, line)) {
  }
}

// The year's data where the program keeps it: the server given with --server, else the file.
DatabasePtr OpenYear(bool exclusive) { return OpenYearData(exclusive); }

// The start-up opening (on the server when one was given).
void StartUp() { OpenDatabase(); }
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool onServer = argc >= 3 && std::string(argv[1]) == "--server";
  const QString server = onServer ? QString::fromLocal8Bit(argv[2]) : QString();
  if (onServer) {
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) return 2;
  const QString cmd = QString::fromLocal8Bit(argv[1]);
  SetProgramDir(QString::fromLocal8Bit(argv[2]));
  SetupFileNames();
  SetupTableNames();
  if (onServer) SetServer(server);
  SetDialogBackend([](const DialogRequest& r) {
    QString text = r.text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    Say(QStringLiteral("DIALOG|") + r.title + QLatin1Char('|') + text);
    return DialogAnswer{r.defaultButton ? r.defaultButton : vbOK, {}};
  });
  SetEndProgramHook([](int) {
    Say(QStringLiteral("ENDED"));
    std::_Exit(3);
  });
  try {
    if (cmd == QLatin1String("hold")) {
      StartUp();
      Say(QStringLiteral("ready"));
      WaitForStdinToClose();
      CloseDatabase();
    } else if (cmd == QLatin1String("hold-exclusive")) {
      DatabasePtr db = OpenYear(true);
      Say(QStringLiteral("ready"));
      WaitForStdinToClose();
      db->Close();
    } else if (cmd == QLatin1String("open") && argc >= 4) {
      DatabasePtr db = OpenYear(QString::fromLocal8Bit(argv[3]) == QLatin1String("exclusive"));
      Say(QStringLiteral("opened"));
      db->Close();
    } else if (cmd == QLatin1String("add-to-payperiods") && argc >= 5) {
      DatabasePtr db = OpenYear(false);
      RecordsetPtr rs = db->OpenRecordset(QStringLiteral("SELECT * FROM Company WHERE CompanyNumber=") +
                                              QString::fromLocal8Bit(argv[3]),
                                          dbOpenDynaset, dbSeeChanges);
      const long times = QString::fromLocal8Bit(argv[4]).toLong();
      Say(QStringLiteral("ready"));
      long refused = 0;
      for (long done = 0; done < times;) {
        rs->MoveFirst();
        rs->Edit();
        rs->SetValue(QStringLiteral("PayPeriods"), rs->Value(QStringLiteral("PayPeriods")).toInt() + 1);
        try {
          rs->Update();
          ++done;
        } catch (const DbError& e) {
          if (e.number != 3197) throw;
          ++refused;
        }
      }
      db->Close();
      Say(QStringLiteral("added %1 refused %2").arg(times).arg(refused));
    } else if (cmd == QLatin1String("set-city") && argc >= 5) {
      DatabasePtr db = OpenYear(false);
      RecordsetPtr rs = db->OpenRecordset(QStringLiteral("SELECT * FROM Company WHERE CompanyNumber=") +
                                              QString::fromLocal8Bit(argv[3]),
                                          dbOpenDynaset, dbSeeChanges);
      rs->Edit();
      rs->SetValue(QStringLiteral("City"), QString::fromLocal8Bit(argv[4]));
      rs->Update();
      db->Close();
      Say(QStringLiteral("done"));
    } else if (cmd == QLatin1String("rebuild-die") && argc >= 4) {
      const QString at = QString::fromLocal8Bit(argv[3]);
      gTblSetupStepHook = [at](const QString& step) {
        if (step == at) {
          Say(QStringLiteral("dying at ") + step);
          std::raise(SIGKILL);
        }
      };
      gDatabase = OpenYear(false);
      TblSetupAll();
      Say(QStringLiteral("survived"));
    } else if (cmd == QLatin1String("open-as-nobody")) {
      const passwd* nobody = getpwnam("nobody");
      if (geteuid() == 0 && nobody && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) return 4;
      OpenDatabase();
      Say(gDatabase ? QStringLiteral("opened") : QStringLiteral("not opened"));
    } else if (cmd == QLatin1String("save-loop") && argc >= 4) {
      std::atomic<bool> stop{false};
      std::thread watch([&stop] {
        WaitForStdinToClose();
        stop = true;
      });
      DatabasePtr db = OpenYear(false);
      RecordsetPtr rs = db->OpenRecordset(QStringLiteral("SELECT * FROM Company WHERE CompanyNumber=") +
                                              QString::fromLocal8Bit(argv[3]),
                                          dbOpenDynaset, dbSeeChanges);
      long saves = 0;
      try {
        while (!stop) {
          rs->Edit();
          rs->SetValue(QStringLiteral("City"), QStringLiteral("City ") + QString::number(saves));
          rs->Update();
          if (++saves == 1) Say(QStringLiteral("saving"));
        }
      } catch (...) {
        watch.join();
        throw;
      }
      watch.join();
      db->Close();
      Say(QStringLiteral("saved ") + QString::number(saves));
    } else if (cmd == QLatin1String("upgrade")) {
      const QString pauseAt = argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString();
      gTblSetupStepHook = [pauseAt](const QString& step) {
        if (step == QLatin1String("wait")) Say(QStringLiteral("waiting"));
        if (step == pauseAt) {
          Say(QStringLiteral("paused at ") + step);
          std::string line;
          std::getline(std::cin, line);
        }
      };
      StartUp();
      Say(gDatabase ? QStringLiteral("opened") : QStringLiteral("not opened"));
    } else if (cmd == QLatin1String("bring-forward-hold")) {
      BringForwardStep() = [](const QString& copy) {
        DatabasePtr db = kbl::OpenDatabase(copy, true);
        db->BeginTrans();
        RecordsetPtr rs = db->OpenRecordset(QStringLiteral("Company"), dbOpenDynaset);
        rs->MoveFirst();
        rs->Edit();
        rs->SetValue(QStringLiteral("City"), QStringLiteral("Midway"));
        rs->Update();
        Say(QStringLiteral("midway"));
        WaitForStdinToClose();
        db->CommitTrans();
        db->Close();
      };
      OpenDatabase();
      Say(gDatabase ? QStringLiteral("opened") : QStringLiteral("not opened"));
    } else {
      return 2;
    }
  } catch (const DbError& e) {
    Say(QStringLiteral("ERROR|") + QString::number(e.number) + QLatin1Char('|') + e.description);
    return 1;
  }
  return 0;
}
