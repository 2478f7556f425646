// Compaction and repair of a whole file, each done with the file held exclusively.
// Compacting copies into a new file; repairing rebuilds the indexes and checks the file again.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <map>

#include "store/engineimpl.h"
#include "store/repair.h"

namespace kbl {

std::function<void(const QString&)> gCompactStepHook;

namespace {

void Reached(const char* step) {
  if (gCompactStepHook) gCompactStepHook(QString::fromLatin1(step));
}

int OnRebuildProgress(void*) {
  Reached("rebuild");
  return 0;
}

[[noreturn]] void Unrepairable() {
  Fail(3056, QStringLiteral("Couldn't repair this database. Restore it from a backup copy."));
}

// The records of every table, by table name.
using Counts = std::map<QString, qint64>;

Counts CountRecords(sqlite3* db, const std::function<void(int)>& raise) {
  Counts out;
  QStringList tables;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name", -1, &st, nullptr);
  if (rc != SQLITE_OK) raise(rc);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) raise(rc);
  for (const QString& t : tables) {
    const QByteArray sql = (QStringLiteral("SELECT count(*) FROM ") + QuoteIdent(t)).toUtf8();
    rc = sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
      sqlite3_finalize(st);
      raise(rc);
    }
    out[t] = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  return out;
}

// "ok" from the engine's own check of the whole file.
bool IntegrityOk(sqlite3* db, const std::function<void(int)>& raise) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
  if (rc != SQLITE_OK) raise(rc);
  QString first;
  rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) first = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) raise(rc);
  return first == QLatin1String("ok");
}

bool SyncPath(const QString& path, int flags) {
  const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A temporary database and what the engine may leave beside it.
void RemoveWithSidecars(const QString& path) {
  for (const char* suffix : {"", "-journal", "-lock"}) QFile::remove(path + QLatin1String(suffix));
}

}  // namespace

void CompactDatabase(const QString& source, const QString& target) {
  if (QFileInfo::exists(target)) Fail(3204, QStringLiteral("Database already exists."));
  DatabasePtr d = OpenDatabase(source, true);
  d->impl()->Exec(QStringLiteral("VACUUM INTO %1").arg(SqlQuote(target)));
  d->Close();
}

void ReplaceWithCompacted(const QString& file, const QString& temp) {
  // A journal left beside an older temporary file would be played into the new one when it is opened.
  RemoveWithSidecars(temp);
  // Held from here until the copy is in place: nobody opens the file meanwhile.
  DatabasePtr d = OpenDatabase(file, true);
  Database::Impl* c = d->impl();
  try {
    const Counts before = CountRecords(c->db, [&](int rc) { c->Raise(rc); });
    sqlite3_progress_handler(c->db, 200, &OnRebuildProgress, nullptr);
    try {
      c->Exec(QStringLiteral("VACUUM INTO %1").arg(SqlQuote(temp)));
    } catch (...) {
      sqlite3_progress_handler(c->db, 0, nullptr, nullptr);
      throw;
    }
    sqlite3_progress_handler(c->db, 0, nullptr, nullptr);

    // The copy must be whole before it may take the file's place.
    {
      sqlite3* t = nullptr;
      int rc = sqlite3_open_v2(QFile::encodeName(temp).constData(), &t, SQLITE_OPEN_READONLY, nullptr);
      auto raise = [&](int code) {
        try {
          FailSqlite(t, code, temp);
        } catch (...) {
          sqlite3_close_v2(t);
          throw;
        }
      };
      if (rc != SQLITE_OK) raise(rc);
      if (!IntegrityOk(t, raise) || CountRecords(t, raise) != before) {
        sqlite3_close_v2(t);
        Unrepairable();
      }
      sqlite3_close_v2(t);
    }
    Reached("checked");

    if (!SyncPath(temp, O_RDONLY))
      Fail(3035, QStringLiteral("The disk is full; the compacted copy could not be stored."));
    Reached("synced");
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(file).constData()) != 0)
      Fail(3051, QStringLiteral("Cannot change the file '%1'. It is read-only, or you need permission to change "
                                "its data.").arg(FileOnly(file)));
    SyncPath(QFileInfo(file).absolutePath(), O_RDONLY | O_DIRECTORY);
    Reached("replaced");
  } catch (...) {
    d->Close();
    RemoveWithSidecars(temp);
    throw;
  }
  // The connection still reads the old file's data, now unnamed; closing it writes nothing.
  d->Close();
  RemoveWithSidecars(temp);
}

void RepairDatabase(const QString& path) {
  DatabasePtr d = OpenDatabase(path, true);
  auto raise = [&](int rc) { d->impl()->Raise(rc); };
  try {
    if (!IntegrityOk(d->impl()->db, raise)) {
      d->impl()->Exec(QStringLiteral("REINDEX"));
      if (!IntegrityOk(d->impl()->db, raise)) Unrepairable();
    }
  } catch (const DbError& e) {
    d->Close();
    if (e.number == 3049) Unrepairable();
    throw;
  }
  d->Close();
}

}  // namespace kbl
