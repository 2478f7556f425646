#pragma once
// The database engine layer: databases, record sets and table definitions with the operation names
// the rest of the program uses, over SQLite.
//
// Values as the program sees them (QVariant):
//   Boolean  -> QVariant(bool)            stored as -1 / 0; CIntX(true) is -1, CB2Chk works on it
//   Integer  -> QVariant(int)             16-bit range
//   Long     -> QVariant(int)             32-bit range
//   Currency -> QVariant(double)          rounded to 4 decimals (use CCurX for exact work)
//   Date     -> QVariant(QDate)           kNoDate reads as QDate(100, 1, 1)
//   Text     -> QVariant(QString)
//   Null     -> a null QVariant
//   A text stored in a field of another type (left by another program) reads as what it says
//   ("True", "03/15/2000", "26"); a text that says nothing of the field's type reads as that text.
// Writing: any value the field's type can take (bool, numbers, numeric text; for a date field a
// QDate, QDateTime, a date text or a day number). Text longer than its field is refused with 3163;
// a value the field cannot take with 3421.
//
// Errors are thrown as DbError{number, description} with the engine's numbers:
//   3045 file held exclusively by another user (shared open)
//   3196 / 3356 exclusive open while another user has the file open / holds it exclusively
//   3212 structure change of a table another connection has open
//   3265 item not in collection        3163 value too large for field
//   3061 too few parameters (no such column)   3078 table or query not found
//   3113 field not updatable           3049 not a database, another program's, or damaged
//   3056 cannot be repaired            3197 record changed by another user between Edit and Update
//   3021 no current record             3020 Update without Edit or AddNew
//   3167 record is deleted             3420 object no longer set (closed)
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/errors.h"

namespace kbl {

// Field type codes.
enum DbType { dbBoolean = 1, dbInteger = 3, dbLong = 4, dbCurrency = 5, dbDate = 8, dbText = 10, dbMemo = 12 };
// Record set types and options.
enum RecordsetType { dbOpenTable = 1, dbOpenDynaset = 2, dbOpenSnapshot = 4 };
enum RecordsetOption { dbSeeChanges = 512 };
// Field attribute: the engine numbers the field on insert.
constexpr long dbAutoIncrField = 16;
// Table attributes.
constexpr long dbSystemObject = static_cast<long>(0x80000002);
constexpr long dbHiddenObject = 1;
// A table of one connection alone: no other connection sees it or waits for it, and it goes when the
// connection closes. Under the name of a stored table it hides that table from its own connection.
constexpr long dbPrivateTable = 0x100;
// Edit modes.
enum EditModeKind { dbEditNone = 0, dbEditInProgress = 1, dbEditAdd = 2 };

// One field of a table definition.
struct FieldDef {
  QString Name;
  int Type = dbText;
  int Size = 0;
  bool AllowZeroLength = false;
  QVariant DefaultValue;  // null: no default
  long Attributes = 0;    // dbAutoIncrField
};

// A table definition: read from the file (TableDefs) or built for Append (CreateTableDef).
struct TableDef {
  QString Name;
  long Attributes = 0;
  std::vector<FieldDef> Fields;
  // Builds a field for Append; it is not part of the table until appended to Fields.
  FieldDef CreateField(const QString& name, int type, int size = 0) const;
  // The field of that name (case ignored); throws 3265.
  const FieldDef& Field(const QString& name) const;
  int FieldCount() const { return static_cast<int>(Fields.size()); }
};

class Database;
class Recordset;
using DatabasePtr = std::shared_ptr<Database>;
using RecordsetPtr = std::shared_ptr<Recordset>;
using Bookmark = int64_t;

// A field of a record set's current record (or of its edit buffer during Edit/AddNew).
class Field {
 public:
  Field(Recordset* rs, int index) : rs_(rs), index_(index) {}
  QString Name() const;
  int Type() const;
  int Size() const;
  QVariant Value() const;
  void SetValue(const QVariant& v);
  // The same for a number or a text, without a QVariant made for it (as SetValue(QVariant(d))).
  void SetNumber(double d);
  void SetText(const QString& t);
  Field& operator=(const QVariant& v) {
    SetValue(v);
    return *this;
  }
  operator QVariant() const { return Value(); }

