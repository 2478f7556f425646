/*
 * Runs a Jet-style database engine on SQLite: a connection object opens a file behind a sidecar
 * lock file, prepares or caches statements and nests the user's transactions as savepoints. Record
 * sets come in two kinds. Snapshots and multi-table queries copy every row when opened.
 * Single-table dynasets keep only the rowids in order and read a record by rowid when it becomes
 * current. Values cross between program form and stored form by type codes parsed from each
 * column's declared type, and SQLite failures become numbered DbErrors. The connection tracks
 * every open set and bumps a shared generation on each write so cached rows are read again. A set
 * must be opened, then AddNew or Edit, then field sets, then Update.
 */
#include "store/engine.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/values.h"
#include "store/sqltext.h"

namespace kbl {

// ---------------------------------------------------------------------------------------------
// Errors

namespace {

// Every engine failure leaves through here as a DbError, so callers catch one type and inspect its
// number.
[[noreturn]] void Fail(long number, const QString& text) { throw DbError(number, text); }

[[noreturn]] void NotFoundItem() { Fail(3265, QStringLiteral("Item not found in this collection.")); }

[[noreturn]] void NoCurrentRecord() { Fail(3021, QStringLiteral("No current record.")); }

// Messages name only the file, not its folder: "/data/pay.db" gives "pay.db".
QString FileOnly(const QString& path) { return QFileInfo(path).fileName(); }

// Turns an SQLite failure into the engine's numbered error.
[[noreturn]] void FailSqlite(sqlite3* db, int rc, const QString& path, const QString& sql = QString()) {
  // The connection's message is preferred because it names the table or column. Without a handle
  // (a failed open that returned none), only the generic text for the code is available.
  const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
  // Masking to the low byte reduces an extended code to its primary one, e.g. 261 (busy, recovery)
  // & 0xff = 5 = SQLITE_BUSY. The tests below then hold whether or not extended codes are on.
  const int prim = rc & 0xff;
  // The patterns are static so they compile once. The optional "main." prefix is skipped so the
  // reported name is the bare table name.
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
  // Constraint failures are told apart by the constraint names ColumnSql gives. "zl_" must be
  // tested before "CHECK", because a failed zero-length check reads "CHECK constraint failed:
  // zl_…". Other CHECKs are the "len_" length checks, and anything else (unique or primary key) is
  // a duplicate key.
  if (prim == SQLITE_CONSTRAINT) {
    if (msg.contains(QLatin1String("zl_")))
      Fail(3315, QStringLiteral("The field cannot be a zero-length string."));
    if (msg.contains(QLatin1String("CHECK")))
      Fail(3163, QStringLiteral("The field is too small to accept the amount of data you attempted to add. "
                                "Try inserting or pasting less data."));
    Fail(3022, QStringLiteral("The changes you requested to the table were not successful because they "
                              "would create duplicate values in the key."));
  }
  auto m = noTable.match(msg);
  if (m.hasMatch())
    Fail(3078, QStringLiteral("The database engine cannot find the input table or query '%1'. Make sure "
                              "it exists and that its name is spelled correctly.")
                   .arg(m.captured(1)));
  m = noColumn.match(msg);
  // An unknown column name is reported as a missing parameter, always with a count of one.
  if (m.hasMatch()) Fail(3061, QStringLiteral("Too few parameters. Expected 1."));
  m = exists.match(msg);
  if (m.hasMatch()) Fail(3010, QStringLiteral("Table '%1' already exists.").arg(m.captured(1)));
  if (msg.contains(QLatin1String("syntax error")) || msg.contains(QLatin1String("incomplete input")))
    Fail(3075, QStringLiteral("Syntax error in statement '%1'.").arg(sql));
  // Whatever no test recognises becomes number 3000 with the engine's own message.
  Fail(3000 + 0, QStringLiteral("Database engine error: %1").arg(msg));
}

// ---------------------------------------------------------------------------------------------
// Declared column types: each field keeps its type code (and a text's size) in its declared type.

struct TypeInfo {
  // Type code 0 marks a column without a declared type, such as a computed expression; FromStored
  // then keeps the value in its stored form.
  int type = 0;  // 0: unknown (an expression)
  int size = 0;
  // Set only for a declared type of exactly INTEGER; ReadFields makes it an auto number only when
  // the column is also the primary key.
  bool autoField = false;
};

// Maps a declared type back to a type code and size. The names DeclType writes match exactly.
// Other declarations fall back to substring tests, and anything unrecognised is a double (code 7).
// Examples: "TEXT(50)" gives dbText with size 50, "VARCHAR(20)" gives dbText with size 20,
// "BIGINT" gives dbLong without the auto flag, and "NUMERIC" gives 7. A null declaration (an
// expression) gives type 0.
TypeInfo ParseDeclType(const char* decl) {
  TypeInfo t;
  if (!decl) return t;
  QString s = QString::fromUtf8(decl).trimmed().toUpper();
  int n = 0;
  const int open = s.indexOf(QLatin1Char('('));
  if (open >= 0) {
    // The number between the first '(' and the first ')' is the size. "DECIMAL(10,2)" gives
    // "10,2", which does not parse, so n stays 0; that only matters for text.
    n = s.mid(open + 1, s.indexOf(QLatin1Char(')')) - open - 1).trimmed().toInt();
    s = s.left(open).trimmed();
  }
  // The exact names must be tested before the substring tests. "INTEGER" also contains "INT" and
  // would lose its auto-number flag if the substring test ran first.
  if (s == QLatin1String("BIT")) t.type = dbBoolean, t.size = 1;
  else if (s == QLatin1String("SHORT")) t.type = dbInteger, t.size = 2;
  else if (s == QLatin1String("LONG")) t.type = dbLong, t.size = 4;
  else if (s == QLatin1String("INTEGER")) t.type = dbLong, t.size = 4, t.autoField = true;
  else if (s == QLatin1String("CURRENCY")) t.type = dbCurrency, t.size = 8;
  else if (s == QLatin1String("DATETIME")) t.type = dbDate, t.size = 8;
  else if (s == QLatin1String("TEXT")) t.type = dbText, t.size = n > 0 ? n : 255;
  else if (s == QLatin1String("LONGTEXT")) t.type = dbMemo, t.size = 0;
  else if (s.contains(QLatin1String("INT"))) t.type = dbLong, t.size = 4;
  else if (s.contains(QLatin1String("CHAR")) || s.contains(QLatin1String("CLOB"))) t.type = dbText, t.size = n > 0 ? n : 255;
  else t.type = 7, t.size = 8;  // a double
  return t;
}

// The inverse of ParseDeclType: each name written here parses back to the same code. An
// auto-number field is always written as INTEGER, whatever its type code, which is how it is
// recognised when read back.
QString DeclType(const FieldDef& f) {
  if (f.Attributes & dbAutoIncrField) return QStringLiteral("INTEGER");
  switch (f.Type) {
    case dbBoolean: return QStringLiteral("BIT");
    case dbInteger: return QStringLiteral("SHORT");
    case dbLong: return QStringLiteral("LONG");
    case dbCurrency: return QStringLiteral("CURRENCY");
    case dbDate: return QStringLiteral("DATETIME");
    case dbText: return QStringLiteral("TEXT(%1)").arg(f.Size > 0 ? f.Size : 255);
    case dbMemo: return QStringLiteral("LONGTEXT");
    default: return QStringLiteral("DOUBLE");
  }
}

// Embedded double quotes are doubled, so a"b becomes "a""b", and any name is usable as an
// identifier.
QString QuoteIdent(const QString& name) {
  QString n = name;
  n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + n + QLatin1Char('"');
}

// ---------------------------------------------------------------------------------------------
// Values between the program and the file.

// A stored value (null, qint64, double or QString).
using Stored = QVariant;

// Chooses the stored form by the value's storage class, not by the declared type. Text is copied
// by its byte length, so it need not stop at a zero byte. NULL becomes an invalid QVariant.
Stored ReadColumn(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT:
      return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                        sqlite3_column_bytes(st, i)));
    case SQLITE_BLOB:
      return QVariant(QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i)));
    default: return QVariant();
  }
}

// Null or invalid values bind as SQL NULL. Integers and Booleans bind as 64-bit integers (true
// binds as 1 here; ToStored gives -1). Doubles bind as reals. Anything else binds as its toString
// text. SQLITE_TRANSIENT makes SQLite copy the text, because the local byte array dies at the end
// of the block.
void Bind(sqlite3_stmt* st, int i, const Stored& v) {
  if (!v.isValid() || v.isNull()) {
    sqlite3_bind_null(st, i);
    return;
  }
  switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
      sqlite3_bind_int64(st, i, v.toLongLong());
      break;
    case QMetaType::Double:
    case QMetaType::Float:
      sqlite3_bind_double(st, i, v.toDouble());
      break;
    default: {
      const QByteArray u = v.toString().toUtf8();
      sqlite3_bind_text(st, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    }
  }
}

// What a stored value reads as in the program.
QVariant FromStored(const Stored& s, int type) {
  if (!s.isValid() || s.isNull()) return QVariant();
  bool isText = s.typeId() == QMetaType::QString;
  switch (type) {
    case dbBoolean:
      // Text found in a Boolean field is interpreted by CIntX; a number reads as true whenever it
      // is nonzero.
      if (isText) return QVariant(CIntX(s) != 0);
      return QVariant(s.toDouble() != 0.0);
    case dbInteger:
    case dbLong:
      if (isText) return QVariant(static_cast<int>(CLngX(s)));
      // The 64-bit value is cut to an int, the program form of both integer types.
      return QVariant(static_cast<int>(s.toLongLong()));
    case dbCurrency:
      // To the ten-thousandth, halves to even (the default rounding mode).
      return QVariant(std::nearbyint((isText ? CCurX(s).ToDouble() : s.toDouble()) * 10000.0) / 10000.0);
    case dbDate:
      if (isText) {
        auto d = ReadDate(s);
        return d ? QVariant(*d) : QVariant();
      }
      // A stored number in a date field is a day number, possibly with a day fraction.
      return QVariant(DateFromDayNumber(s.toDouble()));
    case dbText:
    case dbMemo:
      if (s.typeId() == QMetaType::Double) return QVariant(CStrX(s));
      return QVariant(s.toString());
    // For expression columns, an integer that fits in 32 bits becomes an int. A count(*) of 12
    // reads as int 12, while 5000000000 stays a qlonglong.
    case 0:
      if (s.typeId() == QMetaType::LongLong) {
        const qlonglong v = s.toLongLong();
        if (v >= INT32_MIN && v <= INT32_MAX) return QVariant(static_cast<int>(v));
      }
      return s;
    default:
      return s;
  }
}

