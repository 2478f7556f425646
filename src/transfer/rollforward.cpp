/*
 * Shifts last year's figures by one year inside a year's database: each planning field becomes the
 * matching current field, or 0 when the user declines, and the planning fields are then cleared.
 * RollForward picks the route. When there is server connection info it opens the year's data and
 * passes it to BringForwardIn; otherwise it sets gDbFile and passes that path to BringForward.
 * Both routes ask AskPlanningForward once before Shift runs, so one answer covers every table.
 * Shift goes through Company, Employee and Vehicle in that order inside one transaction.
 */
#include "transfer/rollforward.h"

#include "calc/taxrules.h"
#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "store/schema.h"

namespace kbl {

namespace {
const QString kCrLf = QStringLiteral("\r\n");
}  // namespace

void InstallBringForward() {
  BringForwardStep() = [](const QString& copy) { BringForward(copy); };
  BringForwardInStep() = [](const DatabasePtr& copy) { BringForwardIn(copy); };
}

void RollForward() {
  // An empty ServerConnInfo means the local file; otherwise the server's year data is opened
  // exclusively and shifted in place.
  if (!ServerConnInfo().isEmpty()) {
    // The year's data on the server, held exclusively while it is shifted.
    DatabasePtr db;
    try {
      db = OpenYearData(true);
    } catch (...) {
      ReportError(QStringLiteral("KblW.RollForward"));
      return;
    }
    // The result is dropped here, because Shift has already reported any error itself.
    BringForwardIn(db);
    db->Close();
    return;
  }
  // gDbFile is set before the shift, so it names the year's file even when BringForward fails.
  gDbFile = DbFileName();
  BringForward(gDbFile);
}

namespace {

// Whether last year's planning figures become this year's current ones.
bool AskPlanningForward() {
  const QString y0 = QString::number(kPrevYear), y1 = QString::number(kCurYear);
  const bool yes = Confirm(
      QStringLiteral("The permanent information (companies, employees and vehicles) entered ") + QStringLiteral("in the ") +
          y0 + QStringLiteral(" Korbela program has been brought forward ") + QStringLiteral("into the ") + y1 +
          QStringLiteral(" Korbela database.") + kCrLf + kCrLf +
          QStringLiteral("If you entered planning information for the year ") + y1 +
          QStringLiteral(" (kilometers, reimbursements, pay periods ") + QStringLiteral("to date, etc.) in the ") + y0 +
          QStringLiteral(" program, you have the option to ") +
          QStringLiteral("bring it forward so that last year's PLANNING information becomes this year's CURRENT "
                         "information.  ") +
          QStringLiteral("Select Yes to bring this information forward, or No to set current year ") +
          QStringLiteral("values to zero.") + kCrLf + kCrLf,
      QStringLiteral("Bring Planning Information Forward?"));
  return yes;
}

bool Shift(const DatabasePtr& db, bool yes);

}  // namespace

bool BringForward(const QString& path) {
  // The question is asked before the file is opened, so a file that then fails to open has cost
  // the user an answer but has nothing written to it.
  const bool yes = AskPlanningForward();
  DatabasePtr db;
  try {
    db = kbl::OpenDatabase(path, true, false);
  } catch (...) {
    ReportError(QStringLiteral("KblW.RollForward"));
    return false;
  }
  const bool done = Shift(db, yes);
  // Shift never closes the database, so it is closed here only if it is still open.
  if (db->IsOpen()) db->Close();
  return done;
}

bool BringForwardIn(const DatabasePtr& db) { return Shift(db, AskPlanningForward()); }

namespace {

bool Shift(const DatabasePtr& db, bool yes) {

  // One transaction keeps the pass quick; whatever was passed is kept, also after an error.
  auto finish = [&] {
    // Commits every open transaction level, so a failure partway through keeps the rows already
    // updated instead of rolling them back. A commit that throws is swallowed, so the error that
    // gets reported stays the first one.
    if (!db || !db->IsOpen()) return;
    try {
      while (db->InTransaction()) db->CommitTrans();
    } catch (...) {
    }
    db->Idle(1);
  };
  try {
    db->BeginTrans();
    auto shift = [&](const QString& table, const std::function<void(Recordset&)>& set) {
      RecordsetPtr rs = db->OpenRecordset(table, dbOpenDynaset);
      // MoveFirst is skipped for an empty table, which then relies on EOF_ to end the loop at
      // once.
      if (rs->RecordCount() > 0) rs->MoveFirst();
      while (!rs->EOF_()) {
        // Each row is edited, set and updated before the move to the next. A throw from set leaves
        // the row in Edit and goes to the outer catch, where finish still commits the earlier
        // rows.
        rs->Edit();
        set(*rs);
        rs->Update();
        rs->MoveNext();
      }
      rs->Close();
    };
    auto v = [](Recordset& rs, const char* name) { return rs.Value(QString::fromLatin1(name)); };
    auto put = [](Recordset& rs, const char* name, const QVariant& x) { rs.SetValue(QString::fromLatin1(name), x); };

    shift(QStringLiteral("Company"), [&](Recordset& rs) {
      // AveCostCurr takes the plan value only when that value is greater than a default
      // Currency(), whatever the answer was; otherwise it keeps its old value, and AveCostPlan is
      // never cleared.
      if (CCurX(v(rs, "AveCostPlan")) > Currency()) put(rs, "AveCostCurr", v(rs, "AveCostPlan"));
      put(rs, "PayPeriodsToDateCur", yes ? v(rs, "PayPeriodsToDatePlan") : QVariant(0));
      put(rs, "PayPeriodsToDatePlan", 0);
    });
    shift(QStringLiteral("Employee"), [&](Recordset& rs) {
      put(rs, "PayPeriodsToDateCur", yes ? v(rs, "PayPeriodsToDatePlan") : QVariant(0));
      put(rs, "TBIncludedCur", yes ? v(rs, "TBIncludedPlan") : QVariant(0));
      put(rs, "TBIncludedQCur", yes ? v(rs, "TBIncludedQPlan") : QVariant(0));
      put(rs, "PayPeriodsToDatePlan", 0);
      put(rs, "TBIncludedPlan", 0);
      put(rs, "TBIncludedQPlan", 0);
    });
    shift(QStringLiteral("Vehicle"), [&](Recordset& rs) {
      static const char* const pairs[][2] = {
          {"DaysAvailableCur", "DaysAvailablePlan"}, {"TotalKmCur", "TotalKmPlan"},
          {"PersonalKmCur", "PersonalKmPlan"},       {"SBCReimbCur", "SBCReimbPlan"},
          {"OpCostReimbCur", "OpCostReimbPlan"},     {"ActualCostCur", "ActualCostPlan"}};
      // Each Cur field takes its Plan partner, or 0 with No. For example, with Yes and TotalKmPlan
      // 12000, TotalKmCur becomes 12000 and TotalKmPlan becomes 0.
      for (const auto& p : pairs) put(rs, p[0], yes ? v(rs, p[1]) : QVariant(0));
      // DaysAvailablePlan is not zeroed but recomputed by DaysAvailNext from the vehicle's
      // DateAvailable and DateReturned, after its old value was copied into DaysAvailableCur.
      put(rs, "DaysAvailablePlan", DaysAvailNext(v(rs, "DateAvailable"), v(rs, "DateReturned")));
      for (const char* plan : {"TotalKmPlan", "PersonalKmPlan", "SBCReimbPlan", "OpCostReimbPlan", "ActualCostPlan"})
        put(rs, plan, 0);
    });
    finish();
    return true;
  } catch (...) {
    finish();
    ReportError(QStringLiteral("KblW.RollForward"));
    return false;
  }
}

}  // namespace

}  // namespace kbl
