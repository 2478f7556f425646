#pragma once
// Inside the engine layer: the connection and record set state, and the helpers its files share.
// Private to src/store; the rest of the program uses store/engine.h.
#include <sqlite3.h>

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shell/errors.h"
#include "store/engine.h"

namespace kbl {

namespace engine_impl {

// How long a statement waits for another connection's write to end.
constexpr int kBusyTimeoutMs = 5000;

// Errors (dberrors.cpp)
[[noreturn]] void Fail(long number, const QString& text);
[[noreturn]] void NotFoundItem();
[[noreturn]] void NoCurrentRecord();
QString FileOnly(const QString& path);
// Turns an SQLite failure into the engine's numbered error.
[[noreturn]] void FailSqlite(sqlite3* db, int rc, const QString& path, const QString& sql = QString());

// Declared column types: each field keeps its type code (and a text's size) in its declared type
// (fieldvalues.cpp).
struct TypeInfo {
  int type = 0;  // 0: unknown (an expression)
  int size = 0;
  bool autoField = false;
};

TypeInfo ParseDeclType(const char* decl);
QString DeclType(const FieldDef& f);
QString QuoteIdent(const QString& name);

// Values between the program and the file (fieldvalues.cpp).
// A stored value (null, qint64, double or QString).
using Stored = QVariant;
Stored ReadColumn(sqlite3_stmt* st, int i);
void Bind(sqlite3_stmt* st, int i, const Stored& v);
// The same with a text written as UTF-8 at texts (moved on past it, up to end) and bound there without
// a copy: that room must stay as it is until the statement is reset. KeptRoom: the room v may take.
size_t KeptRoom(const Stored& v);
void BindKept(sqlite3_stmt* st, int i, const Stored& v, char*& texts, const char* end);
// What a stored value reads as in the program.
QVariant FromStored(const Stored& s, int type);
// The same, straight from a column of a statement's current row.
QVariant ReadValue(sqlite3_stmt* st, int i, int type);
bool IsNullish(const QVariant& v);
// What a program value stores as in a field of that type and size.
Stored ToStored(const QVariant& v, int type, int size);
// The same for a value that is not null (a null value stores as null).
Stored ToStoredValue(const QVariant& v, int type, int size);
// ToStoredValue of QVariant(d) and of QVariant(t), without making the QVariant on the usual paths.
Stored NumberToStored(double d, int type, int size);
Stored TextToStored(const QString& t, int type, int size);
// A value stored in a field of one type as a field of another type stores it: read as the old field
// reads it, written as the new field writes it (3421 when it cannot be converted).
Stored ConvertStored(const Stored& s, int fromType, int toType, int toSize);

// The functions the program's statements call besides SQLite's own (sqltext.cpp).
void AddDialectFunctions(sqlite3* db);
// The error of KblInForm(plan, values...) when a value is not yet as its new field stores it.
inline constexpr char kNotInForm[] = "kbl: a value to convert";

// A statement reading one table (SELECT list FROM table [WHERE ...] [ORDER BY ...]), in pieces.
struct SingleTable {
  QString table, selectList, tail;
};
std::optional<SingleTable> ParseSingleTable(const QString& sql);
// A key statement with its whole numbers written as parameters ?1, ?2 ... (recordset.cpp).
bool WithParameters(const QString& sql, QString* out, std::vector<int64_t>* values);

}  // namespace engine_impl

using namespace engine_impl;

// The year's data on a server instead of a file (pgengine.cpp).
struct PgState;

// ---------------------------------------------------------------------------------------------
// Columns

struct Column {
  QString name;      // as the set reports it (qualified when two tables give the same name)
  QString plain;     // the field's own name
  QString table;     // the table it comes from ("" for an expression)
  QString origin;    // the column's name in that table
  int type = 0;
  int size = 0;
  bool autoField = false;
};

// A record set's field names, looked up without making a lower-case copy of the name asked for.
// Keys are the lower-case names of colIndex; a name with a letter outside ASCII goes to colIndex.
class NameIndex {
 public:
  void Build(const QHash<QString, int>& names);
  // The column of that name (case ignored), -1 when there is none.
  int Find(QStringView name, const QHash<QString, int>& names) const;
  int Find(QLatin1String name, const QHash<QString, int>& names) const;