[[noreturn]] void ConversionError() { Fail(3421, QStringLiteral("Data type conversion error.")); }
[[noreturn]] void Overflow() { Fail(3349, QStringLiteral("Numeric field overflow.")); }

bool IsNullish(const QVariant& v) { return !v.isValid() || v.isNull(); }

// What a program value stores as in a field of that type and size.
Stored ToStored(const QVariant& v, int type, int size) {
  if (IsNullish(v)) return Stored();
  switch (type) {
    case dbBoolean: {
      // Booleans are stored as -1 for true and 0 for false, the same form KblIsNull returns.
      if (v.typeId() == QMetaType::Bool) return Stored(qlonglong(v.toBool() ? -1 : 0));
      if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
            t.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0 ||
            t.compare(QLatin1String("On"), Qt::CaseInsensitive) == 0)
          return Stored(qlonglong(-1));
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 ||
            t.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0 ||
            t.compare(QLatin1String("Off"), Qt::CaseInsensitive) == 0)
          return Stored(qlonglong(0));
      }
      // Other values count as numbers: "2" stores -1, "0" stores 0, and "abc" raises 3421.
      auto n = ReadNumber(v);
      if (!n) ConversionError();
      return Stored(qlonglong(n->ToDouble() != 0.0 ? -1 : 0));
    }
    case dbInteger:
    case dbLong: {
      if (v.typeId() == QMetaType::QDate) ConversionError();
      auto n = ReadNumber(v);
      if (!n) ConversionError();
      // The value is rounded half to even before the range test. So 2.5 stores 2, and 32767.5
      // rounds to 32768, which overflows a dbInteger field.
      const double d = RoundHalfEven(n->ToDouble(), 0);
      const double lo = type == dbInteger ? -32768.0 : -2147483648.0;
      const double hi = type == dbInteger ? 32767.0 : 2147483647.0;
      if (d < lo || d > hi) Overflow();
      return Stored(static_cast<qlonglong>(d));
    }
    case dbCurrency: {
      if (v.typeId() == QMetaType::QDate) ConversionError();
      auto n = ReadNumber(v);
      if (!n) ConversionError();
      // An empty result from ToCurrency means the value is out of the currency range.
      auto c = n->ToCurrency();
      if (!c) Overflow();
      return Stored(c->ToDouble());
    }
    case dbDate: {
      if (v.typeId() == QMetaType::QDate) return Stored(DayNumber(v.toDate()));
      if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        // A time becomes the day's fraction: 18:00 is 64800000 / 86400000 = 0.75 of a day, added
        // to the day number.
        return Stored(DayNumber(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0);
      }
      if (v.typeId() == QMetaType::QString) {
        auto d = ReadDate(v);
        if (!d) ConversionError();
        return Stored(DayNumber(*d));
      }
      auto n = ReadNumber(v);  // a day number
      if (!n) ConversionError();
      return Stored(n->ToDouble());
    }
    case dbText:
    case dbMemo: {
      const QString t = v.typeId() == QMetaType::QString ? v.toString() : CStrX(v);
      // Only dbText with a positive size is limited, counting UTF-16 code units; memo is
      // unlimited. A 31-character text in a TEXT(30) field raises 3163 here, before SQLite's own
      // length check runs.
      if (type == dbText && size > 0 && t.size() > size)
        Fail(3163, QStringLiteral("The field is too small to accept the amount of data you attempted to add. "
                                  "Try inserting or pasting less data."));
      return Stored(t);
    }
    default:
      // Doubles and untyped fields store a numeric-looking string as a number and keep any other
      // string as text.
      if (v.typeId() == QMetaType::QString) {
        auto n = ReadNumber(v);
        if (n) return Stored(n->ToDouble());
        return Stored(v.toString());
      }
      if (v.typeId() == QMetaType::Bool) return Stored(qlonglong(v.toBool() ? -1 : 0));
      return v;
  }
}

// ---------------------------------------------------------------------------------------------
// Sidecar locks: one byte for the file (shared or exclusive use), one per table (held shared while
// an updatable set has the table open, exclusively while its structure changes). Open-file-description
// locks, so two connections in one process see each other like two processes do.

constexpr off_t kTableLockBase = 16;

// Lower-cases the name first, so "Employee" and "employee" lock the same byte. Each UTF-8 byte is
// folded into a 32-bit hash by xor and multiply. The remainder modulo 1000003 is added to the
// base, so offsets lie between 16 and 1000018. The locks sit past the end of the lock file, which
// POSIX record locks allow.
off_t TableLockOffset(const QString& table) {
  uint32_t h = 2166136261u;
  for (char c : table.toLower().toUtf8()) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return kTableLockBase + static_cast<off_t>(h % 1000003u);
}

// One byte of the lock file, for a lock of the given kind.
struct flock ByteLock(short kind, off_t at) {
  // The structure is zeroed and l_pid is left 0, which open-file-description locks require.
  struct flock fl {};
  fl.l_type = kind;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  fl.l_pid = 0;
  return fl;
}

// The lock is non-blocking: false means another description holds a conflicting lock right now.
// F_UNLCK releases a byte through the same call.
bool SetLock(int fd, short kind, off_t at) {
  struct flock fl = ByteLock(kind, at);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Does anyone hold the byte in a way that conflicts with `kind`?
bool Conflicts(int fd, short kind, off_t at) {
  struct flock fl = ByteLock(kind, at);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// The sidecar sits beside the database: "pay.db" gives "pay.db-lock".
QString LockFileName(const QString& path) { return path + QStringLiteral("-lock"); }

// Returns -1 or 0, the stored form of a Boolean, so the result compares with stored Boolean
// fields.
void IsNullFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? -1 : 0);
}

