// Compaction and repair of a whole file, each done with the file held exclusively.
// Compacting copies into a new file; repairing rebuilds the indexes and checks the file again.
#include <sqlite3.h>

#include <QFileInfo>

#include "store/engineimpl.h"

namespace kbl {

void CompactDatabase(const QString& source, const QString& target) {
  if (QFileInfo::exists(target)) Fail(3204, QStringLiteral("Database already exists."));
  DatabasePtr d = OpenDatabase(source, true);
  d->impl()->Exec(QStringLiteral("VACUUM INTO %1").arg(SqlQuote(target)));
  d->Close();
}

void RepairDatabase(const QString& path) {
  DatabasePtr d = OpenDatabase(path, true);
  auto check = [&] {
    sqlite3_stmt* st = d->impl()->Prepare(QStringLiteral("PRAGMA integrity_check"));
    QString first;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) first = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) d->impl()->Raise(rc);
    return first == QLatin1String("ok");
  };
  try {
    if (!check()) {
      d->impl()->Exec(QStringLiteral("REINDEX"));
      if (!check()) Fail(3056, QStringLiteral("Couldn't repair this database. Restore it from a backup copy."));
    }
  } catch (const DbError& e) {
    d->Close();
    if (e.number == 3049) Fail(3056, QStringLiteral("Couldn't repair this database. Restore it from a backup copy."));
    throw;
  }
  d->Close();
}

}  // namespace kbl
