// Databases: opening and creating a file, the connection's statements and transactions, Execute,
// and closing with every record set opened on it.
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>
#include <chrono>
#include <thread>

#include "store/engineimpl.h"
#include "store/sqltext.h"

namespace kbl {

void Database::Impl::CloseAll() {
  for (Recordset::Impl* s : std::vector<Recordset::Impl*>(sets.begin(), sets.end())) {
    if (s->lockedTable && !pg) RemoveReader(s->table);
    s->lockedTable = false;
    s->open = false;
  }
  sets.clear();
  if (pg) {
    pg.reset();  // the connection lets go of every lock it held
    transDepth = 0;
    tableReaders.clear();
    structureLocks.clear();
    descriptions.clear();
    return;
  }
  for (sqlite3_stmt* st : stmts) sqlite3_finalize(st);
  stmts.clear();
  descriptions.clear();
  shapes.clear();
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
// Opening

namespace {

constexpr int kApplicationId = 1262636119;  // "KBLW"

// Our files carry our application id. A file without one is ours only when each of its tables is
// one of ours with its key field (a file from before the id); anything else belongs to another program.
void CheckOurs(Database::Impl* c) {
  auto refuse = [c] {
    Fail(3049, QStringLiteral("Cannot open database '%1'. It may not be a database that Korbela recognizes, "
                              "or the file may be damaged.").arg(FileOnly(c->path)));
  };
  sqlite3_stmt* st = c->Prepare(QStringLiteral("PRAGMA application_id"));
  const int rc = sqlite3_step(st);
  const int id = rc == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) c->Raise(rc);
  if (id == kApplicationId) return;
  if (id != 0) refuse();
  static const std::map<QString, QString> keys = {{QStringLiteral("company"), QStringLiteral("CompanyNumber")},
                                                  {QStringLiteral("employee"), QStringLiteral("EmployeeNumber")},
                                                  {QStringLiteral("vehicle"), QStringLiteral("VehicleNumber")},
                                                  {QStringLiteral("cvehicle"), QStringLiteral("VehicleNumber")},
                                                  {QStringLiteral("temp"), QString()}};
  const QStringList tables = TableNames(c);
  if (tables.isEmpty()) refuse();
  for (const QString& t : tables) {
    auto it = keys.find(t.toLower());
    if (it == keys.end()) refuse();
    if (it->second.isEmpty()) continue;
    bool hasKey = false;
    for (const FieldDef& f : ReadFields(c, t)) hasKey = hasKey || f.Name.compare(it->second, Qt::CaseInsensitive) == 0;
    if (!hasKey) refuse();
  }
}

// A report's record set of a large company holds tens of megabytes for a moment. The allocator keeps
// what such a set frees for the next one, instead of handing it back to the system and having every
// page of the next set faulted in and cleared again.
void KeepFreedMemory() {
  static const bool done = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    return true;
  }();
  (void)done;
}

// A statement that meets another connection's write waits for it, up to kBusyTimeoutMs. It looks
// again every millisecond: a workstation that saves again and again leaves only short gaps between
// its writes, which a wait that grows longer and longer would keep missing.
int BusyWait(void* arg, int count) {
  auto* since = static_cast<std::chrono::steady_clock::time_point*>(arg);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) *since = now;
  if (now - *since >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

void WaitWhenBusy(Database::Impl* c) { sqlite3_busy_handler(c->db, BusyWait, &c->busySince); }

void Configure(Database::Impl* c) {
  KeepFreedMemory();
  WaitWhenBusy(c);
  sqlite3_extended_result_codes(c->db, 0);
  AddDialectFunctions(c->db);
  // The file may sit in a shared folder: keep the rollback journal.
  c->Exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
}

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
    if (probe.open(QIODevice::ReadOnly) && !probe.read(16).startsWith("SQLite format 3"))
      Fail(3049, QStringLiteral("Cannot open database '%1'. It may not be a database that Korbela recognizes, "
                                "or the file may be damaged.").arg(fi.fileName()));
  } else if (fi.exists()) {
    Fail(3204, QStringLiteral("Database already exists."));
  }
  TakeUseLock(c.get());
  int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (create) flags |= SQLITE_OPEN_CREATE;
  flags |= SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &c->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3* db = c->db;
    c->db = nullptr;
    try {
      FailSqlite(db, rc, path);
    } catch (...) {
      sqlite3_close_v2(db);
      throw;
    }
  }
  // Every statement waits for another workstation's write, the first read of the file included.
  WaitWhenBusy(c.get());
  // Reading the schema tells a database from anything else.
  {
    sqlite3_stmt* st = nullptr;
    int r = sqlite3_prepare_v2(c->db, "SELECT count(*) FROM sqlite_schema", -1, &st, nullptr);
    if (r == SQLITE_OK) r = sqlite3_step(st);
    sqlite3_finalize(st);
    if (r != SQLITE_ROW && r != SQLITE_OK && r != SQLITE_DONE) c->Raise(r);
  }
  // Another program's database is left as it is, before anything could write to it.
  if (!create) CheckOurs(c.get());
  Configure(c.get());
  if (create) c->Exec(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId));  // never an empty file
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

