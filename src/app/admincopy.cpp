// kbladmin copy: reads a year's tables from a file (through the engine) or a server schema (through the
// server connection) and writes them to the other kind, keeping every value in an exact form on the way:
// Booleans and whole numbers as integers, currency as a count of ten-thousandths, dates as the day number
// itself (time of day and all), texts as they are.
#include "app/admincopy.h"

#include "app/cmdline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/errors.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/values.h"
#include "store/engine.h"
#include "store/pgconn.h"
#include "store/pgschema.h"
#include "store/schema.h"

namespace kbl {

namespace {

void Say(const QString& text) {
  const QByteArray line = (QStringLiteral("kbladmin: ") + text + QLatin1Char('\n')).toUtf8();
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  std::fflush(stderr);
}

// The source holds no such year: nothing to copy.
struct NothingToCopy {
  QString why;
};
// The copy is refused before anything was written (the target holds data, the structures differ).
struct Refused {
  QString why;
};

QString Native(const QString& path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()); }
QString ServerPlace(const QString& conninfo, const QString& schema) {
  return QStringLiteral("%1 in %2").arg(schema, pg::ServerName(conninfo));
}

// A field's type as the copy compares it (the auto field is a Long that numbers itself).
int CopyType(const FieldDef& f) { return (f.Attributes & dbAutoIncrField) ? int(dbLong) : f.Type; }

// ---------------------------------------------------------------------------------------------
// Values in the exact form they travel in: null; qlonglong for Booleans (-1/0) and whole numbers;
// Currency; double for dates (the day number) and doubles; QString for texts.

[[noreturn]] void CannotKeep(const QString& table, const QString& field, const QVariant& key, const QVariant& v) {
  throw DbError(3421, QStringLiteral("Data type conversion error: the value '%1' of the field %2 of the %3 record "
                                     "numbered %4 cannot be kept in that field's type.")
                          .arg(v.toString(), field, table, key.toString()));
}

// The travelling form of a value read in a field of that type. stored: the value as the file holds it,
// when known (a date's day number with its time of day); else the value as read.
std::optional<QVariant> Exact(const QVariant& v, const QVariant& stored, int type) {
  if (v.isNull() && stored.isNull()) return QVariant();
  const int id = v.typeId();
  const bool whole = id == QMetaType::Int || id == QMetaType::LongLong;
  switch (type) {
    case dbBoolean:
      if (id == QMetaType::Bool) return QVariant(qlonglong(v.toBool() ? -1 : 0));
      if (whole || id == QMetaType::Double) return QVariant(qlonglong(v.toDouble() != 0.0 ? -1 : 0));
      return std::nullopt;
    case dbInteger:
    case dbLong:
      if (whole) return QVariant(v.toLongLong());
      return std::nullopt;
    case dbCurrency:
      if (id == qMetaTypeId<Currency>()) return v;
      if (whole) return QVariant::fromValue(Currency::FromInt(v.toLongLong()));
      if (id == QMetaType::Double && Currency::InRange(v.toDouble())) return QVariant::fromValue(Currency::FromDouble(v.toDouble()));
      return std::nullopt;
    case dbDate: {
      const int sid = stored.typeId();
      if (sid == QMetaType::Double || sid == QMetaType::Int || sid == QMetaType::LongLong) return QVariant(stored.toDouble());
      if (id == QMetaType::QDate) return QVariant(DayNumber(v.toDate()));
      if (id == QMetaType::Double || whole) return QVariant(v.toDouble());
      return std::nullopt;
    }
    case dbText:
    case dbMemo:
      if (id == QMetaType::QString) return v;
      return std::nullopt;
    default:
      if (id == QMetaType::Double || whole) return QVariant(v.toDouble());
      return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------------
// The two ends

class Source {
 public:
  virtual ~Source() = default;
  virtual QString Place() const = 0;
  // The table's fields, or nullopt when the source has no such table.
  virtual std::optional<std::vector<FieldDef>> Fields(const QString& table) = 0;
  // Starts reading the table's records in key order, with the values of these fields; their number.
  virtual long Open(const QString& table, const std::vector<FieldDef>& fields, const QString& key) = 0;
  // The next record's values in their travelling form; false after the last.
  virtual bool Next(std::vector<QVariant>* row) = 0;
  // The last number the table's auto field handed out (records deleted since included).
  virtual qint64 HandedOut(const QString& table, const QString& autoField) = 0;
};

class Target {
 public:
  virtual ~Target() = default;
  virtual QString Place() const = 0;
  // Makes the table (when the target makes its tables) and gives its fields.
  virtual std::vector<FieldDef> Fields(const QString& table) = 0;
  virtual void BeginTable(const QString& table, const std::vector<FieldDef>& fields) = 0;
  virtual void Write(const std::vector<QVariant>& row) = 0;
  // Ends the table: later records get numbers above every copied one and above handedOut.
  virtual void EndTable(const QString& autoField, qint64 handedOut) = 0;
  virtual void Commit() = 0;
};

// ---------------------------------------------------------------------------------------------
// A year's file, read through the engine

class FileSource : public Source {
 public:
  explicit FileSource(const QString& path) : path_(path) {
    if (!QFileInfo(path).isFile()) throw NothingToCopy{QStringLiteral("there is no year's file %1").arg(Native(path))};
    // Read-only and shared: workstations may keep the file open meanwhile. One read transaction gives
    // every table as it stood at one moment.
    db_ = OpenDatabase(QFileInfo(path).absoluteFilePath(), false, true);
    db_->BeginTrans();
  }
  ~FileSource() override {
    rs_.reset();
    if (db_) db_->Close();
  }
  QString Place() const override { return Native(path_); }

  std::optional<std::vector<FieldDef>> Fields(const QString& table) override {
    if (!db_->TableExists(table)) return std::nullopt;
    return db_->TableDefItem(table).Fields;
  }

  long Open(const QString& table, const std::vector<FieldDef>& fields, const QString& key) override {
    table_ = table;
    fields_ = fields;
    keyIndex_ = -1;
    // A date field reads as a date without its time of day: its stored day number comes along as well.
    QStringList cols;
    stored_.assign(fields.size(), -1);
    int extra = static_cast<int>(fields.size());
    QStringList more;
    for (size_t i = 0; i < fields.size(); ++i) {
      cols << QLatin1Char('[') + fields[i].Name + QLatin1Char(']');
      if (fields[i].Type == dbDate) {
        more << QStringLiteral("+[%1] AS [kbl_stored_%2]").arg(fields[i].Name).arg(i);
        stored_[i] = extra++;
      }
      if (fields[i].Name.compare(key, Qt::CaseInsensitive) == 0) keyIndex_ = static_cast<int>(i);
    }
    select_ = QStringLiteral("SELECT %1 FROM [%2]").arg((cols + more).join(QStringLiteral(", ")), table);
    key_ = keyIndex_ >= 0 ? key : QString();
    last_.reset();
    done_ = false;
    rs_.reset();
    RecordsetPtr count = db_->OpenRecordset(QStringLiteral("SELECT count(*) AS n FROM [%1]").arg(table), dbOpenSnapshot);
    count->MoveFirst();
    return count->FieldValue(0).toInt();
  }

  bool Next(std::vector<QVariant>* row) override {
    if (done_) return false;
    if (!rs_ || rs_->EOF_()) {
      // Read in blocks by key, so that a large table is never held whole.
      if (rs_ && key_.isEmpty()) return Finish();
      QString sql = select_;
      if (!key_.isEmpty()) {
        if (last_) sql += QStringLiteral(" WHERE [%1] > %2").arg(key_).arg(*last_);
        sql += QStringLiteral(" ORDER BY [%1] LIMIT %2").arg(key_).arg(kBlock);
      }
      rs_ = db_->OpenRecordset(sql, dbOpenSnapshot);
      if (rs_->RecordCount() == 0) return Finish();
      rs_->MoveFirst();
    }
    row->resize(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) {
      const QVariant v = rs_->FieldValue(static_cast<int>(i));
      const QVariant stored = stored_[i] >= 0 ? rs_->FieldValue(stored_[i]) : QVariant();
      auto exact = Exact(v, stored, CopyType(fields_[i]));
      if (!exact) CannotKeep(table_, fields_[i].Name, keyIndex_ >= 0 ? rs_->FieldValue(keyIndex_) : QVariant(), v);
      (*row)[i] = *exact;
    }
    if (keyIndex_ >= 0) last_ = (*row)[keyIndex_].toLongLong();
    rs_->MoveNext();
    return true;
  }

  qint64 HandedOut(const QString& table, const QString&) override {
    // The file's numbering: the highest number each table's auto field has handed out.
    RecordsetPtr rs = db_->OpenRecordset(
        QStringLiteral("SELECT (SELECT seq FROM sqlite_sequence WHERE name = %1) AS kbl_seq").arg(SqlQuote(table)),
        dbOpenSnapshot);
    if (rs->RecordCount() == 0) return 0;
    rs->MoveFirst();
    return rs->FieldValue(0).toLongLong();
  }

 private:
  QString path_;
  DatabasePtr db_;
  RecordsetPtr rs_;
  QString table_;
  std::vector<FieldDef> fields_;
  std::vector<int> stored_;
  int keyIndex_ = -1;
  QString select_, key_;
  std::optional<qint64> last_;
  bool done_ = false;
  static constexpr int kBlock = 5000;

  bool Finish() {
    rs_.reset();
    done_ = true;
    return false;
  }
};

// A new year's file, written through the engine under a temporary name beside its place and moved
// there once whole and closed.
class FileTarget : public Target {
 public:
  explicit FileTarget(const QString& path) : path_(QFileInfo(path).absoluteFilePath()) {
    if (QFileInfo::exists(path_))
      throw Refused{QStringLiteral("%1 already exists; a year's file is never overwritten").arg(Native(path_))};
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QFileInfo(folder).isDir()) throw Refused{QStringLiteral("the folder %1 does not exist").arg(Native(folder))};
    work_ = std::make_unique<QTemporaryDir>(folder + QStringLiteral("/.") + QFileInfo(path_).fileName() +
                                            QStringLiteral("-kbladmin-XXXXXX"));
    if (!work_->isValid())
      throw DbError(75, QStringLiteral("Cannot write in the folder %1: %2").arg(Native(folder), work_->errorString()));
    temp_ = work_->filePath(QFileInfo(path_).fileName());
    db_ = CreateDatabase(temp_);
    db_->BeginTrans();
  }
  ~FileTarget() override {
    rs_.reset();
    if (db_ && db_->IsOpen()) db_->Close();  // an unfinished copy is rolled back, and its folder removed
  }
  QString Place() const override { return Native(path_); }

  std::vector<FieldDef> Fields(const QString& table) override {
    // The table as the program makes it in a new year's file.
    TblStruct(table);
    const TableDef def = TableDefFromFieldList(table, AutoFieldOf(table));
    db_->AppendTableDef(def);
    return def.Fields;
  }

  void BeginTable(const QString& table, const std::vector<FieldDef>& fields) override {
    table_ = table;
    fields_ = fields;
    rs_ = db_->OpenRecordset(QStringLiteral("SELECT * FROM [%1]").arg(table), dbOpenDynaset);
    index_.clear();
    for (const FieldDef& f : fields) {
      for (int i = 0; i < rs_->FieldCount(); ++i)
        if (rs_->FieldName(i).compare(f.Name, Qt::CaseInsensitive) == 0) index_.push_back(i);
    }
  }

  void Write(const std::vector<QVariant>& row) override {
    rs_->AddNew();
    for (size_t i = 0; i < fields_.size(); ++i) {
      const QVariant& v = row[i];
      // A currency goes in as its exact decimal text, which the field stores as that amount.
      if (v.typeId() == qMetaTypeId<Currency>())
        rs_->SetFieldValue(index_[i], QString::fromLatin1(pg::NumericFromCurrency(v.value<Currency>())));
      else
        rs_->SetFieldValue(index_[i], v);
    }
    rs_->Update();
  }

  void EndTable(const QString& autoField, qint64 handedOut) override {
    rs_->Close();
    rs_.reset();
    if (autoField.isEmpty() || handedOut <= 0) return;
    // The copied records set the numbering past their own numbers; numbers handed out to records
    // deleted before the copy are not handed out again either.
    const QString name = SqlQuote(table_);
    db_->Execute(QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, %1) WHERE name = %2").arg(handedOut).arg(name));
    db_->Execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT %2, %1 WHERE NOT EXISTS "
                                "(SELECT 1 FROM sqlite_sequence WHERE name = %2)")
                     .arg(handedOut)
                     .arg(name));
  }