// Returns the first argument unless it is NULL. A NULL first argument gives the second argument
// when one is passed, and 0 otherwise.
void NzFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_NULL)
    sqlite3_result_value(ctx, argv[0]);
  else if (argc > 1)
    sqlite3_result_value(ctx, argv[1]);
  else
    sqlite3_result_int(ctx, 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The connection

struct Database::Impl {
  sqlite3* db = nullptr;
  QString path;
  bool exclusive = false;
  bool readOnly = false;
  // -1 when no sidecar could be opened, and then every table lock is skipped.
  int lockFd = -1;
  // The number of open user savepoints. Structure locks are held until it drops back to 0.
  int transDepth = 0;
  // The rows changed by the last Execute, as reported to RecordsAffected.
  long affected = 0;
  std::map<QString, int> tableReaders;        // lower-case table -> open updatable sets
  std::set<QString> structureLocks;           // tables held exclusively until the transaction ends
  std::map<QString, qint64> droppedSequences;  // auto numbers of deleted tables, kept for a rebuilt one
  // Sets register here when opened or cloned and leave in Detach. Writes bump every set in this
  // list, and CloseAll marks each one closed.
  std::set<Recordset::Impl*> sets;
  // Statements are keyed by their exact SQL text and finalized in CloseAll.
  QHash<QString, sqlite3_stmt*> stmts;

  // Statements must be finalized and locks released before the Impl goes away, even when Close was
  // never called.
  ~Impl() { CloseAll(); }

  bool IsOpen() const { return db != nullptr; }
  // The handle is null after Close or after a failed open, and every use then raises 3420.
  void CheckOpen() const {
    if (!db) Fail(3420, QStringLiteral("Object invalid or no longer set."));
  }

  [[noreturn]] void Raise(int rc, const QString& sql = QString()) const { FailSqlite(db, rc, path, sql); }

  // sqlite3_exec runs every statement in the text. Its error string is only freed, because
  // FailSqlite reads the message from the handle again.
  void Exec(const QString& sql) {
    CheckOpen();
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (err) sqlite3_free(err);
    if (rc != SQLITE_OK) Raise(rc, sql);
  }

  // A prepared statement kept for reuse; reset and unbound.
  sqlite3_stmt* Cached(const QString& sql) {
    CheckOpen();
    auto it = stmts.find(sql);
    if (it != stmts.end()) {
      sqlite3_reset(it.value());
      sqlite3_clear_bindings(it.value());
      return it.value();
    }
    sqlite3_stmt* st = nullptr;
    const QByteArray u = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db, u.constData(), static_cast<int>(u.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st);
      Raise(rc, sql);
    }
    stmts.insert(sql, st);
    return st;
  }

  // Unlike Cached, the caller owns the statement and must finalize it. Text holding no statement
  // (empty, or only a comment) prepares to null and is reported as a syntax error.
  sqlite3_stmt* Prepare(const QString& sql) {
    CheckOpen();
    sqlite3_stmt* st = nullptr;
    const QByteArray u = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, u.constData(), static_cast<int>(u.size()), &st, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st);
      Raise(rc, sql);
    }
    if (!st) Fail(3075, QStringLiteral("Syntax error in statement '%1'.").arg(sql));
    return st;
  }

  // Steps a statement; throws on failure.
  bool Step(sqlite3_stmt* st, const QString& sql = QString()) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(st);
    Raise(rc, sql);
  }

  // The user's transactions are savepoints so that they nest.
  void Begin() {
    CheckOpen();
    Exec(QStringLiteral("SAVEPOINT kbl_%1").arg(transDepth + 1));
    ++transDepth;
  }
  // Releasing the innermost savepoint only merges it into the outer one. Only the outermost
  // release writes to the file, and structure locks are kept until then.
  void Commit() {
    CheckOpen();
    if (transDepth == 0) Fail(3034, QStringLiteral("You tried to commit or roll back a transaction without first beginning a transaction."));
    Exec(QStringLiteral("RELEASE kbl_%1").arg(transDepth));
    --transDepth;
    if (transDepth == 0) ReleaseStructureLocks();
  }
  // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE must follow to pop
  // it. Once the outermost level is undone, any drops it held are undone too, so their remembered
  // sequences are forgotten.
  void Roll() {
    CheckOpen();
    if (transDepth == 0) Fail(3034, QStringLiteral("You tried to commit or roll back a transaction without first beginning a transaction."));
    Exec(QStringLiteral("ROLLBACK TO kbl_%1").arg(transDepth));
    Exec(QStringLiteral("RELEASE kbl_%1").arg(transDepth));
    --transDepth;
    if (transDepth == 0) {
      ReleaseStructureLocks();
      droppedSequences.clear();
    }
  }

  // A write of one record, atomic on its own when no user transaction is running.
  struct WriteScope {
    Impl* c;
    bool own = false;
    bool done = false;
    explicit WriteScope(Impl* conn) : c(conn) {
      if (c->transDepth == 0) {
        c->Exec(QStringLiteral("BEGIN IMMEDIATE"));
        own = true;
      } else {
        c->Exec(QStringLiteral("SAVEPOINT kbl_write"));
      }
    }
    void Commit() {
      c->Exec(own ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE kbl_write"));
      done = true;
    }
    ~WriteScope() {
      // A null handle means CloseAll already rolled back and closed the connection.
      if (done || !c->db) return;
      if (own) {
        sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
      } else {
        sqlite3_exec(c->db, "ROLLBACK TO kbl_write", nullptr, nullptr, nullptr);
        sqlite3_exec(c->db, "RELEASE kbl_write", nullptr, nullptr, nullptr);
      }
    }
  };

  // Table locks
  void AddReader(const QString& table) {
    if (exclusive || lockFd < 0) return;
    const QString t = table.toLower();
    if (tableReaders[t]++ == 0 && !structureLocks.count(t)) SetLock(lockFd, F_RDLCK, TableLockOffset(t));
  }
  // The byte is freed only when the last reader goes. While a structure lock is held,
  // ReleaseStructureLocks decides what the byte returns to.
  void RemoveReader(const QString& table) {
    if (exclusive || lockFd < 0) return;
    const QString t = table.toLower();
    auto it = tableReaders.find(t);
    if (it == tableReaders.end()) return;
    if (--it->second == 0) {
      tableReaders.erase(it);
      if (!structureLocks.count(t)) SetLock(lockFd, F_UNLCK, TableLockOffset(t));
    }
  }
  // A structure change of a table needs it closed everywhere else.
  void LockStructure(const QString& table) {
    if (exclusive || lockFd < 0) return;
    const QString t = table.toLower();
    if (structureLocks.count(t)) return;
    if (!SetLock(lockFd, F_WRLCK, TableLockOffset(t)))
      Fail(3212, QStringLiteral("Couldn't lock table '%1'; currently in use by another user.").arg(table));
    structureLocks.insert(t);
    if (transDepth == 0) ReleaseStructureLocks();
  }
  // Each locked byte drops back to shared while this connection still has readers of that table,
  // and is unlocked otherwise.
  void ReleaseStructureLocks() {
    if (lockFd < 0) return;
    for (const QString& t : structureLocks)
      SetLock(lockFd, tableReaders.count(t) ? F_RDLCK : F_UNLCK, TableLockOffset(t));
    structureLocks.clear();
  }

  void CloseAll();
};

// ---------------------------------------------------------------------------------------------
// Record sets

struct Column {
  QString name;      // as the set reports it (qualified when two tables give the same name)
  QString plain;     // the field's own name
  QString table;     // the table it comes from ("" for an expression)
  QString origin;    // the column's name in that table
  // The type code from the declared type, or 0 for an expression (reported as 7 by FieldType).
  int type = 0;
  int size = 0;
  // An auto-number field may be set only while adding a record, never during Edit.
  bool autoField = false;
};

// A set and all its clones point to the same SharedRows, so a record added or deleted through one
// shows in the others.
struct SharedRows {
  std::vector<int64_t> keys;                // dynaset: rowids in order; snapshot: rowids when known
  std::vector<std::vector<QVariant>> rows;  // snapshot values (program form)
  uint64_t generation = 0;                  // bumped by every write through any clone
  // Where each key stands, built when first needed and dropped when keys are removed.
  std::unordered_map<int64_t, long> index;
  bool indexValid = false;

  // An index that is already built is updated in place, because appending moves no other key.
  void Append(int64_t key) {
    keys.push_back(key);
    if (indexValid) index[key] = static_cast<long>(keys.size()) - 1;
  }
  // Removing a key shifts every later position, so the index is dropped and rebuilt on the next
  // Find.
  void Erase(long at) {
    keys.erase(keys.begin() + at);
    indexValid = false;
  }
  // The first call after a change rebuilds the index in one pass; later calls are hash lookups. A
  // key that is no longer present gives -1.
  long Find(int64_t key) {
    if (!indexValid) {
      index.clear();
      index.reserve(keys.size());
      for (size_t i = 0; i < keys.size(); ++i) index.emplace(keys[i], static_cast<long>(i));
      indexValid = true;
    }
    auto it = index.find(key);
    return it == index.end() ? -1 : it->second;
  }
};

struct Recordset::Impl {
  // Holding the connection as a shared pointer keeps it alive as long as any set exists, even
  // after the Database object is gone.
  std::shared_ptr<Database::Impl> conn;
  Recordset* owner = nullptr;
  int type = dbOpenDynaset;
  int options = 0;
  // True only for a dynaset on a single table over a connection opened for writing.
  bool updatable = false;
  bool open = true;
  // Whether this set counts as a reader of its table and must give the count back in Detach.
  bool lockedTable = false;
  QString table;      // base table of a single-table set
  QString selectList; // what the set selects
  QString keySql;     // the rowids in order
  QString rowSql;     // one record by rowid
  QString source;
  std::vector<Column> cols;
  // Maps lower-cased plain, table-qualified and reported names to column indexes.
  QHash<QString, int> colIndex;
  std::shared_ptr<SharedRows> data;
  // True for single-table sets. Then positions, bookmarks and curKey are rowids; otherwise they
  // are row indexes.
  bool hasKeys = false;

  // Position: on a record (curKey), before the first, after the last, or on a deleted record
  // (whose slot `hint` now holds the record that followed it).
  enum class At { Record, Bof, Eof, Deleted };
  At at = At::Bof;
  int64_t curKey = 0;  // a rowid; for sets without keys, the row's index
  long hint = 0;
  // Set by each Find call: false when it found a record.
  bool noMatch = true;
  // The rowid of the record last written by Update, valid only once hasLastModified is set.
  Bookmark lastModified = 0;
  bool hasLastModified = false;

  // The current record's values, read when it becomes current.
  int64_t cacheKey = -1;
  // The data generation when the row was read. Any write through any set sharing the data makes it
  // stale.
  uint64_t cacheGen = 0;
  bool cacheValid = false;
  // The record was gone when it was read, which Get reports as deleted.
  bool cacheGone = false;
  std::vector<QVariant> cache;

  // Edit buffer
  bool defaultsReady = false;
  // Each column's default in stored form, or NULL for columns not from the table.
  std::vector<Stored> defaults;
  int editMode = dbEditNone;
  std::vector<Stored> buf;
  // Only dirty columns are written by Update.
  std::vector<bool> dirty;
  // The stored values read at Edit, compared again at Update when dbSeeChanges is set.
  std::vector<Stored> orig;
  // The rowid being edited, fixed at Edit.
  int64_t editKey = 0;

  ~Impl() { Detach(); }

  // Giving back the reader count and leaving the connection's list keeps later writes from bumping
  // a freed set. A second call does no harm: the flag is already false and the erase finds
  // nothing.
  void Detach() {
    if (!conn) return;
    if (lockedTable) conn->RemoveReader(table);
    lockedTable = false;
    conn->sets.erase(this);
    open = false;
  }

  // Both a closed set and a closed connection raise 3420.
  void CheckOpen() const {
    if (!open || !conn || !conn->IsOpen()) Fail(3420, QStringLiteral("Object invalid or no longer set."));
  }

  // A single-table snapshot keeps both keys and rows, one of each per record.
  long Size() const { return hasKeys ? static_cast<long>(data->keys.size()) : static_cast<long>(data->rows.size()); }

  int64_t KeyAt(long i) const { return hasKeys ? data->keys[i] : i; }

  // Index of a key in the set, -1 when it is gone.
  long Locate(int64_t key) {
    const long n = Size();
    if (!hasKeys) return key >= 0 && key < n ? static_cast<long>(key) : -1;
    if (hint >= 0 && hint < n && data->keys[hint] == key) return hint;
    if (n > 0 && data->keys.back() == key) return hint = n - 1;  // a record just added
    const long i = data->Find(key);
    if (i < 0) return -1;
    return hint = i;
  }

  // The current record's index, -1 without one. A record deleted through a clone leaves none.
  long Current() {
    if (at != At::Record) return -1;
    const long i = Locate(curKey);
    if (i < 0) at = At::Deleted;
    return i;
  }
  bool HasCurrent() { return Current() >= 0; }

  // Moving makes a record current, which reads its values afresh.
  void SetPos(long i) {
    cacheValid = false;
    const long n = Size();
    // Out-of-range positions become BOF or EOF: with 3 records, SetPos(3) is EOF and SetPos(-1) is
    // BOF. In an empty set, SetPos(0) is EOF.
    if (i < 0) {
      at = At::Bof;
    } else if (i >= n) {
      at = At::Eof;
    } else {
      at = At::Record;
      curKey = KeyAt(i);
      hint = i;
    }
  }