 private:
  struct Slot {
    QString key;
    int index = -1;
  };
  // Shared by the sets and clones that copy the index: a copy costs no string copies.
  std::shared_ptr<const std::vector<Slot>> slots_;
  size_t mask_ = 0;
  template <class Ch>
  int Lookup(const Ch* s, qsizetype n, bool* plain) const;
};

// A set's columns, described once and shared by the sets and clones with the same columns.
class ColumnList {
 public:
  ColumnList() = default;
  explicit ColumnList(std::vector<Column> cols) : cols_(std::make_shared<const std::vector<Column>>(std::move(cols))) {}
  size_t size() const { return cols_ ? cols_->size() : 0; }
  const Column& operator[](size_t i) const { return (*cols_)[i]; }

 private:
  std::shared_ptr<const std::vector<Column>> cols_;
};

// What a single-table set's columns are, kept per connection for the select list and table it was
// read from, with the table's definition text it holds for.
struct Description {
  QString tableSql;
  ColumnList cols;
  QHash<QString, int> colIndex;
  NameIndex names;
};

// ---------------------------------------------------------------------------------------------
// The connection

struct Database::Impl {
  sqlite3* db = nullptr;
  QString path;
  bool exclusive = false;
  bool readOnly = false;
  int lockFd = -1;
  int transDepth = 0;
  long affected = 0;
  std::chrono::steady_clock::time_point busySince;  // when the statement now waiting met a busy file
  std::map<QString, int> tableReaders;        // lower-case table -> open updatable sets
  std::set<QString> structureLocks;           // tables held exclusively until the transaction ends
  std::map<QString, qint64> droppedSequences;  // auto numbers of deleted tables, kept for a rebuilt one
  std::set<Recordset::Impl*> sets;
  uint64_t writes = 0;  // changes made through this connection (records kept by sets go stale)
  QHash<QString, sqlite3_stmt*> stmts;
  QHash<QString, std::shared_ptr<const Description>> descriptions;  // by the set's one-record statement
  // How the text of a set was taken apart, kept by its shape (its whole numbers after '=' left out,
  // see recordset.cpp): the sets of one employee after another differ only in those numbers.
  struct OpenedShape {
    SingleTable single;   // the table as written and the select list; tail unused
    qsizetype tailFrom = 0;  // where the statement's WHERE/ORDER tail starts
    QString actual;       // the table's actual name when the key statement below was made
    QString keyTail;      // the key statement's tail with ?1, ?2 ... for its numbers
    // Set once a set of the shape has read its keys through the kept key statement in the same read as
    // the table's entry: the description that held then, and how often the statement had been prepared
    // again. SQLite prepares a kept statement again whenever the file's structure has changed since it
    // last ran, so the same count after reading the keys means the description still holds.
    std::shared_ptr<const Description> description;
    int reprepares = -1;
  };
  QHash<QString, OpenedShape> shapes;
  std::shared_ptr<PgState> pg;  // set: the data is on a server, db stays null

  ~Impl() { CloseAll(); }

  bool IsOpen() const { return db != nullptr || pg != nullptr; }
  void CheckOpen() const {
    if (!IsOpen()) Fail(3420, QStringLiteral("Object invalid or no longer set."));
  }

  [[noreturn]] void Raise(int rc, const QString& sql = QString()) const { FailSqlite(db, rc, path, sql); }

  void Exec(const QString& sql) {
    CheckOpen();
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (err) sqlite3_free(err);
    if (rc != SQLITE_OK) Raise(rc, sql);
  }

  // The file's change counter, which every commit by any connection moves on; false when the file
  // does not keep one (a write-ahead log) or it cannot be read. Read without a lock: a counter
  // unchanged since a record was read means no commit came in between.
  bool FileVersion(uint32_t* version) const {
    sqlite3_file* f = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f || !f->pMethods)
      return false;
    unsigned char h[10];
    if (f->pMethods->xRead(f, h, sizeof h, 18) != SQLITE_OK) return false;
    if (h[0] != 1 || h[1] != 1) return false;  // rollback journal only
    *version = (uint32_t{h[6]} << 24) | (uint32_t{h[7]} << 16) | (uint32_t{h[8]} << 8) | uint32_t{h[9]};
    return true;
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
    if (pg) return PgBegin();
    Exec(QStringLiteral("SAVEPOINT kbl_%1").arg(transDepth + 1));
    ++transDepth;
  }
  void Commit() {
    CheckOpen();
    if (transDepth == 0) Fail(3034, QStringLiteral("You tried to commit or roll back a transaction without first beginning a transaction."));
    if (pg) return PgCommit();
    Exec(QStringLiteral("RELEASE kbl_%1").arg(transDepth));
    --transDepth;
    if (transDepth == 0) ReleaseStructureLocks();
  }
  void Roll() {
    CheckOpen();
    if (transDepth == 0) Fail(3034, QStringLiteral("You tried to commit or roll back a transaction without first beginning a transaction."));
    if (pg) return PgRoll();
    Exec(QStringLiteral("ROLLBACK TO kbl_%1").arg(transDepth));
    Exec(QStringLiteral("RELEASE kbl_%1").arg(transDepth));
    --transDepth;
    if (transDepth == 0) {
      ReleaseStructureLocks();
      droppedSequences.clear();
    }
  }