DatabasePtr CreateDatabase(const QString& path, const QString&) {
  DatabasePtr d(new Database());
  d->d_ = OpenImpl(path, false, false, true);
  return d;
}

// ---------------------------------------------------------------------------------------------
// Database

QString Database::Name() const { return d_->pg ? PgName(d_.get()) : d_->path; }
bool Database::IsServer() const { return d_->pg != nullptr; }
bool Database::IsOpen() const { return d_->IsOpen(); }
bool Database::IsExclusive() const { return d_->exclusive; }

long Database::Execute(const QString& sql, int) {
  Impl* c = d_.get();
  c->CheckOpen();
  if (c->pg) return PgExecute(c, sql);
  QString text = TranslateJetSql(sql);
  static const QRegularExpression insertAll(
      QStringLiteral("^\\s*INSERT\\s+INTO\\s+(\\w+)\\s+SELECT\\s+\\*\\s+FROM\\s+(\\w+)(.*)$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  auto m = insertAll.match(text);
  if (m.hasMatch()) {
    // Columns are matched by name; fields the source lacks take their defaults.
    const QString target = m.captured(1), src = m.captured(2);
    if (ActualTableName(c, target).isEmpty() || ActualTableName(c, src).isEmpty()) {
      const QString missing = ActualTableName(c, target).isEmpty() ? target : src;
      Fail(3078, QStringLiteral("The database engine cannot find the input table or query '%1'. Make sure "
                                "it exists and that its name is spelled correctly.").arg(missing));
    }
    const auto tf = ReadFields(c, target), sf = ReadFields(c, src);
    // Each value is converted to its new field's type as a record-by-record copy converts it.
    QStringList common, sources, values;
    QString plan;
    for (const auto& f : tf)
      for (const auto& g : sf)
        if (f.Name.compare(g.Name, Qt::CaseInsensitive) == 0) {
          const int toType = (f.Attributes & dbAutoIncrField) ? int(dbLong) : f.Type;
          common << QuoteIdent(f.Name);
          sources << QuoteIdent(g.Name);
          values << QStringLiteral("KblConvert(%1,%2,%3,%4)").arg(QuoteIdent(g.Name)).arg(g.Type).arg(toType).arg(f.Size);
          plan += QStringLiteral("%1 %2 %3 ").arg(g.Type).arg(toType).arg(f.Size);
        }
    if (common.isEmpty()) Fail(3127, QStringLiteral("The INSERT INTO statement contains no field of the source."));
    const QString into = QStringLiteral("INSERT INTO %1 (%2) SELECT ").arg(QuoteIdent(target), common.join(QLatin1Char(',')));
    text = into + values.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + QuoteIdent(src) + m.captured(3);
    // A whole table whose values are all as their new fields store them (a rebuild's usual case) is
    // copied as it is, with one check a record instead of a conversion a value. The first value that
    // needs converting ends that copy, undone, and the converting copy runs instead.
    if (m.captured(3).trimmed().isEmpty()) {
      const QString asItIs = into + sources.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + QuoteIdent(src) +
                             QStringLiteral(" WHERE KblInForm('") + plan.trimmed() + QStringLiteral("',") +
                             sources.join(QLatin1Char(',')) + QLatin1Char(')');
      sqlite3_stmt* st = c->Prepare(asItIs);
      const int rc = sqlite3_step(st);
      const bool toConvert = rc != SQLITE_DONE && std::strcmp(sqlite3_errmsg(c->db), kNotInForm) == 0;
      sqlite3_finalize(st);
      if (rc == SQLITE_DONE) {
        c->affected = sqlite3_changes(c->db);
        for (Recordset::Impl* s : c->sets) s->Bump();
        return c->affected;
      }
      if (!toConvert) c->Raise(rc, sql);
    }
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

void Database::BeginTrans() { d_->Begin(); }
void Database::CommitTrans() { d_->Commit(); }
void Database::Rollback() {
  d_->Roll();
  for (Recordset::Impl* s : d_->sets) s->Bump();
}
bool Database::InTransaction() const { return d_->transDepth > 0; }

bool Database::TakeStructureTurn(int waitMs) {
  d_->CheckOpen();
  return d_->TakeStructureTurn(waitMs);
}
void Database::ReleaseStructureTurn() { d_->ReleaseStructureTurn(); }

void Database::BeginStructureLook() {
  d_->CheckOpen();
  if (d_->pg) PgStructureLook(d_.get(), true);
}
void Database::EndStructureLook() {
  if (d_->pg) PgStructureLook(d_.get(), false);
}

void Database::Idle(int) {}

void Database::Close() { d_->CloseAll(); }

}  // namespace kbl