  // Copied rows are served from memory. A dynaset reads the row by rowid again unless the cache
  // holds the same key at the same generation. A row that has vanished is marked gone instead of
  // raising here.
  void LoadCurrent() {
    const long pos = Current();
    if (at == At::Deleted) Fail(3167, QStringLiteral("Record is deleted."));
    if (pos < 0) NoCurrentRecord();
    if (type == dbOpenSnapshot || !hasKeys || !updatable) {
      if (!data->rows.empty()) {
        cache = data->rows[pos];
        cacheValid = true;
        cacheGone = false;
        return;
      }
    }
    if (cacheValid && cacheKey == curKey && cacheGen == data->generation) return;
    sqlite3_stmt* st = conn->Cached(rowSql);
    sqlite3_bind_int64(st, 1, curKey);
    cache.assign(cols.size(), QVariant());
    cacheGone = !conn->Step(st, rowSql);
    if (!cacheGone)
      for (size_t i = 0; i < cols.size(); ++i) cache[i] = FromStored(ReadColumn(st, static_cast<int>(i)), cols[i].type);
    sqlite3_reset(st);
    cacheKey = curKey;
    cacheGen = data->generation;
    cacheValid = true;
  }

  // Reads values in stored form, unconverted, for Edit's buffer and Update's change check. found
  // is false when the row is gone.
  std::vector<Stored> ReadStored(int64_t key, bool* found) {
    sqlite3_stmt* st = conn->Cached(rowSql);
    sqlite3_bind_int64(st, 1, key);
    std::vector<Stored> v(cols.size());
    *found = conn->Step(st, rowSql);
    if (*found)
      for (size_t i = 0; i < cols.size(); ++i) v[i] = ReadColumn(st, static_cast<int>(i));
    sqlite3_reset(st);
    return v;
  }

  // Names match case-insensitively; an unknown name raises 3265.
  int Index(const QString& name) const {
    auto it = colIndex.find(name.toLower());
    if (it == colIndex.end()) NotFoundItem();
    return it.value();
  }

  // While AddNew or Edit is active, reads come from the buffer, so they show pending changes and
  // AddNew's defaults instead of the current record.
  QVariant Get(int i) {
    CheckOpen();
    if (i < 0 || i >= static_cast<int>(cols.size())) NotFoundItem();
    if (editMode != dbEditNone) return FromStored(buf[i], cols[i].type);
    LoadCurrent();
    if (cacheGone) Fail(3167, QStringLiteral("Record is deleted."));
    return cache[i];
  }

  // The value is converted when it is set, so a wrong type or an overlong text fails here rather
  // than at Update. Expression columns, which have no table, cannot be written.
  void Set(int i, const QVariant& v) {
    CheckOpen();
    if (i < 0 || i >= static_cast<int>(cols.size())) NotFoundItem();
    if (editMode == dbEditNone) Fail(3020, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    const Column& c = cols[i];
    if (c.table.isEmpty()) Fail(3113, QStringLiteral("Cannot update '%1'; field not updatable.").arg(c.name));
    if (c.autoField && editMode == dbEditInProgress)
      Fail(3113, QStringLiteral("Cannot update '%1'; field not updatable.").arg(c.name));
    buf[i] = ToStored(v, c.type, c.size);
    dirty[i] = true;
  }

  // Bumping the shared generation makes the cached row of every set on this data stale.
  void Bump() { ++data->generation; }
};

// Sets are only marked closed, not freed, because their owners still hold them; any later call on
// one raises 3420. Statements are finalized before the handle closes. An open user transaction is
// rolled back. Closing the lock descriptor releases every lock taken through it at once.
void Database::Impl::CloseAll() {
  for (Recordset::Impl* s : std::vector<Recordset::Impl*>(sets.begin(), sets.end())) {
    if (s->lockedTable) RemoveReader(s->table);
    s->lockedTable = false;
    s->open = false;
  }
  sets.clear();
  for (sqlite3_stmt* st : stmts) sqlite3_finalize(st);
  stmts.clear();
  if (db) {
    if (transDepth > 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    db = nullptr;
  }
  transDepth = 0;
  if (lockFd >= 0) {
    ::close(lockFd);  // drops every lock this connection held
    lockFd = -1;
  }
  tableReaders.clear();
  structureLocks.clear();
}

// ---------------------------------------------------------------------------------------------
// TableDef

FieldDef TableDef::CreateField(const QString& name, int type, int size) const {
  FieldDef f;
  f.Name = name;
  f.Type = type;
  f.Size = size;
  return f;
}

// Names match case-insensitively; an unknown name raises 3265.
const FieldDef& TableDef::Field(const QString& name) const {
  for (const auto& f : Fields)
    if (f.Name.compare(name, Qt::CaseInsensitive) == 0) return f;
  NotFoundItem();
}

// ---------------------------------------------------------------------------------------------
// Field

QString Field::Name() const { return rs_->FieldName(index_); }
// Every field accessor forwards to the record set by column index, so a Field holds no values of
// its own.
int Field::Type() const { return rs_->FieldType(index_); }
int Field::Size() const { return rs_->FieldSize(index_); }
QVariant Field::Value() const { return rs_->FieldValue(index_); }
void Field::SetValue(const QVariant& v) { rs_->SetFieldValue(index_, v); }

// ---------------------------------------------------------------------------------------------
// Opening

namespace {

// For up to 5000 ms, statements retry while another connection writes; after that SQLITE_BUSY
// surfaces as 3260. Extended codes are turned off so only primary codes come back. KblIsNull and
// the one- and two-argument forms of Nz are registered for translated SQL to call.
void Configure(Database::Impl* c) {
  sqlite3_busy_timeout(c->db, 5000);
  sqlite3_extended_result_codes(c->db, 0);
  sqlite3_create_function(c->db, "KblIsNull", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, IsNullFn, nullptr, nullptr);
  sqlite3_create_function(c->db, "Nz", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, NzFn, nullptr, nullptr);
  sqlite3_create_function(c->db, "Nz", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, NzFn, nullptr, nullptr);
  // The file may sit in a shared folder: keep the rollback journal.
  c->Exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
}

// Takes the file's use lock: shared, or exclusive.
void TakeUseLock(Database::Impl* c) {
  // The sidecar is created if needed, and opened read-only when it cannot be written. A read-only
  // descriptor still allows shared locks.
  const QString lockName = LockFileName(c->path);
  c->lockFd = ::open(QFile::encodeName(lockName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (c->lockFd < 0) c->lockFd = ::open(QFile::encodeName(lockName).constData(), O_RDONLY | O_CLOEXEC);
  if (c->lockFd < 0) {
    // No sidecar possible (a read-only folder): only shared reading makes sense then.
    if (c->exclusive || !c->readOnly)
      Fail(3051, QStringLiteral("Cannot use the file '%1': its folder cannot be written to, or you need "
                                "permission to change its data.").arg(FileOnly(c->path)));
    return;
  }
  // Byte 0 holds the use lock: an exclusive opener takes it for writing, a shared opener for
  // reading.
  if (c->exclusive) {
    if (!SetLock(c->lockFd, F_WRLCK, 0)) {
      // A read lock is blocked only by a write lock. So a conflict here means another connection
      // holds the file exclusively (3356); otherwise only shared users are in the way (3196).
      const bool heldExclusively = Conflicts(c->lockFd, F_RDLCK, 0);
      ::close(c->lockFd);
      c->lockFd = -1;
      if (heldExclusively)
        Fail(3356, QStringLiteral("You attempted to open a database that is already opened exclusively by "
                                  "another user. Try again when the database is available."));
      Fail(3196, QStringLiteral("The database '%1' is already in use by another person or process. When the "
                                "database is available, try the operation again.").arg(FileOnly(c->path)));
    }
  } else if (!SetLock(c->lockFd, F_RDLCK, 0)) {
    ::close(c->lockFd);
    c->lockFd = -1;
    Fail(3045, QStringLiteral("Couldn't use '%1'; file already in use.").arg(FileOnly(c->path)));
  }
}

// The order of steps matters. The file is checked before it is touched, because SQLite would
// quietly turn an empty file into a database. The use lock is taken before opening, so an
// exclusive conflict is refused before any read. Opening does not read the file, so the schema
// query that follows is where a non-database is detected.
std::shared_ptr<Database::Impl> OpenImpl(const QString& path, bool exclusive, bool readOnly, bool create) {
  auto c = std::make_shared<Database::Impl>();
  c->path = path;
  c->exclusive = exclusive;
  c->readOnly = readOnly;
  QFileInfo fi(path);
  if (!create) {
    if (!fi.exists()) Fail(3024, QStringLiteral("Could not find file '%1'.").arg(path));
    // An empty file is no database; opening it would turn it into one.
    if (fi.size() == 0)
      Fail(3049, QStringLiteral("Cannot open database '%1'. It may not be a database that Korbela recognizes, "
                                "or the file may be damaged.").arg(fi.fileName()));
    // Anything that does not start like a database file is refused before it is touched.
    QFile probe(path);
    // When the probe cannot be opened, the header check is skipped and SQLite's own open reports
    // the problem.
    if (probe.open(QIODevice::ReadOnly) && !probe.read(16).startsWith("SQLite format 3"))
      Fail(3049, QStringLiteral("Cannot open database '%1'. It may not be a database that Korbela recognizes, "
                                "or the file may be damaged.").arg(fi.fileName()));
  } else if (fi.exists()) {
    Fail(3204, QStringLiteral("Database already exists."));
  }
  TakeUseLock(c.get());
  int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (create) flags |= SQLITE_OPEN_CREATE;
  // NOMUTEX puts the connection in multi-thread mode, so it must not be used by two threads at
  // once.
  flags |= SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &c->db, flags, nullptr);
  // sqlite3_open_v2 can hand back a handle even when it fails. That handle must be closed, but
  // only after FailSqlite has read its message.
  if (rc != SQLITE_OK) {
    sqlite3* db = c->db;
    c->db = nullptr;
    try {
      FailSqlite(db, rc, path);
    } catch (...) {
      // Rethrowing keeps the numbered DbError. Destroying c closes the lock descriptor taken
      // above.
      sqlite3_close_v2(db);
      throw;
    }
  }
  // Reading the schema tells a database from anything else.
  {
    sqlite3_stmt* st = nullptr;
    int r = sqlite3_prepare_v2(c->db, "SELECT count(*) FROM sqlite_schema", -1, &st, nullptr);
    if (r == SQLITE_OK) r = sqlite3_step(st);
    sqlite3_finalize(st);
    // A non-database file surfaces here as SQLITE_NOTADB and becomes 3049.
    if (r != SQLITE_ROW && r != SQLITE_OK && r != SQLITE_DONE) c->Raise(r);
  }
  Configure(c.get());
  if (create) c->Exec(QStringLiteral("PRAGMA application_id=1262636119"));  // "KBLW": never an empty file
  return c;
}

}  // namespace

Database::Database() = default;
Database::~Database() = default;

DatabasePtr OpenDatabase(const QString& path, bool exclusive, bool readOnly) {
  DatabasePtr d(new Database());
  d->d_ = OpenImpl(path, exclusive, readOnly, false);
  return d;
}

// The second argument is ignored; a new database is always opened shared and writable.
DatabasePtr CreateDatabase(const QString& path, const QString&) {
  DatabasePtr d(new Database());
  d->d_ = OpenImpl(path, false, false, true);
  return d;
}

// The source is opened exclusively so no other connection can write while VACUUM INTO writes the
// compacted copy. The source itself is unchanged. An existing target is refused before the source
// is opened.
void CompactDatabase(const QString& source, const QString& target) {
  if (QFileInfo::exists(target)) Fail(3204, QStringLiteral("Database already exists."));
  DatabasePtr d = OpenDatabase(source, true);
  d->impl()->Exec(QStringLiteral("VACUUM INTO %1").arg(SqlQuote(target)));
  d->Close();
}

// integrity_check's first row reads "ok" for a sound file. Otherwise REINDEX rebuilds every index
// and the check runs again, and a file still failing raises 3056. A file that cannot be read as a
// database (3049) is reported as 3056 too. The connection is closed before any error leaves, so
// the exclusive lock is not kept.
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

// ---------------------------------------------------------------------------------------------
// Database

QString Database::Name() const { return d_->path; }
bool Database::IsOpen() const { return d_->IsOpen(); }
bool Database::IsExclusive() const { return d_->exclusive; }

namespace {

// table_info returns one row per column: index 1 is the name, 2 the declared type, 4 the default
// as SQL text and 5 whether it is in the primary key. A column with no declared type reads as type
// 7. An auto number needs both a declared INTEGER and the primary key.
std::vector<FieldDef> ReadFields(Database::Impl* c, const QString& table) {
  std::vector<FieldDef> out;
  sqlite3_stmt* st = c->Prepare(QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdent(table)));
  while (true) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      sqlite3_finalize(st);
      c->Raise(rc);
    }
    FieldDef f;
    f.Name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    const TypeInfo t = ParseDeclType(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
    const bool pk = sqlite3_column_int(st, 5) != 0;
    f.Type = t.type ? t.type : 7;
    f.Size = t.size;
    if (t.autoField && pk) f.Attributes |= dbAutoIncrField;
    // Text and memo fields always read back as allowing zero-length strings; other types never do.
    f.AllowZeroLength = f.Type == dbText || f.Type == dbMemo;
    if (sqlite3_column_type(st, 4) != SQLITE_NULL) {
      QString dv = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 4)));
      // A quoted default is unquoted, with '' restored to '. Any other default is read as a number
      // and converted to the field's type, e.g. DEFAULT -1 on a BIT field reads as true.
      if (dv.size() >= 2 && dv.startsWith(QLatin1Char('\'')) && dv.endsWith(QLatin1Char('\'')))
        f.DefaultValue = dv.mid(1, dv.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
      else
        f.DefaultValue = FromStored(QVariant(dv.toDouble()), f.Type);
    }
    out.push_back(f);
  }
  sqlite3_finalize(st);
  return out;
}