 private:
  Recordset* rs_;
  int index_;
};

// Opens a database file. exclusive: no other connection may have it open. Throws 3045, 3196, 3356,
// 3049, 3044 (no such file). A file is ours when it carries our application id, or carries none and
// holds only our tables with their keys; another program's file is refused with 3049 untouched.
// Every statement waits up to five seconds for another connection's write, the first one included.
DatabasePtr OpenDatabase(const QString& path, bool exclusive, bool readOnly = false);
// Creates an empty database file (fails when the file exists). The locale text is accepted and ignored.
DatabasePtr CreateDatabase(const QString& path, const QString& locale = QString());
// The same on a server: the taxation year's data as a schema ("kbl2000") of the database a libpq
// connection string names, instead of a file. Throws 3044 (cannot reach), 3024 (no such database,
// or the server holds no such year), 3029 (login refused), 3049 (the schema is another program's),
// and the file's use errors 3045, 3196, 3356. Nothing is created or changed on the server.
DatabasePtr OpenServerDatabase(const QString& conninfo, const QString& schema, bool exclusive, bool readOnly = false);
// Creates a year's empty schema on a server, marked as the program's (3204 when it holds one).
DatabasePtr CreateServerDatabase(const QString& conninfo, const QString& schema);
// A year on a server: whether the schema holds one (3049 when it holds another program's data).
bool ServerYearExists(const QString& conninfo, const QString& schema);
// Copies a year's schema with every record into a new schema, in one transaction: an interruption
// leaves nothing. 3204 when the target exists.
void CopyServerYear(const QString& conninfo, const QString& from, const QString& to);
// Gives a year's schema another name; false (nothing changed) when that name is taken.
bool RenameServerYear(const QString& conninfo, const QString& from, const QString& to);
// Drops the program's schemas whose names start with prefix and that nobody has open (work left by
// a start cut short).
void DropLeftoverServerYears(const QString& conninfo, const QString& prefix);
// The same through the connection of a year open on that server.
void DropLeftoverServerYears(Database& db, const QString& prefix);
// The server's own checks of a year's schema (indexes rebuilt, every record read: damage is 3049) and
// its compaction (VACUUM FULL of every table), each with the year held exclusively (3196, 3356).
void RepairServerYear(const QString& conninfo, const QString& schema);
void CompactServerYear(const QString& conninfo, const QString& schema);
// Copies source into a new file target, compacted. Needs source free of other users (3356).
void CompactDatabase(const QString& source, const QString& target);
// Checks a file and mends what the engine can; 3049 / 3056 when it cannot.
void RepairDatabase(const QString& path);

class Database : public std::enable_shared_from_this<Database> {
 public:
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  QString Name() const;  // the file path (on a server: "kbl2000 on korbela on host:port")
  bool IsServer() const;  // the data is on a server
  bool IsOpen() const;
  bool IsExclusive() const;

  // Runs a statement in the dialect the program writes (DELETE * FROM, True/False, IsNull(), = Null,
  // Trim(), INSERT INTO t SELECT * matched by column name, each value converted to its new field's
  // type as a field write converts it; one that cannot be fails the statement). Returns the rows affected.
  long Execute(const QString& sql, int options = 0);
  long RecordsAffected() const;

  // A table name or a SELECT statement. dbOpenDynaset: updatable, keyset-driven (sees other users'
  // changes when a record becomes current); dbOpenSnapshot: read-only copy of the values.
  RecordsetPtr OpenRecordset(const QString& source, int type = dbOpenDynaset, int options = 0);

  // Table definitions (the file's user tables, in creation order; a private table is found by name).
  std::vector<TableDef> TableDefs() const;
  int TableDefCount() const;
  TableDef TableDefItem(int index) const;            // throws 3265
  TableDef TableDefItem(const QString& name) const;  // case ignored; throws 3265
  bool TableExists(const QString& name) const;       // case ignored
  TableDef CreateTableDef(const QString& name) const;
  void AppendTableDef(const TableDef& def);          // 3010 when it exists
  void DeleteTableDef(const QString& name);          // 3265 when missing, 3212 when open elsewhere
  void RenameTableDef(const QString& oldName, const QString& newName);

  // Structure changes take turns between workstations: takes the turn, waiting up to waitMs for
  // another connection's change to end; false when the wait ran out. Held until released or closed.
  bool TakeStructureTurn(int waitMs);
  void ReleaseStructureTurn();

  // Between these, table definitions are compared with the stored ones at most once, as one look
  // at the structure (on a server each call would ask again); for a caller that reads several to
  // decide one thing. Counted; a structure change of this connection is seen at once either way.
  void BeginStructureLook();
  void EndStructureLook();

