// The repair's work on the file: the engine's repair, the compaction and the null scan.
#include "store/repair.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

#include <algorithm>

#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "store/engineimpl.h"
#include "store/schema.h"

namespace kbl {

namespace {

void Call(const std::function<void(bool)>& fn, bool v) {
  if (fn) fn(v);
}

// What a null value of a field of that type becomes; nothing for dates and texts.
std::optional<QVariant> NullReplacement(int type) {
  switch (type) {
    case dbBoolean:
      return QVariant(false);
    case dbDate:
    case dbText:
    case dbMemo:
      return std::nullopt;
    default:
      return QVariant(0);
  }
}

}  // namespace

NullScanBox& ScanBox() {
  static NullScanBox box;
  return box;
}

bool RepairDb(const QString& file) {
  try {
    const QString server = ServerConnInfo();
    if (!server.isEmpty()) RepairServerYear(server, YearSchemaName(kCurYear));
    else RepairDatabase(file);
    return true;
  } catch (const ProgramEnded&) {
    throw;
  } catch (const DbError& e) {
    QString message;
    if (e.number == 3049)
      message = QStringLiteral("This database cannot be opened. It may not be a database. ") +
                QStringLiteral("You should restore it from a backup.");
    else if (e.number == 3056)
      message = QStringLiteral("This database cannot be repaired. ") + QStringLiteral("You should restore it from a backup.");
    else if (e.number == 3196 || e.number == 3356)
      message = QStringLiteral("That database is being accessed by another user. ") +
                QStringLiteral("Have other users close the database and try again.");
    ReportError(QStringLiteral("Functions.RepairDb"), message);
    return false;
  } catch (...) {
    ReportError(QStringLiteral("Functions.RepairDb"));
    return false;
  }
}

bool CompactDb(const QString& file) {
  const QString name = QStringLiteral("Functions.CompactDb");
  const QString server = ServerConnInfo();
  if (!server.isEmpty())
    return RunStep(name, [&] { CompactServerYear(server, YearSchemaName(kCurYear)); }) == StepResult::Done;
  const QString temp = PathPart(file) + QStringLiteral("/_TEMP.MDB");
  // 1.
  if (RunStep(name, [&] {
        if (QFileInfo::exists(temp) && !QFile::remove(temp))
          throw DbError(75, QStringLiteral("Path/File access error: ") + temp);
      }) == StepResult::Leave)
    return false;
  // 2, 3. The copy takes the file's place in one step, only once it has passed its check; a failure
  // leaves the file as it was and removes the copy.
  const StepResult r = RunStep(name, [&] { ReplaceWithCompacted(file, temp); });
  if (r != StepResult::Done) QFile::remove(temp);
  return r == StepResult::Done;
}

void FixNullFlds(Recordset& recordSet) {
  try {
    // While the set is editing, a field is null exactly when its edit buffer holds nothing (any stored
    // value reads as a value): the buffer is looked at instead of converting every value to read it.
    const Recordset::Impl* editing =
        recordSet.IsOpen() && recordSet.EditMode() != dbEditNone ? recordSet.impl() : nullptr;
    const int count = recordSet.FieldCount();
    for (int i = 0; i < count; ++i) {
      const bool null = editing ? editing->BufferedNull(static_cast<size_t>(i)) : recordSet.FieldValue(i).isNull();
      // A new record's auto number is given when it is stored: it is empty until then, not null.
      if (!null || (recordSet.FieldAttributes(i) & dbAutoIncrField)) continue;
      if (auto v = NullReplacement(recordSet.FieldType(i))) recordSet.SetFieldValue(i, *v);
    }
  } catch (const ProgramEnded&) {
    throw;
  } catch (...) {
    ReportError(QStringLiteral("Functions.FixNullFlds"));
  }
}

short FixDbNullFlds(Database& database) {
  const QString name = QStringLiteral("Functions.FixDbNullFlds");
  NullScanBox& box = ScanBox();
  long count = 0;
  long records = 0;
  bool began = false;
  bool leave = false;
  // Errors the scan expects: a field that cannot be changed is passed over.
  auto notUpdatable = [](const DbError& e) -> std::optional<StepResult> {
    if (e.number == 3113) return StepResult::Skipped;
    return std::nullopt;
  };
  auto run = [&](const std::function<void()>& step) {
    if (leave) return false;
    const StepResult r = RunStep(name, step);
    if (r == StepResult::Leave) leave = true;
    return r == StepResult::Done;
  };
  auto finish = [&] { Call(box.Show, false); };

  // 1.
  QStringList tables;
  if (!run([&] {
        for (const TableDef& t : database.TableDefs())
          if (!(t.Attributes & (dbHiddenObject | dbSystemObject))) tables << t.Name;
      }) && leave) {
    finish();
    return 0;
  }
  // 2.
  run([&] {
    database.BeginTrans();
    began = true;
  });
  // 3.
  Call(box.Show, true);
  // 4.
  bool cancelled = false;
  for (int k = 0; k < tables.size() && !cancelled && !leave; ++k) {
    if (box.Gauge) box.Gauge(static_cast<int>((k + 1) * 100.0 / tables.size()));
    RecordsetPtr rs;
    if (!run([&] { rs = database.OpenRecordset(QStringLiteral("SELECT * FROM ") + tables[k], dbOpenDynaset); }) || !rs)
      continue;
    run([&] {
      if (rs->RecordCount() > 0) rs->MoveFirst();
    });
    while (!leave && !rs->EOF_()) {
      ++records;
      if (records % 20 == 0 && box.CancelPressed && box.CancelPressed()) {
        if (Confirm(QStringLiteral("Do you want to cancel Database Repair?"), QStringLiteral("Cancel"))) {
          cancelled = true;
          break;
        }
        if (box.ClearCancel) box.ClearCancel();
      }
      const bool stored = run([&] {
        rs->Edit();
        for (int i = 0; i < rs->FieldCount(); ++i) {
          RunStep(
              name,
              [&] {
                if (!rs->FieldValue(i).isNull()) return;
                if (auto v = NullReplacement(rs->FieldType(i))) {
                  rs->SetFieldValue(i, *v);
                  ++count;
                }
              },
              notUpdatable);
        }
        rs->Update();
      });
      if (leave) break;
      if (!stored && rs->EditMode() != dbEditNone) rs->CancelUpdate();
      run([&] { rs->MoveNext(); });
      if (leave) break;
    }
    try {
      rs->Close();
    } catch (...) {
    }
  }
  if (leave) {
    // Nothing of an interrupted scan is kept.
    if (began) {
      try {
        database.Rollback();
      } catch (...) {
      }
    }
    finish();
    return 0;
  }
  // 5.
  if (began && !run([&] { database.CommitTrans(); })) {
    finish();
    return 0;
  }
  finish();
  return static_cast<short>(std::min<long>(count, 32767));
}

}  // namespace kbl
