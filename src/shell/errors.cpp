/*
 * Keeps one current error, a number and a description, and shows it in one of two styles chosen by
 * the VOSTest ErrorMsg setting: OK or Cancel normally, Abort, Retry or Ignore in the test mode.
 * ReportError turns the exception being handled into the current error before showing it. RunStep
 * wraps a repeatable step in a loop driven by the user's answer. Both rethrow ProgramEnded, so a
 * test's end is never reported as an error.
 */
#include "shell/errors.h"

#include <QFile>
#include <csignal>

#include "shell/dialogs.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/settings.h"

namespace kbl {

ErrInfo& Err() {
  static ErrInfo e;
  return e;
}
void ErrClear() { Err() = ErrInfo(); }
void ErrSet(long number, const QString& description) { Err() = ErrInfo{number, description}; }

namespace {
// The debugger break of the test mode: a trap when a debugger listens, nothing otherwise.
void DebugBreak() {
#ifdef __linux__
  // A debugger shows as a tracer; without one the run simply goes on.
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    const QByteArray all = status.readAll();
    int at = all.indexOf("TracerPid:");
    // The value after the 10-character "TracerPid:" label is the tracing process's id; 0 means no
    // debugger is attached.
    if (at >= 0 && all.mid(at + 10, 20).trimmed().split('\n').value(0).trimmed() != "0") std::raise(SIGTRAP);
  }
#endif
}
}  // namespace

namespace {
unsigned long gErrorsShown = 0;
}  // namespace

unsigned long ErrorsShown() { return gErrorsShown; }

int ShowError(const QString& name, const QString& message) {
  ++gErrorsShown;
  const ErrInfo e = Err();
  const QString mode = GetSetting(gIniFile, QStringLiteral("VOSTest"), QStringLiteral("ErrorMsg"), QString());
  QString text;
  if (mode.compare(QLatin1String("Y"), Qt::CaseInsensitive) != 0) {
    text = e.description;
    // The number is shown only when above zero, so an error set with number 0 shows its
    // description alone.
    if (e.number > 0) text += QStringLiteral(" (") + QString::number(e.number) + ')';
    text += QStringLiteral("\n\n");
    if (!message.isEmpty()) text += message + QStringLiteral("\n\n");
    text += QStringLiteral("Select OK to continue, Cancel to exit ") + kAppTitle + '.';
    int answer = MsgBox(text, vbOKCancel, vbExclamation, name);
    // Cancel ends the program at once; OK returns 0, which RunStep treats as leaving the step.
    if (answer == vbCancel) EndProgram(0);
    return 0;
  }
  text = e.description + QStringLiteral(" (") + QString::number(e.number) + QStringLiteral(")\n\n");
  if (!message.isEmpty()) text += message + QStringLiteral("\n\n");
  text += QStringLiteral("Abort - Continue or End\nRetry - Resume\nIgnore - Resume next\n");
  int answer = MsgBox(text, vbAbortRetryIgnore, vbNoIcon, name);
  if (answer == vbAbort) {
    if (!Confirm(QStringLiteral("Yes = Continue in local error handler\nNo = End"))) EndProgram(0);
    return 0;
  }
  // Retry and Ignore both reach here: a listening debugger stops, then 4 or 5 tells the caller to
  // repeat or skip.
  DebugBreak();
  return answer == vbRetry ? vbRetry : vbIgnore;
}

int ReportError(const QString& name, const QString& message) {
  try {
    // Rethrows the exception being handled so it can be sorted by type; DbError must be caught
    // before std::exception, which it derives from. Called outside a catch block, this ends the
    // program through std::terminate.
    throw;
  } catch (const ProgramEnded&) {
    throw;
  } catch (const DbError& e) {
    ErrSet(e.number, e.description);
  } catch (const std::bad_alloc&) {
    ErrSet(7, QStringLiteral("Out of memory"));
  } catch (const std::exception& e) {
    ErrSet(5, QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ErrSet(5, QStringLiteral("Invalid procedure call or argument"));
  }
  int r = ShowError(name, message);
  return r;
}

StepResult RunStep(const QString& name, const std::function<void()>& step, const ExpectedErrors& expected) {
  for (;;) {
    try {
      step();
      return StepResult::Done;
    } catch (const ProgramEnded&) {
      throw;
    } catch (const DbError& e) {
      if (expected) {
        // A result from the expected-error handler settles the step without any message; nullopt
        // falls through to the report.
        if (auto r = expected(e)) return *r;
      }
      ErrSet(e.number, e.description);
    } catch (...) {
      try {
        throw;
      } catch (const std::exception& e) {
        ErrSet(5, QString::fromLocal8Bit(e.what()));
      } catch (...) {
        ErrSet(5, QStringLiteral("Invalid procedure call or argument"));
      }
    }
    int answer = ShowError(name);
    // Retry runs the same step again from its start, so a step that fails the same way asks again
    // each time.
    if (answer == vbRetry) continue;
    if (answer == vbIgnore) return StepResult::Skipped;
    return StepResult::Leave;
  }
}

}  // namespace kbl