  void Commit() override {
    db_->CommitTrans();
    db_->Close();
    // Moved into place whole; a file that appeared there meanwhile is kept.
    if (!QFile::rename(temp_, path_)) {
      if (QFileInfo::exists(path_))
        throw Refused{QStringLiteral("%1 appeared while copying; a year's file is never overwritten").arg(Native(path_))};
      throw DbError(75, QStringLiteral("Cannot move the copy to %1.").arg(Native(path_)));
    }
  }

 private:
  QString path_, temp_;
  std::unique_ptr<QTemporaryDir> work_;
  DatabasePtr db_;
  RecordsetPtr rs_;
  QString table_;
  std::vector<FieldDef> fields_;
  std::vector<int> index_;
};

// ---------------------------------------------------------------------------------------------
// A year's schema on a server

QString Ident(const QString& name) { return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }

class ServerSource : public Source {
 public:
  ServerSource(const QString& conninfo, const QString& schema) : c_(conninfo), schema_(schema) {
    switch (pg::InspectSchema(c_, schema)) {
      case pg::SchemaState::Missing:
      case pg::SchemaState::Empty:
        throw NothingToCopy{QStringLiteral("the server '%1' holds no year's data in the schema %2").arg(c_.Server(), schema)};
      case pg::SchemaState::Foreign:
        throw DbError(3049, QStringLiteral("The schema '%1' on the server '%2' is not one of Korbela's: it holds another "
                                           "program's data.").arg(schema, c_.Server()));
      case pg::SchemaState::Ours:
        break;
    }
    // Shared use, as a workstation's: refused while the year is held for one user alone (a compaction).
    pg::TakeUseLock(c_, schema, false);
    // Every table as it stood at one moment.
    c_.Begin();
    c_.Run(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    tables_ = pg::ReadTableNames(c_, schema);
  }
  QString Place() const override { return QStringLiteral("%1 in %2").arg(schema_, c_.Server()); }

  std::optional<std::vector<FieldDef>> Fields(const QString& table) override {
    const QString name = Actual(table);
    if (name.isEmpty()) return std::nullopt;
    return pg::ReadTableFields(c_, schema_, name);
  }

  long Open(const QString& table, const std::vector<FieldDef>& fields, const QString& key) override {
    if (open_) c_.Run(QStringLiteral("CLOSE kbl_copy"));
    open_ = false;
    table_ = Actual(table);
    fields_ = fields;
    QStringList cols;
    for (const FieldDef& f : fields) cols << Ident(f.Name);
    const QString from = Ident(schema_) + QLatin1Char('.') + Ident(table_);
    const long n = static_cast<long>(c_.Exec(QStringLiteral("SELECT count(*) FROM %1").arg(from)).Int(0, 0));
    c_.Run(QStringLiteral("DECLARE kbl_copy NO SCROLL CURSOR FOR SELECT %1 FROM %2 ORDER BY %3")
               .arg(cols.join(QStringLiteral(", ")), from, Ident(key.isEmpty() ? pg::kRowKey : key)));
    open_ = true;
    block_ = pg::Result();
    at_ = 0;
    return n;
  }

  bool Next(std::vector<QVariant>* row) override {
    if (!open_) return false;
    if (at_ >= block_.Rows()) {
      block_ = c_.Run(QStringLiteral("FETCH 1000 FROM kbl_copy"));
      at_ = 0;
      if (block_.Rows() == 0) {
        c_.Run(QStringLiteral("CLOSE kbl_copy"));
        open_ = false;
        return false;
      }
    }
    row->resize(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) {
      const QVariant v = block_.Value(at_, static_cast<int>(i));
      auto exact = Exact(v, QVariant(), CopyType(fields_[i]));
      if (!exact) CannotKeep(table_, fields_[i].Name, QVariant(), v);
      (*row)[i] = *exact;
    }
    ++at_;
    return true;
  }

  qint64 HandedOut(const QString& table, const QString& autoField) override {
    return autoField.isEmpty() ? 0 : pg::LastNumberHandedOut(c_, schema_, Actual(table), autoField);
  }

 private:
  // The table's name as the server spells it; empty when it has none such.
  QString Actual(const QString& table) const {
    for (const QString& t : tables_)
      if (t.compare(table, Qt::CaseInsensitive) == 0) return t;
    return QString();
  }

  pg::Connection c_;
  QString schema_;
  QStringList tables_;
  QString table_;
  std::vector<FieldDef> fields_;
  pg::Result block_;
  int at_ = 0;
  bool open_ = false;
};

class ServerTarget : public Target {
 public:
  ServerTarget(const QString& conninfo, const QString& schema) : c_(conninfo), schema_(schema) {
    // The year's schema is held for this copy alone: no workstation works in it meanwhile.
    pg::TakeUseLock(c_, schema, true);
    c_.Begin();
    // Made in the copy's transaction (a schema already the program's is kept; another program's is refused).
    pg::CreateYearSchema(c_, schema);
    for (const QString& t : pg::ReadTableNames(c_, schema)) {
      const qint64 n = c_.Exec(QStringLiteral("SELECT count(*) FROM %1.%2").arg(Ident(schema), Ident(t))).Int(0, 0);
      if (n > 0)
        throw Refused{QStringLiteral("the schema %1 on the server '%2' already holds the year's data (%3 records in "
                                     "%4); it is never overwritten").arg(schema, c_.Server()).arg(n).arg(t)};
    }
  }
  ~ServerTarget() override {
    if (c_.TransactionDepth() > 0) {
      try {
        c_.Rollback();
      } catch (...) {
        // A lost connection has rolled back by itself.
      }
    }
  }
  QString Place() const override { return QStringLiteral("%1 in %2").arg(schema_, c_.Server()); }