// The statement is cached because names are looked up on almost every call. SQLite's own tables
// such as sqlite_sequence are skipped; the underscore is escaped because it is a LIKE wildcard.
// Names are sorted ignoring case, which the indexed lookups rely on. The reset ends the
// statement's read.
QStringList TableNames(Database::Impl* c) {
  QStringList names;
  sqlite3_stmt* st = c->Cached(QStringLiteral(
      "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name COLLATE NOCASE"));
  while (c->Step(st)) names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_reset(st);
  return names;
}

// Returns the stored spelling of a name matched ignoring case, or an empty string when there is
// none. Each call reads the full table list.
QString ActualTableName(Database::Impl* c, const QString& name) {
  for (const QString& t : TableNames(c))
    if (t.compare(name, Qt::CaseInsensitive) == 0) return t;
  return QString();
}

// An auto number becomes the rowid with AUTOINCREMENT, so numbers never repeat within the table.
// Text collates without case, so comparisons and keys ignore case. The constraints are named len_
// and zl_ so FailSqlite can tell the two failures apart. For example, Name TEXT(30) without
// zero-length strings gives "Name" TEXT(30) COLLATE NOCASE CONSTRAINT "len_Name"
// CHECK(length("Name")<=30) CONSTRAINT "zl_Name" CHECK("Name"<>'').
QString ColumnSql(const FieldDef& f) {
  const QString id = QuoteIdent(f.Name);
  if (f.Attributes & dbAutoIncrField) return id + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
  QString s = id + QLatin1Char(' ') + DeclType(f);
  const bool text = f.Type == dbText || f.Type == dbMemo;
  if (text) s += QStringLiteral(" COLLATE NOCASE");
  if (!IsNullish(f.DefaultValue)) {
    // The default is converted to its stored form with size 0, so no length limit applies, and
    // written as a literal of that form.
    const Stored v = ToStored(f.DefaultValue, f.Type, 0);
    if (v.typeId() == QMetaType::QString) s += QStringLiteral(" DEFAULT ") + SqlQuote(v.toString());
    else if (v.typeId() == QMetaType::Double) s += QStringLiteral(" DEFAULT ") + QString::number(v.toDouble(), 'g', 17);
    else s += QStringLiteral(" DEFAULT ") + QString::number(v.toLongLong());
  }
  // Quotes are removed from the name so it fits inside the quoted constraint name.
  const QString safe = QString(f.Name).replace(QLatin1Char('"'), QString());
  if (f.Type == dbText)
    s += QStringLiteral(" CONSTRAINT \"len_%1\" CHECK(length(%2)<=%3)").arg(safe, id).arg(f.Size > 0 ? f.Size : 255);
  if (text && !f.AllowZeroLength) s += QStringLiteral(" CONSTRAINT \"zl_%1\" CHECK(%2<>'')").arg(safe, id);
  return s;
}

}  // namespace

// The second argument is ignored. A statement that returns rows is stepped once only. Every open
// set is bumped, because any statement might have changed its rows.
long Database::Execute(const QString& sql, int) {
  Impl* c = d_.get();
  c->CheckOpen();
  QString text = TranslateJetSql(sql);
  static const QRegularExpression insertAll(
      QStringLiteral("^\\s*INSERT\\s+INTO\\s+(\\w+)\\s+SELECT\\s+\\*\\s+FROM\\s+(\\w+)(.*)$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  auto m = insertAll.match(text);
  // "INSERT INTO t SELECT * FROM s" is rewritten to list only the columns both tables share, in
  // the target's order. Target (A,B,C) and source (C,A) give INSERT INTO "t" ("A","C") SELECT
  // "A","C" FROM "s", plus any tail such as a WHERE clause.
  if (m.hasMatch()) {
    // Columns are matched by name; fields the source lacks take their defaults.
    const QString target = m.captured(1), src = m.captured(2);
    if (ActualTableName(c, target).isEmpty() || ActualTableName(c, src).isEmpty()) {
      const QString missing = ActualTableName(c, target).isEmpty() ? target : src;
      Fail(3078, QStringLiteral("The database engine cannot find the input table or query '%1'. Make sure "
                                "it exists and that its name is spelled correctly.").arg(missing));
    }
    const auto tf = ReadFields(c, target), sf = ReadFields(c, src);
    QStringList common;
    for (const auto& f : tf)
      for (const auto& g : sf)
        if (f.Name.compare(g.Name, Qt::CaseInsensitive) == 0) common << QuoteIdent(f.Name);
    if (common.isEmpty()) Fail(3127, QStringLiteral("The INSERT INTO statement contains no field of the source."));
    const QString list = common.join(QLatin1Char(','));
    // %2 appears twice, so the same column list fills both the INSERT and the SELECT.
    text = QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3%4").arg(QuoteIdent(target), list, QuoteIdent(src), m.captured(3));
  }
  sqlite3_stmt* st = c->Prepare(text);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) c->Raise(rc, sql);
  c->affected = sqlite3_changes(c->db);
  for (Recordset::Impl* s : c->sets) s->Bump();
  return c->affected;
}

long Database::RecordsAffected() const { return d_->affected; }

// The field lists are read from the file on every call; nothing is cached.
std::vector<TableDef> Database::TableDefs() const {
  d_->CheckOpen();
  std::vector<TableDef> out;
  for (const QString& n : TableNames(d_.get())) {
    TableDef t;
    t.Name = n;
    t.Fields = ReadFields(d_.get(), n);
    out.push_back(std::move(t));
  }
  return out;
}

int Database::TableDefCount() const {
  d_->CheckOpen();
  return static_cast<int>(TableNames(d_.get()).size());
}

// The index counts in the case-insensitive sorted order: with tables "b" and "A", index 0 is "A".
TableDef Database::TableDefItem(int index) const {
  d_->CheckOpen();
  const QStringList names = TableNames(d_.get());
  if (index < 0 || index >= names.size()) NotFoundItem();
  return TableDefItem(names[index]);
}

TableDef Database::TableDefItem(const QString& name) const {
  d_->CheckOpen();
  const QString actual = ActualTableName(d_.get(), name);
  if (actual.isEmpty()) NotFoundItem();
  TableDef t;
  t.Name = actual;
  t.Fields = ReadFields(d_.get(), actual);
  return t;
}

bool Database::TableExists(const QString& name) const {
  d_->CheckOpen();
  return !ActualTableName(d_.get(), name).isEmpty();
}

// Builds the definition in memory only; nothing is written until AppendTableDef.
TableDef Database::CreateTableDef(const QString& name) const {
  TableDef t;
  t.Name = name;
  return t;
}

// The structure lock comes before CREATE TABLE, so the table cannot be created while another
// connection has a same-named table's byte open. If this connection dropped a table of the same
// name earlier in its transaction, the auto numbers continue from the old table's sequence. With a
// saved sequence of 120, the rebuilt table's first auto number is 121. That row is only written
// when the new table uses AUTOINCREMENT.
void Database::AppendTableDef(const TableDef& def) {
  Impl* c = d_.get();
  c->CheckOpen();
  if (def.Fields.empty()) Fail(3264, QStringLiteral("No field defined--cannot append TableDef or Index."));
  if (!ActualTableName(c, def.Name).isEmpty()) Fail(3010, QStringLiteral("Table '%1' already exists.").arg(def.Name));
  c->LockStructure(def.Name);
  QStringList cols;
  for (const FieldDef& f : def.Fields) cols << ColumnSql(f);
  c->Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(QuoteIdent(def.Name), cols.join(QStringLiteral(", "))));
  auto it = c->droppedSequences.find(def.Name.toLower());
  if (it != c->droppedSequences.end()) {
    c->Exec(QStringLiteral("INSERT INTO sqlite_sequence(name, seq) SELECT %1, %2 WHERE EXISTS "
                           "(SELECT 1 FROM sqlite_schema WHERE name=%1 AND sql LIKE '%%AUTOINCREMENT%%')")
                .arg(SqlQuote(def.Name)).arg(it->second));
    c->droppedSequences.erase(it);
  }
}

