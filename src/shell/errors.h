#pragma once
// The error reporter and the current error it reports.
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace kbl {

// An engine or program error with its number, thrown by the engine layer and the helpers.
struct DbError : std::runtime_error {
  long number;
  QString description;
  DbError(long n, const QString& d) : std::runtime_error(d.toStdString()), number(n), description(d) {}
};

// The current error, as the reporter sees it. Number 0 means none.
struct ErrInfo {
  long number = 0;
  QString description;
};
ErrInfo& Err();
void ErrClear();
void ErrSet(long number, const QString& description);

// Reports the current error under a procedure's qualified name. Returns 0 after OK (or a confirmed
// Abort), 4 to retry the failing step, 5 to skip it; may end the program.
int ShowError(const QString& name = QString(), const QString& message = QString());
// How many errors have been shown so far: a caller that may skip repeating a step can tell whether
// the step showed any.
unsigned long ErrorsShown();

// In a catch block: makes the exception being handled the current error and reports it.
// A ProgramEnded passes straight through.
int ReportError(const QString& name, const QString& message = QString());

// Runs fn; an error is reported under name and the default result returned.
template <class T, class F>
T Guarded(const QString& name, T fallback, F&& fn) {
  try {
    return fn();
  } catch (...) {
    ReportError(name);
    return fallback;
  }
}
template <class F>
bool GuardedVoid(const QString& name, F&& fn) {
  try {
    fn();
    return true;
  } catch (...) {
    ReportError(name);
    return false;
  }
}

// For procedures that repeat a step over many records.
enum class StepResult { Done, Skipped, Leave };
// What a procedure's local handler does with an error its own rules expect; nullopt means "report it".
using ExpectedErrors = std::function<std::optional<StepResult>(const DbError&)>;
// Runs step: errors that `expected` handles go its way; others are reported under name, and the
// answer 4 repeats the step, 5 skips it, anything else leaves.
StepResult RunStep(const QString& name, const std::function<void()>& step, const ExpectedErrors& expected = {});

}  // namespace kbl