  std::vector<FieldDef> Fields(const QString& table) override {
    std::vector<FieldDef> f = pg::ReadTableFields(c_, schema_, table);
    if (f.empty())
      throw DbError(3078, QStringLiteral("The schema %1 on the server '%2' has no table %3.").arg(schema_, c_.Server(), table));
    return f;
  }

  void BeginTable(const QString& table, const std::vector<FieldDef>& fields) override {
    table_ = table;
    width_ = fields.size();
    QStringList cols;
    for (const FieldDef& f : fields) cols << Ident(f.Name);
    into_ = QStringLiteral("INSERT INTO %1.%2 (%3) VALUES ").arg(Ident(schema_), Ident(table), cols.join(QStringLiteral(", ")));
    params_.clear();
  }

  void Write(const std::vector<QVariant>& row) override {
    params_.insert(params_.end(), row.begin(), row.end());
    if (params_.size() >= kBlock * width_) Flush();
  }

  void EndTable(const QString& autoField, qint64 handedOut) override {
    Flush();
    if (!autoField.isEmpty()) pg::KeepNumbersAhead(c_, schema_, table_, autoField, handedOut);
  }

  void Commit() override { c_.Commit(); }

 private:
  // Records go in blocks, one statement a block (each kept prepared for the next block of its size).
  static constexpr size_t kBlock = 100;
  void Flush() {
    if (params_.empty() || width_ == 0) return;
    const size_t rows = params_.size() / width_;
    QString sql = into_;
    for (size_t r = 0; r < rows; ++r) {
      sql += r ? QStringLiteral(", (") : QStringLiteral("(");
      for (size_t i = 0; i < width_; ++i)
        sql += (i ? QStringLiteral(", $") : QStringLiteral("$")) + QString::number(r * width_ + i + 1);
      sql += QLatin1Char(')');
    }
    c_.Exec(sql, params_);
    params_.clear();
  }