  // Transactions; nested BeginTrans are counted.
  void BeginTrans();
  void CommitTrans();
  void Rollback();
  bool InTransaction() const;

  // Lets go of read locks (nothing is held between calls here; kept for the callers' sequence).
  void Idle(int action = 1);
  // Closes the file and every record set opened on it.
  void Close();

  struct Impl;
  Impl* impl() const { return d_.get(); }

 private:
  friend DatabasePtr OpenDatabase(const QString&, bool, bool);
  friend DatabasePtr CreateDatabase(const QString&, const QString&);
  friend DatabasePtr OpenServerDatabase(const QString&, const QString&, bool, bool);
  friend DatabasePtr CreateServerDatabase(const QString&, const QString&);
  Database();
  std::shared_ptr<Impl> d_;
};

class Recordset : public std::enable_shared_from_this<Recordset> {
 public:
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  int Type() const;  // dbOpenDynaset or dbOpenSnapshot
  bool Updatable() const;

  // The number of records (exact; 0 exactly when empty).
  long RecordCount() const;
  bool EOF_() const;
  bool BOF() const;
  bool IsEOF() const { return EOF_(); }
  bool IsBOF() const { return BOF(); }

  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  void Move(long rows);

  // 0-based position of the current record; -1 at BOF/EOF or when empty.
  long AbsolutePosition() const;
  void SetAbsolutePosition(long pos);  // 3001 when out of range
  Bookmark GetBookmark() const;        // 3021 without a current record
  void SetBookmark(Bookmark b);        // 3159 when not valid
  Bookmark LastModified() const;       // the record last added or changed through this set
  // The value the engine gave the named auto-numbered field (dbAutoIncrField) when the LastModified
  // record was added through this set, as that field reads, known without reading the record again.
  // Null when that record was not added here or the field's numbers are not the table's own record
  // numbers; throws 3265 when there is no such field.
  QVariant AddedAutoNumber(const QString& name) const;

  // A second set over the same records with its own current record (starts with none; move first).
  RecordsetPtr Clone();

  // Criteria in the program's dialect: "CompanyNumber=5", "Leased=False AND DaysAvailableCur > 0",
  // "Name='O''Brien'", comparisons = <> < > <= >=, AND, OR, NOT, parentheses, Is Null.
  void FindFirst(const QString& criteria);
  void FindNext(const QString& criteria);
  void FindLast(const QString& criteria);
  void FindPrevious(const QString& criteria);
  bool NoMatch() const;

  void AddNew();
  void Edit();
  // Stores the edit buffer. With dbSeeChanges, 3197 when another user changed the record since Edit.
  void Update();
  void CancelUpdate();
  int EditMode() const;
  // Deletes the current record; there is no current record until the next move.
  void Delete();
  // Re-runs the query; the first record becomes current.
  void Requery();
  void Close();
  bool IsOpen() const;

  // Fields of the current record (or of the edit buffer during Edit/AddNew).
  int FieldCount() const;
  Field Fields(int index);                // 3265 out of range
  Field Fields(const QString& name);      // 3265 when there is no such field (case ignored)
  bool HasField(const QString& name) const;
  QVariant Value(const QString& name) const;
  QVariant Value(QLatin1String name) const;  // the same, for a name written in the code
  void SetValue(const QString& name, const QVariant& v);
  QString FieldName(int index) const;
  int FieldType(int index) const;
  int FieldSize(int index) const;
  long FieldAttributes(int index) const;  // dbAutoIncrField for the field the engine numbers
  QVariant FieldValue(int index) const;
  void SetFieldValue(int index, const QVariant& v);
  // SetFieldValue of a number or a text, stored without going through a QVariant.
  void SetFieldNumber(int index, double d);
  void SetFieldText(int index, const QString& t);

  struct Impl;
  Impl* impl() const { return d_.get(); }

 private:
  friend class Database;
  Recordset();
  std::unique_ptr<Impl> d_;
};

// Keeps an index on fields of a table for the engine's look-ups, creating it when it is missing. An
// index is no table definition: it shows in no TableDefs, and no result depends on it. False when it
// cannot be made now (no such table or field, a read-only or busy file); a later call tries again.
bool KeepIndex(Database& db, const QString& table, const QStringList& fields);

// Quotes a text as an SQL string literal ('O''Brien'): the one way outside text may enter a statement.
QString SqlQuote(const QString& text);

}  // namespace kbl