  // A statement without results, prepared once (for the ones run with every record).
  void ExecKept(const QString& sql) {
    sqlite3_stmt* st = Cached(sql);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) Raise(rc, sql);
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
        c->ExecKept(QStringLiteral("SAVEPOINT kbl_write"));
      }
    }
    void Commit() {
      if (own) c->Exec(QStringLiteral("COMMIT"));
      else c->ExecKept(QStringLiteral("RELEASE kbl_write"));
      done = true;
    }
    ~WriteScope() {
      if (done || !c->db) return;
      if (own) {
        sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
      } else {
        sqlite3_exec(c->db, "ROLLBACK TO kbl_write", nullptr, nullptr, nullptr);
        sqlite3_exec(c->db, "RELEASE kbl_write", nullptr, nullptr, nullptr);
      }
    }
  };

  // Table locks (lockfile.cpp)
  void AddReader(const QString& table);
  void RemoveReader(const QString& table);
  // A structure change of a table needs it closed everywhere else.
  void LockStructure(const QString& table);
  void ReleaseStructureLocks();
  // Structure changes take turns between connections.
  bool TakeStructureTurn(int waitMs);
  void ReleaseStructureTurn();

  void CloseAll();

  // The server's forms (pgengine.cpp).
  void PgBegin();
  void PgCommit();
  void PgRoll();
};

// Takes the file's use lock: shared, or exclusive (lockfile.cpp).
void TakeUseLock(Database::Impl* c);

// Table definitions as the file holds them (tabledefs.cpp).
std::vector<FieldDef> ReadFields(Database::Impl* c, const QString& table);
QStringList TableNames(Database::Impl* c);
// The table's name as created, the connection's private table first; empty when there is none.
QString ActualTableName(Database::Impl* c, const QString& name);
// The connection's private table of that name, or empty.
QString PrivateTableName(Database::Impl* c, const QString& name);

// ---------------------------------------------------------------------------------------------
// Record sets

// A dynaset's record as read, with what it holds for: the file's change counter while it was read
// and the connection's and the set's writes then.
struct KeptRow {
  uint32_t version = 0;
  uint64_t writes = 0;
  uint64_t generation = 0;
  bool gone = false;
  // Shared with the sets that take it, so that a record becoming current copies no values.
  std::shared_ptr<const std::vector<QVariant>> values;
};

struct SharedRows {
  std::vector<int64_t> keys;                // dynaset: rowids in order; snapshot: rowids when known
  // Snapshot values (program form), row after row; a deque, so that a large set is never moved as it grows.
  std::deque<QVariant> cells;
  size_t width = 0;   // values per row
  long rowCount = 0;
  uint64_t generation = 0;                  // bumped by every write through any clone
  // Dynaset records read ahead of becoming current, by rowid; used only while nothing was committed
  // to the file and nothing written through the connection since.
  std::unordered_map<int64_t, KeptRow> kept;
  // Where each key stands, built when first needed and dropped when keys are removed.
  std::unordered_map<int64_t, long> index;
  bool indexValid = false;

  void Append(int64_t key) {
    keys.push_back(key);
    if (indexValid) index[key] = static_cast<long>(keys.size()) - 1;
  }
  void Erase(long at) {
    keys.erase(keys.begin() + at);
    indexValid = false;
  }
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
  std::shared_ptr<Database::Impl> conn;
  Recordset* owner = nullptr;
  int type = dbOpenDynaset;
  int options = 0;
  bool updatable = false;
  bool open = true;
  bool lockedTable = false;
  QString table;      // base table of a single-table set
  QString selectList; // what the set selects
  QString keySql;     // the rowids in order
  QString rowSql;     // one record by rowid
  QString source;
  ColumnList cols;
  QHash<QString, int> colIndex;
  NameIndex names;                 // built from colIndex once per set
  sqlite3_stmt* rowStmt = nullptr; // rowSql, kept by the connection
  std::vector<int> pgCols;         // on a server: each field's column in the server's rows
  std::vector<int64_t> pgKeyParams; // on a server: the numbers keySql takes as parameters
  std::shared_ptr<SharedRows> data;
  bool hasKeys = false;