  pg::Connection c_;
  QString schema_;
  QString table_;
  QString into_;
  size_t width_ = 0;
  std::vector<QVariant> params_;
};

// The fields of the source and the target match by name and type; sizes are left to the writes (a text
// too long for its new field fails the copy).
void CheckSameFields(const QString& table, const std::vector<FieldDef>& source, const std::vector<FieldDef>& target,
                     const QString& sourcePlace) {
  QStringList differ;
  for (const FieldDef& t : target) {
    const auto s = std::find_if(source.begin(), source.end(),
                                [&](const FieldDef& f) { return f.Name.compare(t.Name, Qt::CaseInsensitive) == 0; });
    if (s == source.end()) differ << QStringLiteral("%1 is missing").arg(t.Name);
    else if (CopyType(*s) != CopyType(t)) differ << QStringLiteral("%1 has another type").arg(t.Name);
  }
  for (const FieldDef& s : source)
    if (std::none_of(target.begin(), target.end(),
                     [&](const FieldDef& f) { return f.Name.compare(s.Name, Qt::CaseInsensitive) == 0; }))
      differ << QStringLiteral("%1 is not one of the year's fields").arg(s.Name);
  if (!differ.isEmpty())
    throw Refused{QStringLiteral("the table %1 of %2 does not have this release's fields (%3); open the year once "
                                 "with KBL00W, which brings its tables up to date, and copy again")
                      .arg(table, sourcePlace, differ.join(QStringLiteral(", ")))};
}

}  // namespace

