// Table definitions: reading a table's fields from the file, and creating, deleting and renaming
// tables with their declared types, defaults, size limits and auto numbers.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "store/engineimpl.h"

namespace kbl {

// ---------------------------------------------------------------------------------------------
// TableDef

FieldDef TableDef::CreateField(const QString& name, int type, int size) const {
  // Only builds the definition; as a const method it cannot add it to Fields, so the caller
  // appends the returned field itself.
  FieldDef f;
  f.Name = name;
  f.Type = type;
  f.Size = size;
  return f;
}

const FieldDef& TableDef::Field(const QString& name) const {
  // Linear search that ignores case and returns the first match; a name no field has falls through
  // to NotFoundItem.
  for (const auto& f : Fields)
    if (f.Name.compare(name, Qt::CaseInsensitive) == 0) return f;
  NotFoundItem();
}

// ---------------------------------------------------------------------------------------------
// Reading definitions from the file

namespace {

// Only a key declared AUTOINCREMENT never hands out a number again; a plain integer key may.
bool NumbersNeverReused(Database::Impl* c, const QString& table) {
  // The connection's private table of that name first, as the engine finds it.
  sqlite3_stmt* st = c->Cached(QStringLiteral(
      "SELECT sql FROM (SELECT sql, 0 AS o FROM sqlite_temp_schema WHERE type='table' AND name=?1 "
      "UNION ALL SELECT sql, 1 FROM sqlite_schema WHERE type='table' AND name=?1) ORDER BY o LIMIT 1"));
  // One binding serves both uses of ?1, and the ORDER BY o with LIMIT 1 makes the temp schema's
  // statement win over a stored table of the same name.
  const QByteArray u = table.toUtf8();
  sqlite3_bind_text(st, 1, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
  bool yes = false;
  // No row leaves the answer false; otherwise the word is looked for anywhere in the table's
  // CREATE text.
  if (c->Step(st))
    yes = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
              .contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
  // Reset so the cached statement can be stepped again on the next call.
  sqlite3_reset(st);
  return yes;
}

}  // namespace

std::vector<FieldDef> ReadFields(Database::Impl* c, const QString& table) {
  // Connections with pg set read their fields through the Pg path and never touch SQLite here.
  if (c->pg) return PgReadFields(c, table);
  std::vector<FieldDef> out;
  // Prepared fresh each call because the table name is part of the text; table_info gives the name
  // in column 1, the declared type in 2, the default in 4 and the key flag in 5.
  sqlite3_stmt* st = c->Prepare(QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdent(table)));
  while (true) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    // Any result other than a row or done is an error; the statement is finalized first so it is
    // not left open when the error is raised.
    if (rc != SQLITE_ROW) {
      sqlite3_finalize(st);
      c->Raise(rc);
    }
    FieldDef f;
    f.Name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    const TypeInfo t = ParseDeclType(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
    const bool pk = sqlite3_column_int(st, 5) != 0;
    // A declared type ParseDeclType does not recognise comes back as 0 and is read as type 7.
    f.Type = t.type ? t.type : 7;
    f.Size = t.size;
    // All three must hold: an auto type, a primary-key column, and AUTOINCREMENT in the table's
    // statement, so a plain integer key reads back without the attribute.
    if (t.autoField && pk && NumbersNeverReused(c, table)) f.Attributes |= dbAutoIncrField;
    // Derived from the type alone; a zl_ CHECK constraint written by ColumnSql is not read back
    // here.
    f.AllowZeroLength = f.Type == dbText || f.Type == dbMemo;
    // table_info gives the default as SQL text. A quoted one is unquoted with doubled quotes
    // collapsed ('O''Brien' becomes O'Brien); anything else is read as a number and converted to
    // the field's type, so text that is not a number reads as 0.
    if (sqlite3_column_type(st, 4) != SQLITE_NULL) {
      QString dv = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 4)));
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

// Reads only the main schema, so temp (private) tables are not listed; the ESCAPE makes the
// underscore literal, so only names starting with "sqlite_" are skipped.
QStringList TableNames(Database::Impl* c) {
  if (c->pg) return PgTableNames(c);
  QStringList names;
  sqlite3_stmt* st = c->Cached(QStringLiteral(
      "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name COLLATE NOCASE"));
  while (c->Step(st)) names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_reset(st);
  return names;
}

// A table missing from temp makes the metadata call fail with "no such table", answering without
// running a statement; any other failure falls through to the query below.
QString PrivateTableName(Database::Impl* c, const QString& name) {
  if (c->pg) return PgPrivateTableName(c, name);
  // Asked on every opening and clone, and nearly always answered no: the connection's own schema,
  // held in memory, tells that without a statement (its names compare ignoring ASCII case, as below).
  {
    const QByteArray u = name.toUtf8();
    if (c->db && sqlite3_table_column_metadata(c->db, "temp", u.constData(), nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr) == SQLITE_ERROR &&
        std::strncmp(sqlite3_errmsg(c->db), "no such table", 13) == 0)
      return QString();
  }
  // NOCASE lets a differently cased name find the table and return its stored spelling.
  sqlite3_stmt* st = c->Cached(QStringLiteral(
      "SELECT name FROM sqlite_temp_schema WHERE type='table' AND name=?1 COLLATE NOCASE"));
  const QByteArray u = name.toUtf8();
  sqlite3_bind_text(st, 1, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
  QString found;
  if (c->Step(st)) found = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_reset(st);
  return found;
}

// Returns the stored spelling of the name, or an empty string when neither a private nor a stored
// table has it.
QString ActualTableName(Database::Impl* c, const QString& name) {
  if (c->pg) return PgActualTableName(c, name);
  // The engine looks in the connection's own tables first; so does the name.
  const QString own = PrivateTableName(c, name);
  if (!own.isEmpty()) return own;
  for (const QString& t : TableNames(c))
    if (t.compare(name, Qt::CaseInsensitive) == 0) return t;
  return QString();
}

namespace {

// An auto field becomes the table's INTEGER PRIMARY KEY AUTOINCREMENT; its default, size and text
// constraints are not written.
QString ColumnSql(const FieldDef& f) {
  const QString id = QuoteIdent(f.Name);
  if (f.Attributes & dbAutoIncrField) return id + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
  QString s = id + QLatin1Char(' ') + DeclType(f);
  const bool text = f.Type == dbText || f.Type == dbMemo;
  // Text and memo columns compare without regard to case.
  if (text) s += QStringLiteral(" COLLATE NOCASE");
  if (!IsNullish(f.DefaultValue)) {
    // The default is written in its stored form: quoted text, a double with 17 significant digits
    // so it reads back exactly, or a whole number.
    const Stored v = ToStored(f.DefaultValue, f.Type, 0);
    if (v.typeId() == QMetaType::QString) s += QStringLiteral(" DEFAULT ") + SqlQuote(v.toString());
    else if (v.typeId() == QMetaType::Double) s += QStringLiteral(" DEFAULT ") + QString::number(v.toDouble(), 'g', 17);
    else s += QStringLiteral(" DEFAULT ") + QString::number(v.toLongLong());
  }
  // The constraint name sits inside double quotes, so quotes are dropped from it. A text field
  // Name of size 50 gets CONSTRAINT "len_Name" CHECK(length("Name")<=50); a size of 0 or less
  // limits it to 255.
  const QString safe = QString(f.Name).replace(QLatin1Char('"'), QString());
  if (f.Type == dbText)
    s += QStringLiteral(" CONSTRAINT \"len_%1\" CHECK(length(%2)<=%3)").arg(safe, id).arg(f.Size > 0 ? f.Size : 255);
  if (text && !f.AllowZeroLength) s += QStringLiteral(" CONSTRAINT \"zl_%1\" CHECK(%2<>'')").arg(safe, id);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Database

std::vector<TableDef> Database::TableDefs() const {
  // Names come from TableNames, so on SQLite private tables are not included.
  d_->CheckOpen();
  if (d_->pg) PgNewCall(d_.get());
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
  if (d_->pg) PgNewCall(d_.get());
  return static_cast<int>(TableNames(d_.get()).size());
}

// The index is taken into the name list as read now and then resolved by name; outside 0 to
// count-1 it is not found.
TableDef Database::TableDefItem(int index) const {
  d_->CheckOpen();
  if (d_->pg) PgNewCall(d_.get());
  const QStringList names = TableNames(d_.get());
  if (index < 0 || index >= names.size()) NotFoundItem();
  return TableDefItem(names[index]);
}

TableDef Database::TableDefItem(const QString& name) const {
  d_->CheckOpen();
  if (d_->pg) PgNewCall(d_.get());
  const QString actual = ActualTableName(d_.get(), name);
  if (actual.isEmpty()) NotFoundItem();
  TableDef t;
  t.Name = actual;
  // ActualTableName prefers a private table, so when one of this name exists the definition read
  // is that private table's.
  if (!PrivateTableName(d_.get(), actual).isEmpty()) t.Attributes |= dbPrivateTable;
  t.Fields = ReadFields(d_.get(), actual);
  return t;
}

bool Database::TableExists(const QString& name) const {
  d_->CheckOpen();
  if (d_->pg) PgNewCall(d_.get());
  return !ActualTableName(d_.get(), name).isEmpty();
}

TableDef Database::CreateTableDef(const QString& name) const {
  TableDef t;
  t.Name = name;
  return t;
}

void Database::AppendTableDef(const TableDef& def) {
  Impl* c = d_.get();
  c->CheckOpen();
  if (d_->pg) PgNewCall(d_.get());
  if (def.Fields.empty()) Fail(3264, QStringLiteral("No field defined--cannot append TableDef or Index."));
  const bool own = (def.Attributes & dbPrivateTable) != 0;
  // A private table may take the name of a stored one, which it then hides from this connection.
  if (!(own ? PrivateTableName(c, def.Name) : ActualTableName(c, def.Name)).isEmpty())
    Fail(3010, QStringLiteral("Table '%1' already exists.").arg(def.Name));
  if (c->pg) {
    if (!own) c->LockStructure(def.Name);
    PgAppendTable(c, def);
    // Every open record set of the connection is bumped after a change of structure.
    for (Recordset::Impl* s : c->sets) s->Bump();
    return;
  }
  QStringList cols;
  for (const FieldDef& f : def.Fields) cols << ColumnSql(f);
  if (own) {
    // Nobody else sees it, so nobody else need wait for it.
    c->Exec(QStringLiteral("CREATE TEMP TABLE %1 (%2)").arg(QuoteIdent(def.Name), cols.join(QStringLiteral(", "))));
    for (Recordset::Impl* s : c->sets) s->Bump();
    return;
  }
  // Only shared tables take the structure lock.
  c->LockStructure(def.Name);
  c->Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(QuoteIdent(def.Name), cols.join(QStringLiteral(", "))));
  // Keys are lower case, so names differing only in case share a saved number. If a table of this
  // name was dropped earlier on this connection, its counter is restored only when the new table
  // uses AUTOINCREMENT: dropped at 41, the next number handed out is 42.
  auto it = c->droppedSequences.find(def.Name.toLower());
  if (it != c->droppedSequences.end()) {
    c->Exec(QStringLiteral("INSERT INTO sqlite_sequence(name, seq) SELECT %1, %2 WHERE EXISTS "
                           "(SELECT 1 FROM sqlite_schema WHERE name=%1 AND sql LIKE '%%AUTOINCREMENT%%')")
                .arg(SqlQuote(def.Name)).arg(it->second));
    c->droppedSequences.erase(it);
  }
}

void Database::DeleteTableDef(const QString& name) {
  Impl* c = d_.get();
  c->CheckOpen();
  if (d_->pg) PgNewCall(d_.get());
  const QString own = PrivateTableName(c, name);
  if (c->pg) {
    const QString actual = own.isEmpty() ? ActualTableName(c, name) : own;
    if (actual.isEmpty()) NotFoundItem();
    if (own.isEmpty()) c->LockStructure(actual);
    PgDeleteTable(c, actual);
    for (Recordset::Impl* s : c->sets) s->Bump();
    return;
  }
  // A private table is dropped from temp without the lock and without saving a counter.
  if (!own.isEmpty()) {
    c->Exec(QStringLiteral("DROP TABLE temp.%1").arg(QuoteIdent(own)));
    for (Recordset::Impl* s : c->sets) s->Bump();
    return;
  }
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
  // The counter is recorded before the drop, which removes the table's sequence row.
  c->Exec(QStringLiteral("DROP TABLE %1").arg(QuoteIdent(actual)));
  for (Recordset::Impl* s : c->sets) s->Bump();
}

void Database::RenameTableDef(const QString& oldName, const QString& newName) {
  Impl* c = d_.get();
  c->CheckOpen();
  if (d_->pg) PgNewCall(d_.get());
  const QString own = PrivateTableName(c, oldName);
  // A private table may be renamed to a name differing only in case; it clashes only with another
  // private table.
  if (!own.isEmpty()) {
    const QString clash = PrivateTableName(c, newName);
    if (!clash.isEmpty() && clash.compare(own, Qt::CaseInsensitive) != 0)
      Fail(3012, QStringLiteral("Object '%1' already exists.").arg(newName));
    if (c->pg) PgRenameTable(c, own, newName);
    else c->Exec(QStringLiteral("ALTER TABLE temp.%1 RENAME TO %2").arg(QuoteIdent(own), QuoteIdent(newName)));
    return;
  }
  const QString actual = ActualTableName(c, oldName);
  if (actual.isEmpty()) NotFoundItem();
  const QString clash = ActualTableName(c, newName);
  if (!clash.isEmpty() && clash.compare(actual, Qt::CaseInsensitive) != 0)
    Fail(3012, QStringLiteral("Object '%1' already exists.").arg(newName));
  // Both the old and the new name are locked before renaming.
  c->LockStructure(actual);
  c->LockStructure(newName);
  if (c->pg) return PgRenameTable(c, actual, newName);
  c->Exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QuoteIdent(actual), QuoteIdent(newName)));
  // A counter saved for the new name raises the renamed table's with max; if the renamed table has
  // no sequence row, the UPDATE changes nothing.
  auto it = c->droppedSequences.find(newName.toLower());
  if (it != c->droppedSequences.end()) {
    c->Exec(QStringLiteral("UPDATE sqlite_sequence SET seq=max(seq, %1) WHERE name=%2").arg(it->second).arg(SqlQuote(newName)));
    c->droppedSequences.erase(it);
  }
}

// ---------------------------------------------------------------------------------------------
// Indexes

bool KeepIndex(Database& db, const QString& table, const QStringList& fields) {
  Database::Impl* c = db.impl();
  c->CheckOpen();
  if (c->pg) PgNewCall(c);
  const QString actual = ActualTableName(c, table);
  // False for an unknown table, an empty field list or, below, any field the table lacks.
  if (actual.isEmpty() || fields.isEmpty()) return false;
  const std::vector<FieldDef> defs = ReadFields(c, actual);
  QStringList cols;
  for (const QString& f : fields) {
    auto it = std::find_if(defs.begin(), defs.end(), [&](const FieldDef& d) { return d.Name.compare(f, Qt::CaseInsensitive) == 0; });
    if (it == defs.end()) return false;
    cols << QuoteIdent(it->Name);
  }
  // Built from the lowered table and field names: table Orders with fields CustID and Date gives
  // kbl_orders_custid_date, while the columns use the table's own field spellings.
  const QString name = QStringLiteral("kbl_") + actual.toLower() + QLatin1Char('_') + fields.join(QLatin1Char('_')).toLower();
  if (c->pg) return !c->readOnly && PgKeepIndex(c, actual, cols, name);
  // The table it is on: an index keeps its name when its table is renamed.
  sqlite3_stmt* has = c->Cached(QStringLiteral("SELECT tbl_name FROM sqlite_schema WHERE type='index' AND name=?"));
  const QByteArray u = name.toUtf8();
  sqlite3_bind_text(has, 1, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
  QString on;
  const bool exists = c->Step(has);
  if (exists) on = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(has, 0)));
  sqlite3_reset(has);
  // An index of that name on another table, left there by a rename or a differently cased table,
  // is dropped and made again on this one.
  if (exists && on == actual) return true;
  // A read-only connection cannot create it, so a missing index answers false.
  if (c->readOnly) return false;
  try {
    if (exists) c->Exec(QStringLiteral("DROP INDEX %1").arg(QuoteIdent(name)));
    c->Exec(QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(QuoteIdent(name), QuoteIdent(actual), cols.join(QLatin1Char(','))));
  } catch (const DbError&) {
    // A failure to drop or create reports false instead of raising.
    return false;
  }
  return true;
}

}  // namespace kbl