  // Position: on a record (curKey), before the first, after the last, or on a deleted record
  // (whose slot `hint` now holds the record that followed it).
  enum class At { Record, Bof, Eof, Deleted };
  At at = At::Bof;
  int64_t curKey = 0;  // a rowid; for sets without keys, the row's index
  long hint = 0;
  bool noMatch = true;
  Bookmark lastModified = 0;
  bool hasLastModified = false;

  // The current record's values, read when it becomes current.
  int64_t cacheKey = -1;
  uint64_t cacheGen = 0;
  bool cacheValid = false;
  bool cacheGone = false;
  std::vector<QVariant> cache;                        // a snapshot's current row
  std::shared_ptr<const std::vector<QVariant>> held;  // a dynaset's current record as read
  const QVariant* row = nullptr;  // the current record's values (held, or cache for a snapshot)

  // Edit buffer. While a new record is being made, a field not set yet holds its default: buf
  // holds only the fields set (dirty), so that starting a record copies nothing (see Buffered).
  bool defaultsReady = false;
  std::vector<Stored> defaults;
  int editMode = dbEditNone;
  std::vector<Stored> buf;
  std::vector<bool> dirty;
  std::vector<bool> defaultsNull, bufNull;  // which defaults, and which values set, are null
  std::vector<Stored> orig;
  int64_t editKey = 0;
  // The last new record's statement, kept for the next one that sets the same fields.
  std::vector<bool> insertFields;
  QString insertSql;
  sqlite3_stmt* insertStmt = nullptr;  // insertSql, kept by the connection
  std::string insertTexts;             // the texts bound to it
  struct InsertCol {
    int index;  // the field bound
    bool text;  // whether it may hold a text
  };
  std::vector<InsertCol> insertCols;   // the fields insertSql binds, in order
  // The field whose numbers are the table's record numbers (an AUTOINCREMENT key): -2 not yet
  // looked up, -1 none. addedKey: the LastModified record was added through this set.
  int rowidField = -2;
  bool addedKey = false;

  ~Impl() { Detach(); }

  void Detach() {
    if (!conn) return;
    if (lockedTable) conn->RemoveReader(table);
    lockedTable = false;
    conn->sets.erase(this);
    open = false;
  }

  void CheckOpen() const {
    if (!open || !conn || !conn->IsOpen()) Fail(3420, QStringLiteral("Object invalid or no longer set."));
  }

  long Size() const { return hasKeys ? static_cast<long>(data->keys.size()) : data->rowCount; }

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

  void LoadCurrent() {
    if (cacheValid && at == At::Record && hint >= 0 && hint < Size() && KeyAt(hint) == curKey &&
        cacheKey == curKey && cacheGen == data->generation)
      return;  // the same record, nothing written since it was read
    const long pos = Current();
    if (at == At::Deleted) Fail(3167, QStringLiteral("Record is deleted."));
    if (pos < 0) NoCurrentRecord();
    if (type == dbOpenSnapshot || !hasKeys || !updatable) {
      if (data->rowCount > 0) {
        const auto cells = data->cells.begin() + static_cast<std::ptrdiff_t>(pos * data->width);
        cache.assign(cells, cells + static_cast<std::ptrdiff_t>(data->width));
        row = cache.data();
        cacheValid = true;
        cacheGone = false;
        cacheKey = curKey;
        cacheGen = data->generation;
        return;
      }
    }
    if (cacheValid && cacheKey == curKey && cacheGen == data->generation) return;
    if (!TakeKept(curKey)) ReadFrom(pos);
    row = held->data();
    cacheKey = curKey;
    cacheGen = data->generation;
    cacheValid = true;
  }

  // The record of that key as read ahead, when it still stands as read.
  bool TakeKept(int64_t key);
  // On a server: one record's stored values by key (forUpdate: locked until the transaction ends),
  // and the record at pos made current.
  std::vector<Stored> PgReadStored(int64_t key, bool* found, bool forUpdate);
  void PgReadAt(long pos);
  // Reads the record at pos, and the ones after it, in one read of the file.
  void ReadFrom(long pos);

  // The statement reading one record by rowid, looked up once per set.
  sqlite3_stmt* RowStatement() {
    if (!rowStmt) {
      rowStmt = conn->Cached(rowSql);
    } else {
      sqlite3_reset(rowStmt);
    }
    return rowStmt;
  }

  std::vector<Stored> ReadStored(int64_t key, bool* found) {
    if (conn->pg) return PgReadStored(key, found, false);
    sqlite3_stmt* st = RowStatement();
    sqlite3_bind_int64(st, 1, key);
    std::vector<Stored> v(cols.size());
    *found = conn->Step(st, rowSql);
    if (*found)
      for (size_t i = 0; i < cols.size(); ++i) v[i] = ReadColumn(st, static_cast<int>(i));
    sqlite3_reset(st);
    return v;
  }