QString AdminUsage() {
  return QStringLiteral(
      "Usage: kbladmin copy (--from FILE | --from-server CONNINFO) (--to FILE | --to-server CONNINFO) [--year YEAR]\n"
      "Copies a taxation year's data between a year's file and a PostgreSQL server, every record with its\n"
      "numbers and values as they are.\n\n"
      "  --from FILE             the year's file to copy from (read while workstations keep it open)\n"
      "  --from-server CONNINFO  the server to copy from, a libpq connection string (\"host=srv dbname=korbela\")\n"
      "  --to FILE               the year's file to write; it must not exist yet\n"
      "  --to-server CONNINFO    the server to copy to; the year's schema there must be missing or empty\n"
      "  --year YEAR             the taxation year, kept on a server in the schema kblYEAR (default %1)\n"
      "  --help                  show this text\n"
      "  --version               show the revision\n\n"
      "The target gets the whole year or nothing: a file is written under a temporary name and moved into place\n"
      "when complete; a server schema is created and filled in one transaction. Give the server's password in\n"
      "~/.pgpass or PGPASSFILE, not on the command line.\n\n"
      "Exit status: 0 done, 2 bad usage, 3 the source holds no such year (no file, no schema), 4 the copy failed\n"
      "or was refused (the target already holds data); nothing was written.\n")
      .arg(kCurYear);
}