// The table's last auto number is saved under its lower-cased name before the drop.
// sqlite_sequence exists only once some AUTOINCREMENT table has been created, so its existence is
// checked first. Open sets are bumped so a dynaset on the dropped table stops serving cached rows.
void Database::DeleteTableDef(const QString& name) {
  Impl* c = d_.get();
  c->CheckOpen();
  const QString actual = ActualTableName(c, name);
  if (actual.isEmpty()) NotFoundItem();
  c->LockStructure(actual);
  // Remember the table's last auto number, so a table rebuilt under this name never reuses one.
  sqlite3_stmt* has = c->Cached(QStringLiteral("SELECT 1 FROM sqlite_schema WHERE name='sqlite_sequence'"));
  const bool hasSequences = c->Step(has);
  sqlite3_reset(has);
  if (hasSequences) {
    sqlite3_stmt* st = c->Prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name=%1").arg(SqlQuote(actual)));
    if (sqlite3_step(st) == SQLITE_ROW) c->droppedSequences[actual.toLower()] = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  c->Exec(QStringLiteral("DROP TABLE %1").arg(QuoteIdent(actual)));
  for (Recordset::Impl* s : c->sets) s->Bump();
}

// Renaming to the same name in a different case is allowed, because the clash is the table itself.
// Both names are locked, the old and the new. When the new name carries a remembered sequence, the
// table's sequence is raised to at least that value: a saved 120 over a current 80 gives 120.
void Database::RenameTableDef(const QString& oldName, const QString& newName) {
  Impl* c = d_.get();
  c->CheckOpen();
  const QString actual = ActualTableName(c, oldName);
  if (actual.isEmpty()) NotFoundItem();
  const QString clash = ActualTableName(c, newName);
  if (!clash.isEmpty() && clash.compare(actual, Qt::CaseInsensitive) != 0)
    Fail(3012, QStringLiteral("Object '%1' already exists.").arg(newName));
  c->LockStructure(actual);
  c->LockStructure(newName);
  c->Exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QuoteIdent(actual), QuoteIdent(newName)));
  auto it = c->droppedSequences.find(newName.toLower());
  if (it != c->droppedSequences.end()) {
    c->Exec(QStringLiteral("UPDATE sqlite_sequence SET seq=max(seq, %1) WHERE name=%2").arg(it->second).arg(SqlQuote(newName)));
    c->droppedSequences.erase(it);
  }
}

void Database::BeginTrans() { d_->Begin(); }
void Database::CommitTrans() { d_->Commit(); }
// Undone writes leave stale rows in the caches, so every set is bumped. A commit changes no
// values, so it bumps nothing.
void Database::Rollback() {
  d_->Roll();
  for (Recordset::Impl* s : d_->sets) s->Bump();
}
bool Database::InTransaction() const { return d_->transDepth > 0; }

// A no-op, kept so callers of Idle need no changes.
void Database::Idle(int) {}

void Database::Close() { d_->CloseAll(); }

// ---------------------------------------------------------------------------------------------
// OpenRecordset

namespace {

// Column names and declared types come from the prepared statement. SQLite's origin metadata
// supplies the table and the column within it; both are null for expressions. The first pass
// counts plain names, and the second qualifies repeated ones. For example, both tables' ID columns
// in a join are reported as a.ID and b.ID, while the plain "id" finds the first of them.
void Describe(Recordset::Impl* r, sqlite3_stmt* st) {
  const int n = sqlite3_column_count(st);
  QHash<QString, int> seen;
  r->cols.clear();
  for (int i = 0; i < n; ++i) {
    Column c;
    c.plain = QString::fromUtf8(sqlite3_column_name(st, i));
    const char* tb = sqlite3_column_table_name(st, i);
    const char* on = sqlite3_column_origin_name(st, i);
    c.table = tb ? QString::fromUtf8(tb) : QString();
    c.origin = on ? QString::fromUtf8(on) : c.plain;
    const TypeInfo t = ParseDeclType(sqlite3_column_decltype(st, i));
    c.type = t.type;
    c.size = t.size;
    c.autoField = t.autoField;
    c.name = c.plain;
    seen[c.plain.toLower()]++;
    r->cols.push_back(c);
  }
  r->colIndex.clear();
  for (int i = 0; i < n; ++i) {
    Column& c = r->cols[i];
    if (seen[c.plain.toLower()] > 1 && !c.table.isEmpty()) c.name = c.table + QLatin1Char('.') + c.origin;
    const QString low = c.plain.toLower();
    if (!r->colIndex.contains(low)) r->colIndex.insert(low, i);
    if (!c.table.isEmpty()) {
      const QString q = (c.table + QLatin1Char('.') + c.origin).toLower();
      if (!r->colIndex.contains(q)) r->colIndex.insert(q, i);
    }
    // The reported name is inserted last and overwrites, so it always reaches its own column even
    // when another column's plain name is the same.
    r->colIndex.insert(c.name.toLower(), i);
  }
}

// The single table a set reads, or empty for joins and other statements.
struct SingleTable {
  // tail holds the WHERE and ORDER BY part, if any, copied into the rowid and row queries.
  QString table, selectList, tail;
};

// Accepts SELECT list FROM one table, given bare or double-quoted, optionally followed by WHERE or
// ORDER BY; anything else fails to match. DISTINCT, parentheses and GROUP BY are refused because
// their rows no longer stand for single rowids. For example, "SELECT Name FROM employee WHERE
// Age>30 ORDER BY Name" gives table employee, list Name, tail " WHERE Age>30 ORDER BY Name".
std::optional<SingleTable> ParseSingleTable(const QString& sql) {
  static const QRegularExpression re(
      QStringLiteral("^\\s*SELECT\\s+(.+?)\\s+FROM\\s+(\\w+|\"[^\"]+\")(\\s+(?:WHERE|ORDER)\\b.*)?\\s*;?\\s*$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  auto m = re.match(sql);
  if (!m.hasMatch()) return std::nullopt;
  SingleTable s;
  s.selectList = m.captured(1).trimmed();
  if (s.selectList.startsWith(QLatin1String("DISTINCT"), Qt::CaseInsensitive)) return std::nullopt;
  if (s.selectList.contains(QLatin1Char('('))) return std::nullopt;  // aggregates and expressions
  s.table = m.captured(2);
  if (s.table.startsWith(QLatin1Char('"'))) s.table = s.table.mid(1, s.table.size() - 2);
  s.tail = m.captured(3);
  if (s.tail.contains(QLatin1String("GROUP BY"), Qt::CaseInsensitive)) return std::nullopt;
  return s;
}

}  // namespace

// Every type other than snapshot becomes a dynaset. A snapshot, or any query not on a single
// table, copies all its values at once and is read-only. A single-table dynaset reads only the
// rowids in the query's order and reads each record when it becomes current. It is updatable
// unless the connection is read-only, and it holds the table's shared lock while open.
RecordsetPtr Database::OpenRecordset(const QString& source, int type, int options) {
  Impl* c = d_.get();
  c->CheckOpen();
  QString sql = source.trimmed();
  // A bare table name is wrapped into a query: "employee" becomes SELECT * FROM [employee], which
  // TranslateJetSql then converts.
  if (!sql.contains(QLatin1Char(' ')) && !sql.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
    sql = QStringLiteral("SELECT * FROM [") + sql + QLatin1Char(']');
  sql = TranslateJetSql(sql);

  RecordsetPtr rs(new Recordset());
  rs->d_ = std::make_unique<Recordset::Impl>();
  Recordset::Impl* r = rs->d_.get();
  r->conn = d_;
  r->owner = rs.get();
  r->type = type == dbOpenSnapshot ? dbOpenSnapshot : dbOpenDynaset;
  r->options = options;
  r->source = source;
  r->data = std::make_shared<SharedRows>();

  auto single = ParseSingleTable(sql);
  if (single) {
    const QString actual = ActualTableName(c, single->table);
    if (actual.isEmpty())
      Fail(3078, QStringLiteral("The database engine cannot find the input table or query '%1'. Make sure "
                                "it exists and that its name is spelled correctly.").arg(single->table));
    r->table = actual;
    r->selectList = single->selectList;
    // The key and row queries share the same tail, so keys come in the query's order and filter.
    r->keySql = QStringLiteral("SELECT rowid FROM %1%2").arg(QuoteIdent(actual), single->tail);
    r->rowSql = QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?").arg(single->selectList, QuoteIdent(actual));
    r->hasKeys = true;
  }
  // Column descriptions come from the statement itself.
  {
    sqlite3_stmt* st = c->Prepare(sql);
    Describe(r, st);
    if (r->type == dbOpenSnapshot || !single) {
      // A snapshot copies the values; with a single table it keeps the keys too (for FindFirst).
      sqlite3_finalize(st);
      QString readSql = sql;
      if (single)
        readSql = QStringLiteral("SELECT rowid, %1 FROM %2%3").arg(single->selectList, QuoteIdent(r->table), single->tail);
      st = c->Prepare(readSql);
      const int off = single ? 1 : 0;
      while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
          sqlite3_finalize(st);
          c->Raise(rc, source);
        }
        std::vector<QVariant> row(r->cols.size());
        for (size_t i = 0; i < r->cols.size(); ++i)
          row[i] = FromStored(ReadColumn(st, static_cast<int>(i) + off), r->cols[i].type);
        if (single) r->data->keys.push_back(sqlite3_column_int64(st, 0));
        r->data->rows.push_back(std::move(row));
      }
      sqlite3_finalize(st);
      r->updatable = false;
      if (!single) r->hasKeys = false;
    } else {
      sqlite3_finalize(st);
      sqlite3_stmt* ks = c->Prepare(r->keySql);
      while (true) {
        const int rc = sqlite3_step(ks);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
          sqlite3_finalize(ks);
          c->Raise(rc, source);
        }
        r->data->keys.push_back(sqlite3_column_int64(ks, 0));
      }
      sqlite3_finalize(ks);
      // A dynaset counts as a reader even on a read-only connection, so no other connection can
      // change the table's structure while it is open.
      r->updatable = !c->readOnly;
      c->AddReader(r->table);
      r->lockedTable = true;
    }
  }
  c->sets.insert(r);
  r->SetPos(0);  // the first record, or EOF (and BOF) when empty
  return rs;
}