  template <class Name>
  int Index(Name name) const {
    const int i = names.Find(name, colIndex);
    if (i < 0) NotFoundItem();
    return i;
  }

  // A field's value in the edit buffer.
  const Stored& Buffered(size_t i) const { return editMode == dbEditAdd && !dirty[i] ? defaults[i] : buf[i]; }
  // Whether it is null (told without looking at the value while a new record is made).
  bool BufferedNull(size_t i) const {
    if (editMode == dbEditAdd) return dirty[i] ? bufNull[i] : defaultsNull[i];
    return IsNullish(buf[i]);
  }

  QVariant Get(int i) {
    CheckOpen();
    if (i < 0 || i >= static_cast<int>(cols.size())) NotFoundItem();
    if (editMode != dbEditNone) return FromStored(Buffered(static_cast<size_t>(i)), cols[i].type);
    LoadCurrent();
    if (cacheGone) Fail(3167, QStringLiteral("Record is deleted."));
    return row[i];
  }

  // The field a value is about to be set in, once it may be.
  const Column& Settable(int i) {
    CheckOpen();
    if (i < 0 || i >= static_cast<int>(cols.size())) NotFoundItem();
    if (editMode == dbEditNone) Fail(3020, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    const Column& c = cols[i];
    if (c.table.isEmpty()) Fail(3113, QStringLiteral("Cannot update '%1'; field not updatable.").arg(c.name));
    if (c.autoField && editMode == dbEditInProgress)
      Fail(3113, QStringLiteral("Cannot update '%1'; field not updatable.").arg(c.name));
    return c;
  }
  void Put(int i, Stored&& s, bool null) {
    buf[i] = std::move(s);
    if (bufNull.size() != buf.size()) bufNull.resize(buf.size());
    bufNull[i] = null;
    dirty[i] = true;
  }

  void Set(int i, const QVariant& v) {
    const Column& c = Settable(i);
    const bool null = IsNullish(v);
    Put(i, null ? Stored() : ToStoredValue(v, c.type, c.size), null);
  }
  // Set(i, QVariant(d)) and Set(i, QVariant(t)): neither is ever null.
  void SetNumber(int i, double d) {
    const Column& c = Settable(i);
    Put(i, NumberToStored(d, c.type, c.size), false);
  }
  void SetText(int i, const QString& t) {
    const Column& c = Settable(i);
    Put(i, TextToStored(t, c.type, c.size), false);
  }

  void Bump() {
    ++data->generation;
    ++conn->writes;
  }
};

// Names a set's columns (a name two tables give is qualified) and indexes them (recordset.cpp).
void NameColumns(Recordset::Impl* r, std::vector<Column> cols);

// The server's forms of the engine's work (pgengine.cpp).
void PgOpen(Recordset::Impl* r, const QString& sql);
std::unordered_set<int64_t> PgMatches(Recordset::Impl* r, const QString& criteria);
void PgInsert(Recordset::Impl* r);
void PgUpdateRecord(Recordset::Impl* r);
void PgDelete(Recordset::Impl* r);
std::vector<int64_t> PgKeys(Recordset::Impl* r);
QVariant PgAddedAutoNumber(Recordset::Impl* r, int field);
long PgExecute(Database::Impl* c, const QString& sql);
std::vector<FieldDef> PgReadFields(Database::Impl* c, const QString& table);
QStringList PgTableNames(Database::Impl* c);
QString PgPrivateTableName(Database::Impl* c, const QString& name);
QString PgActualTableName(Database::Impl* c, const QString& name);
void PgStructureLook(Database::Impl* c, bool begin);
void PgAppendTable(Database::Impl* c, const TableDef& def);
void PgDeleteTable(Database::Impl* c, const QString& actual);
void PgRenameTable(Database::Impl* c, const QString& actual, const QString& newName);
bool PgKeepIndex(Database::Impl* c, const QString& actual, const QStringList& cols, const QString& name);
void PgAddReader(Database::Impl* c, const QString& table);
void PgRemoveReader(Database::Impl* c, const QString& table);
void PgLockStructure(Database::Impl* c, const QString& table);
void PgReleaseStructureLocks(Database::Impl* c);
bool PgTakeStructureTurn(Database::Impl* c, int waitMs);
void PgReleaseStructureTurn(Database::Impl* c);
// A call of the engine begins: the first table not found in the catalog as last read makes it be
// checked against the server's once in this call (another connection may have made it).
void PgNewCall(Database::Impl* c);
QString PgName(const Database::Impl* c);

}  // namespace kbl