QString ParseAdminArgs(const QStringList& args, AdminOptions* o) {
  *o = AdminOptions();
  QString command;
  for (int i = 1; i < args.size(); ++i) {
    Argument arg = SplitArgument(args[i]);
    const QString& option = arg.name;
    if (option == QLatin1String("--help") || option == QLatin1String("-h") || option == QLatin1String("--version")) {
      if (arg.inlineValue) return QStringLiteral("%1 takes no value").arg(option);
      (option == QLatin1String("--version") ? o->version : o->help) = true;
      continue;
    }
    if (!option.startsWith(QLatin1Char('-'))) {
      if (!command.isEmpty()) return QStringLiteral("unexpected argument %1").arg(option);
      command = option;
      if (command != QLatin1String("copy")) return QStringLiteral("unknown command %1").arg(command);
      continue;
    }
    static const QStringList withValue = {"--from", "--from-server", "--to", "--to-server", "--year"};
    if (!withValue.contains(option)) return QStringLiteral("unknown option %1").arg(args[i]);
    QString error;
    const QString value = TakeValue(args, &i, &arg, &error);
    if (!error.isEmpty()) return error;
    QString* slot = option == QLatin1String("--from")          ? &o->fromFile
                    : option == QLatin1String("--from-server") ? &o->fromServer
                    : option == QLatin1String("--to")          ? &o->toFile
                    : option == QLatin1String("--to-server")   ? &o->toServer
                                                               : nullptr;
    if (slot) {
      if (!slot->isEmpty()) return QStringLiteral("%1 is given twice").arg(option);
      *slot = value;
      continue;
    }
    bool ok = false;
    const int year = value.toInt(&ok);
    if (!ok || year < 1900 || year > 2999) return QStringLiteral("--year takes a year such as %1, not %2").arg(kCurYear).arg(value);
    o->year = year;
  }
  if (o->help || o->version) return QString();
  if (command.isEmpty()) return QStringLiteral("a command is needed (copy)");
  if (o->fromFile.isEmpty() == o->fromServer.isEmpty()) return QStringLiteral("give one of --from and --from-server");
  if (o->toFile.isEmpty() == o->toServer.isEmpty()) return QStringLiteral("give one of --to and --to-server");
  return QString();
}