// ---------------------------------------------------------------------------------------------
// Recordset

Recordset::Recordset() = default;
Recordset::~Recordset() = default;

int Recordset::Type() const { return d_->type; }
bool Recordset::Updatable() const { return d_->updatable; }

// The count is exact from the start, because all keys are read when the set opens. It includes
// records added through this set or its clones.
long Recordset::RecordCount() const {
  d_->CheckOpen();
  return d_->Size();
}

// Current runs first so that a record deleted through a clone turns into Deleted, which is neither
// EOF nor BOF. An empty set is both.
bool Recordset::EOF_() const {
  d_->CheckOpen();
  d_->Current();
  return d_->Size() == 0 || d_->at == Impl::At::Eof;
}

bool Recordset::BOF() const {
  d_->CheckOpen();
  d_->Current();
  return d_->Size() == 0 || d_->at == Impl::At::Bof;
}

// An empty set raises 3021.
void Recordset::MoveFirst() {
  d_->CheckOpen();
  d_->editMode = dbEditNone;  // a move abandons an unsaved edit buffer
  if (d_->Size() == 0) NoCurrentRecord();
  d_->SetPos(0);
}

void Recordset::MoveLast() {
  d_->CheckOpen();
  d_->editMode = dbEditNone;
  if (d_->Size() == 0) NoCurrentRecord();
  d_->SetPos(d_->Size() - 1);
}

// Keys [4,9,12] with 9 deleted become [4,12] with hint 1; MoveNext then goes to SetPos(1), which
// is 12. From BOF it goes to the first record; at EOF it raises 3021.
void Recordset::MoveNext() {
  Impl* r = d_.get();
  r->CheckOpen();
  r->editMode = dbEditNone;
  const long i = r->Current();
  switch (r->at) {
    case Impl::At::Record: r->SetPos(i + 1); break;
    case Impl::At::Bof: r->SetPos(0); break;
    case Impl::At::Deleted: r->SetPos(r->hint); break;  // the follower took the deleted one's slot
    case Impl::At::Eof: NoCurrentRecord();
  }
}

// After the same delete, MovePrevious goes to hint - 1 = 0, which is 4. From EOF it goes to the
// last record.
void Recordset::MovePrevious() {
  Impl* r = d_.get();
  r->CheckOpen();
  r->editMode = dbEditNone;
  const long i = r->Current();
  switch (r->at) {
    case Impl::At::Record: r->SetPos(i - 1); break;
    case Impl::At::Eof: r->SetPos(r->Size() - 1); break;
    case Impl::At::Deleted: r->SetPos(r->hint - 1); break;
    case Impl::At::Bof: NoCurrentRecord();
  }
}

// A current record is required even for 0 rows. Moving past either end lands on BOF or EOF: from
// index 2, Move(-5) gives -3, which is BOF. Move(0) keeps the edit buffer.
void Recordset::Move(long rows) {
  d_->CheckOpen();
  const long i = d_->Current();
  if (i < 0) NoCurrentRecord();
  if (rows == 0) return;
  d_->editMode = dbEditNone;
  d_->SetPos(i + rows);
}

// The position is zero-based, and -1 when there is no current record.
long Recordset::AbsolutePosition() const {
  d_->CheckOpen();
  return d_->Current();
}

void Recordset::SetAbsolutePosition(long p) {
  d_->CheckOpen();
  if (p < 0 || p >= d_->Size()) Fail(3001, QStringLiteral("Invalid argument."));
  d_->editMode = dbEditNone;
  d_->SetPos(p);
}

// A bookmark is the rowid for keyed sets and the row index otherwise. It stays valid across clones
// that share the data.
Bookmark Recordset::GetBookmark() const {
  d_->CheckOpen();
  if (d_->Current() < 0) NoCurrentRecord();
  return d_->curKey;
}

// A bookmark whose record is gone raises 3159.
void Recordset::SetBookmark(Bookmark b) {
  d_->CheckOpen();
  d_->editMode = dbEditNone;
  const long i = d_->Locate(b);
  if (i < 0) Fail(3159, QStringLiteral("Not a valid bookmark."));
  d_->SetPos(i);
}

Bookmark Recordset::LastModified() const {
  d_->CheckOpen();
  if (!d_->hasLastModified) Fail(3159, QStringLiteral("Not a valid bookmark."));
  return d_->lastModified;
}

// The clone shares the keys, rows and generation and copies the column definitions. It starts at
// BOF with its own empty cache, buffer and defaults. An updatable clone counts as one more reader
// of the table.
RecordsetPtr Recordset::Clone() {
  d_->CheckOpen();
  RecordsetPtr rs(new Recordset());
  rs->d_ = std::make_unique<Recordset::Impl>();
  Impl* r = rs->d_.get();
  const Impl* s = d_.get();
  r->conn = s->conn;
  r->owner = rs.get();
  r->type = s->type;
  r->options = s->options;
  r->updatable = s->updatable;
  r->table = s->table;
  r->selectList = s->selectList;
  r->keySql = s->keySql;
  r->rowSql = s->rowSql;
  r->source = s->source;
  r->cols = s->cols;
  r->colIndex = s->colIndex;
  r->data = s->data;
  r->hasKeys = s->hasKeys;
  r->at = Impl::At::Bof;  // no current record until a move
  if (r->updatable) {
    r->conn->AddReader(r->table);
    r->lockedTable = true;
  }
  r->conn->sets.insert(r);
  return rs;
}

namespace {

// The keys of the set's records that match criteria (records of its table, found by the engine).
std::unordered_set<int64_t> Matches(Recordset::Impl* r, const QString& criteria) {
  std::unordered_set<int64_t> hits;
  const long n = r->Size();
  if (n == 0) return hits;
  if (!r->hasKeys) Fail(3251, QStringLiteral("Operation is not supported for this type of object."));
  const QString crit = TranslateJetSql(criteria);
  QString sql;
  if (n <= 500) {
    QStringList ks;
    for (int64_t k : r->data->keys) ks << QString::number(k);
    sql = QStringLiteral("SELECT rowid FROM %1 WHERE rowid IN (%2) AND (%3)").arg(QuoteIdent(r->table), ks.join(QLatin1Char(',')), crit);
  } else {
    sql = QStringLiteral("SELECT rowid FROM %1 WHERE (%2)").arg(QuoteIdent(r->table), crit);
  }
  sqlite3_stmt* st = r->conn->Prepare(sql);
  while (true) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      sqlite3_finalize(st);
      r->conn->Raise(rc, criteria);
    }
    hits.insert(sqlite3_column_int64(st, 0));
  }
  sqlite3_finalize(st);
  return hits;
}

// Scans positions from `from` in steps of ±1 while inside the set; the first key among the hits
// becomes current. Without a hit, the position and any edit buffer stay as they were.
void Find(Recordset::Impl* r, const QString& criteria, long from, int step) {
  r->CheckOpen();
  const std::unordered_set<int64_t> hits = Matches(r, criteria);
  const long n = r->Size();
  if (!hits.empty())
    for (long i = from; i >= 0 && i < n; i += step) {
      if (hits.count(r->data->keys[i])) {
        r->editMode = dbEditNone;
        r->SetPos(i);
        r->noMatch = false;
        return;
      }
    }
  r->noMatch = true;  // the current record stays
}

}  // namespace

