// The engine's numbered errors: the common failures, and SQLite's result codes turned into them.
// Every error the engine layer raises is a DbError thrown from here.
#include <sqlite3.h>

#include <QFileInfo>
#include <QRegularExpression>

#include "store/engineimpl.h"

namespace kbl::engine_impl {

// Every engine failure leaves through here as a thrown DbError carrying the number and text, so
// callers catch one type and read its number.
[[noreturn]] void Fail(long number, const QString& text) { throw DbError(number, text); }

[[noreturn]] void NotFoundItem() { Fail(3265, QStringLiteral("Item not found in this collection.")); }

[[noreturn]] void NoCurrentRecord() { Fail(3021, QStringLiteral("No current record.")); }

QString FileOnly(const QString& path) { return QFileInfo(path).fileName(); }

// The connection's own message is more specific than the generic text for the code, so it is used
// whenever a handle exists. Even the failed open's handle counts.
[[noreturn]] void FailSqlite(sqlite3* db, int rc, const QString& path, const QString& sql) {
  const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
  // Masking keeps only the primary result code, so an extended code such as 261 (busy, recovery)
  // becomes 5 (SQLITE_BUSY) and meets the tests below.
  const int prim = rc & 0xff;
  static const QRegularExpression noTable(QStringLiteral("no such table: (?:main\\.)?(\\S+)"));
  static const QRegularExpression noColumn(QStringLiteral("no such column: (\\S+)"));
  static const QRegularExpression exists(QStringLiteral("table \"?(\\w+)\"? already exists"));
  if (prim == SQLITE_NOTADB || prim == SQLITE_CORRUPT)
    Fail(3049, QStringLiteral("Cannot open database '%1'. It may not be a database that Korbela recognizes, "
                              "or the file may be damaged.").arg(FileOnly(path)));
  if (prim == SQLITE_BUSY || prim == SQLITE_LOCKED)
    Fail(3260, QStringLiteral("Couldn't update; the data is currently locked by another user. Wait a moment "
                              "and try again."));
  if (prim == SQLITE_READONLY)
    Fail(3051, QStringLiteral("Cannot change the file '%1'. It is read-only, or you need permission to "
                              "change its data.").arg(FileOnly(path)));
  if (prim == SQLITE_CANTOPEN || prim == SQLITE_PERM)
    Fail(3044, QStringLiteral("'%1' cannot be opened. Check that the folder exists and that you have "
                              "permission to use it.").arg(path));
  if (prim == SQLITE_FULL)
    Fail(3035, QStringLiteral("The disk is full; the change could not be stored."));
  // The check named "zl_" must be tested before the plain "CHECK" test. A failed zero-length check
  // reads "CHECK constraint failed: zl_…" and would otherwise be reported as too long.
  if (prim == SQLITE_CONSTRAINT) {
    if (msg.contains(QLatin1String("zl_")))
      Fail(3315, QStringLiteral("The field cannot be a zero-length string."));
    if (msg.contains(QLatin1String("CHECK")))
      Fail(3163, QStringLiteral("The field is too small to accept the amount of data you attempted to add. "
                                "Try inserting or pasting less data."));
    Fail(3022, QStringLiteral("The changes you requested to the table were not successful because they "
                              "would create duplicate values in the key."));
  }
  // The remaining cases are told apart only by the wording of the engine's message, because they
  // share one result code.
  auto m = noTable.match(msg);
  if (m.hasMatch())
    Fail(3078, QStringLiteral("The database engine cannot find the input table or query '%1'. Make sure "
                              "it exists and that its name is spelled correctly.")
                   .arg(m.captured(1)));
  m = noColumn.match(msg);
  if (m.hasMatch()) Fail(3061, QStringLiteral("Too few parameters. Expected 1."));
  m = exists.match(msg);
  if (m.hasMatch()) Fail(3010, QStringLiteral("Table '%1' already exists.").arg(m.captured(1)));
  if (msg.contains(QLatin1String("syntax error")) || msg.contains(QLatin1String("incomplete input")))
    Fail(3075, QStringLiteral("Syntax error in statement '%1'.").arg(sql));
  // Any failure that no test above recognises becomes number 3000, carrying the engine's message.
  Fail(3000 + 0, QStringLiteral("Database engine error: %1").arg(msg));
}

}  // namespace kbl::engine_impl