int RunAdminCopy(const AdminOptions& o) {
  const int year = o.year ? o.year : kCurYear;
  const QString schema = pg::YearSchema(year);
  // Where the copy goes, as the closing message names it (a server by its name alone, never a password).
  const QString targetPlace = o.toFile.isEmpty() ? ServerPlace(o.toServer, schema) : Native(o.toFile);
  std::unique_ptr<Source> source;
  std::unique_ptr<Target> target;
  try {
    SetupTableNames();
    source = o.fromFile.isEmpty() ? std::unique_ptr<Source>(new ServerSource(o.fromServer, schema))
                                  : std::unique_ptr<Source>(new FileSource(o.fromFile));
    std::vector<std::optional<std::vector<FieldDef>>> sourceFields;
    bool any = false;
    for (const QString& table : gTableNames) {
      sourceFields.push_back(source->Fields(table));
      any = any || sourceFields.back().has_value();
    }
    if (!any) throw NothingToCopy{QStringLiteral("%1 holds none of the year's tables").arg(source->Place())};

    target = o.toFile.isEmpty() ? std::unique_ptr<Target>(new ServerTarget(o.toServer, schema))
                                : std::unique_ptr<Target>(new FileTarget(o.toFile));
    const int n = static_cast<int>(gTableNames.size());
    long total = 0;
    for (int k = 0; k < n; ++k) {
      const QString& table = gTableNames[k];
      const std::vector<FieldDef> fields = target->Fields(table);
      const QString key = AutoFieldOf(table);
      long count = 0;
      if (sourceFields[k]) {
        CheckSameFields(table, *sourceFields[k], fields, source->Place());
        count = source->Open(table, fields, key);
      }
      Say(QStringLiteral("table %1 of %2: %3, %4 %5").arg(k + 1).arg(n).arg(table).arg(count)
              .arg(count == 1 ? QStringLiteral("record") : QStringLiteral("records")));
      target->BeginTable(table, fields);
      std::vector<QVariant> row;
      if (sourceFields[k])
        while (source->Next(&row)) target->Write(row);
      const qint64 handedOut = sourceFields[k] && !key.isEmpty() ? source->HandedOut(table, key) : 0;
      target->EndTable(key, handedOut);
      total += count;
    }
    target->Commit();
    Say(QStringLiteral("copied %1 records of %2 from %3 to %4").arg(total).arg(year).arg(source->Place(), target->Place()));
    return kAdminDone;
  } catch (const NothingToCopy& e) {
    Say(e.why + QStringLiteral("; nothing was copied"));
    return kAdminNothing;
  } catch (const Refused& e) {
    target.reset();
    Say(e.why + QStringLiteral("; nothing was copied"));
    return kAdminFailed;
  } catch (const DbError& e) {
    target.reset();
    Say(e.description + QStringLiteral(" (") + QString::number(e.number) + QLatin1Char(')'));
    Say(QStringLiteral("nothing was copied to %1").arg(targetPlace));
    return kAdminFailed;
  } catch (const std::exception& e) {
    target.reset();
    Say(QString::fromLocal8Bit(e.what()));
    Say(QStringLiteral("nothing was copied to %1").arg(targetPlace));
    return kAdminFailed;
  }
}

}  // namespace kbl