void Recordset::FindFirst(const QString& criteria) { Find(d_.get(), criteria, 0, 1); }
// 1 - 2 is -1, so the search runs backward from the last record.
void Recordset::FindLast(const QString& criteria) { Find(d_.get(), criteria, d_->Size() - 1, 1 - 2); }
// From BOF the search starts at 0, from a deleted record at its follower's slot, and from EOF at
// Size(), so nothing is found.
void Recordset::FindNext(const QString& criteria) {
  Impl* r = d_.get();
  const long i = r->Current();
  long from = 0;
  if (r->at == Impl::At::Record) from = i + 1;
  else if (r->at == Impl::At::Deleted) from = r->hint;
  else if (r->at == Impl::At::Eof) from = r->Size();
  Find(r, criteria, from, 1);
}
// The search starts at the last record by default (from EOF), and from BOF at -1, so nothing is
// found.
void Recordset::FindPrevious(const QString& criteria) {
  Impl* r = d_.get();
  const long i = r->Current();
  long from = r->Size() - 1;
  if (r->at == Impl::At::Record) from = i - 1;
  else if (r->at == Impl::At::Deleted) from = r->hint - 1;
  else if (r->at == Impl::At::Bof) from = -1;
  Find(r, criteria, from, -1);
}
bool Recordset::NoMatch() const { return d_->noMatch; }

namespace {
[[noreturn]] void ReadOnlySet() { Fail(3027, QStringLiteral("Cannot update. Database or object is read-only.")); }
}  // namespace

// Defaults are read once per set and matched by origin name, ignoring case. The buffer starts from
// them with no column dirty, so an Update with nothing set inserts DEFAULT VALUES. The current
// record does not change.
void Recordset::AddNew() {
  Impl* r = d_.get();
  r->CheckOpen();
  if (!r->updatable) ReadOnlySet();
  // The buffer starts with the fields' defaults (read once per set).
  if (!r->defaultsReady) {
    r->defaults.assign(r->cols.size(), Stored());
    const std::vector<FieldDef> fields = ReadFields(r->conn.get(), r->table);
    for (size_t i = 0; i < r->cols.size(); ++i)
      for (const FieldDef& f : fields)
        if (f.Name.compare(r->cols[i].origin, Qt::CaseInsensitive) == 0 && !IsNullish(f.DefaultValue))
          r->defaults[i] = ToStored(f.DefaultValue, f.Type, 0);
    r->defaultsReady = true;
  }
  r->buf = r->defaults;
  r->dirty.assign(r->cols.size(), false);
  r->editMode = dbEditAdd;
}

// Stored values are read from the file again, not taken from the cache, and kept in orig for the
// change check at Update.
void Recordset::Edit() {
  Impl* r = d_.get();
  r->CheckOpen();
  if (!r->updatable) ReadOnlySet();
  if (!r->HasCurrent()) NoCurrentRecord();
  bool found = false;
  r->orig = r->ReadStored(r->curKey, &found);
  if (!found) Fail(3167, QStringLiteral("Record is deleted."));
  r->buf = r->orig;
  r->dirty.assign(r->cols.size(), false);
  r->editKey = r->curKey;
  r->editMode = dbEditInProgress;
}

// Only dirty columns are written, under their origin names. A failed write leaves the edit mode as
// it was, so the caller can retry or cancel, except in the changed-record case below.
void Recordset::Update() {
  Impl* r = d_.get();
  r->CheckOpen();
  if (r->editMode == dbEditNone) Fail(3020, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
  Database::Impl* c = r->conn.get();
  QStringList names;
  std::vector<Stored> values;
  for (size_t i = 0; i < r->cols.size(); ++i)
    if (r->dirty[i]) {
      names << QuoteIdent(r->cols[i].origin);
      values.push_back(r->buf[i]);
    }
  if (r->editMode == dbEditAdd) {
    // The new rowid is read after the step and before commit. It is appended to the shared keys,
    // so it comes last in the set whatever the sort order. It becomes LastModified while the
    // current record stays.
    Database::Impl::WriteScope w(c);
    QString sql;
    if (names.isEmpty()) {
      sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdent(r->table));
    } else {
      QStringList qs;
      for (int i = 0; i < names.size(); ++i) qs << QStringLiteral("?");
      sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(QuoteIdent(r->table), names.join(QLatin1Char(',')), qs.join(QLatin1Char(',')));
    }
    // The cache is keyed by SQL text, so repeated updates of the same columns reuse one statement.
    sqlite3_stmt* st = c->Cached(sql);
    for (size_t i = 0; i < values.size(); ++i) Bind(st, static_cast<int>(i) + 1, values[i]);
    c->Step(st, sql);
    sqlite3_reset(st);
    const int64_t key = sqlite3_last_insert_rowid(c->db);
    w.Commit();
    r->data->Append(key);
    r->lastModified = key;
    r->hasLastModified = true;
  } else {
    // The row is read again inside the write scope, so no other writer can step in between the
    // check and the update. Leaving by an exception rolls the scope back.
    Database::Impl::WriteScope w(c);
    bool found = false;
    const std::vector<Stored> now = r->ReadStored(r->editKey, &found);
    if (!found) Fail(3167, QStringLiteral("Record is deleted."));
    if ((r->options & dbSeeChanges) && now != r->orig) {
      r->editMode = dbEditNone;
      Fail(3197, QStringLiteral("The data has been changed. Another user edited this record and saved the "
                                "changes before you attempted to save your changes. Re-edit the record."));
    }
    if (!names.isEmpty()) {
      QStringList sets;
      for (const QString& n : names) sets << n + QStringLiteral("=?");
      const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?").arg(QuoteIdent(r->table), sets.join(QLatin1Char(',')));
      sqlite3_stmt* st = c->Cached(sql);
      for (size_t i = 0; i < values.size(); ++i) Bind(st, static_cast<int>(i) + 1, values[i]);
      sqlite3_bind_int64(st, static_cast<int>(values.size()) + 1, r->editKey);
      c->Step(st, sql);
      sqlite3_reset(st);
    }
    w.Commit();
    r->lastModified = r->editKey;
    r->hasLastModified = true;
  }
  r->editMode = dbEditNone;
  r->Bump();
}

void Recordset::CancelUpdate() {
  d_->CheckOpen();
  if (d_->editMode == dbEditNone) Fail(3020, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
  d_->editMode = dbEditNone;
}

int Recordset::EditMode() const { return d_->editMode; }

// Only one statement runs, so no write scope is needed. The key is removed from the shared list so
// clones see the delete. The position becomes Deleted with hint on the slot the follower now
// fills.
void Recordset::Delete() {
  Impl* r = d_.get();
  r->CheckOpen();
  if (!r->updatable) ReadOnlySet();
  const long pos = r->Current();
  if (pos < 0) NoCurrentRecord();
  r->editMode = dbEditNone;
  Database::Impl* c = r->conn.get();
  const QString sql = QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(QuoteIdent(r->table));
  sqlite3_stmt* st = c->Cached(sql);
  sqlite3_bind_int64(st, 1, r->curKey);
  c->Step(st, sql);
  sqlite3_reset(st);
  r->data->Erase(pos);
  r->at = Impl::At::Deleted;
  r->hint = pos;
  r->Bump();
}

// The key query runs again into a new SharedRows that only this set takes; clones keep the old
// list. The generation continues from the old one plus one, so a row cached under the old data
// cannot pass for fresh. Snapshots and non-keyed sets raise 3251.
void Recordset::Requery() {
  Impl* r = d_.get();
  r->CheckOpen();
  r->editMode = dbEditNone;
  if (!r->hasKeys || r->type == dbOpenSnapshot) Fail(3251, QStringLiteral("Operation is not supported for this type of object."));
  auto fresh = std::make_shared<SharedRows>();
  sqlite3_stmt* ks = r->conn->Prepare(r->keySql);
  while (r->conn->Step(ks, r->keySql)) fresh->keys.push_back(sqlite3_column_int64(ks, 0));
  sqlite3_finalize(ks);
  fresh->generation = r->data->generation + 1;
  r->data = fresh;
  r->SetPos(0);
}

// Close is harmless on a set whose Impl is gone, and when repeated.
void Recordset::Close() {
  if (d_) d_->Detach();
}

bool Recordset::IsOpen() const { return d_->open && d_->conn && d_->conn->IsOpen(); }

int Recordset::FieldCount() const {
  d_->CheckOpen();
  return static_cast<int>(d_->cols.size());
}

// The Field refers back to this set by index; it holds no value.
Field Recordset::Fields(int index) {
  d_->CheckOpen();
  if (index < 0 || index >= static_cast<int>(d_->cols.size())) NotFoundItem();
  return Field(this, index);
}

Field Recordset::Fields(const QString& name) {
  d_->CheckOpen();
  return Field(this, d_->Index(name));
}

// Uses the same lower-cased lookup as Index but never raises.
bool Recordset::HasField(const QString& name) const { return d_->colIndex.contains(name.toLower()); }

QVariant Recordset::Value(const QString& name) const { return d_->Get(d_->Index(name)); }
void Recordset::SetValue(const QString& name, const QVariant& v) { d_->Set(d_->Index(name), v); }

// Columns whose name repeats report a qualified name such as a.ID.
QString Recordset::FieldName(int index) const {
  if (index < 0 || index >= static_cast<int>(d_->cols.size())) NotFoundItem();
  return d_->cols[index].name;
}
// Expression columns have type 0 and report 7.
int Recordset::FieldType(int index) const {
  if (index < 0 || index >= static_cast<int>(d_->cols.size())) NotFoundItem();
  const int t = d_->cols[index].type;
  return t ? t : 7;
}
int Recordset::FieldSize(int index) const {
  if (index < 0 || index >= static_cast<int>(d_->cols.size())) NotFoundItem();
  return d_->cols[index].size;
}
QVariant Recordset::FieldValue(int index) const { return d_->Get(index); }
void Recordset::SetFieldValue(int index, const QVariant& v) { d_->Set(index, v); }

// Single quotes are doubled, so "it's" becomes 'it''s'.
QString SqlQuote(const QString& text) {
  QString t = text;
  t.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + t + QLatin1Char('\'');
}

}  // namespace kbl
