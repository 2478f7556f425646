// Record sets: opening a table or statement as a dynaset or snapshot, moving, finding, and
// adding, editing and deleting records, with the fields of the current record.
#include <sqlite3.h>

#include <QRegularExpression>
#include <algorithm>
#include <optional>
#include <type_traits>
#include <unordered_set>

#include "store/engineimpl.h"
#include "store/sqltext.h"

namespace kbl {

// ---------------------------------------------------------------------------------------------
// Field

QString Field::Name() const { return rs_->FieldName(index_); }
int Field::Type() const { return rs_->FieldType(index_); }
int Field::Size() const { return rs_->FieldSize(index_); }
QVariant Field::Value() const { return rs_->FieldValue(index_); }
void Field::SetValue(const QVariant& v) { rs_->SetFieldValue(index_, v); }
void Field::SetNumber(double d) { rs_->SetFieldNumber(index_, d); }
void Field::SetText(const QString& t) { rs_->SetFieldText(index_, t); }

// ---------------------------------------------------------------------------------------------
// Field names

namespace {

// FNV-1a over the name with ASCII letters folded to lower case.
template <class Ch>
inline uint32_t FoldedHash(const Ch* s, qsizetype n, bool* plain) {
  uint32_t h = 2166136261u;
  for (qsizetype i = 0; i < n; ++i) {
    char16_t c = static_cast<char16_t>(static_cast<std::make_unsigned_t<Ch>>(s[i]));
    if (c >= 0x80) {
      *plain = false;
      return 0;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
    h = (h ^ c) * 16777619u;
  }
  return h;
}

}  // namespace

void NameIndex::Build(const QHash<QString, int>& names) {
  size_t size = 16;
  while (size < static_cast<size_t>(names.size()) * 2) size *= 2;
  std::vector<Slot> table(size);
  mask_ = size - 1;
  for (auto it = names.begin(); it != names.end(); ++it) {
    bool plain = true;
    const uint32_t h = FoldedHash(reinterpret_cast<const char16_t*>(it.key().utf16()), it.key().size(), &plain);
    if (!plain) continue;  // reached through the hash itself
    size_t at = h & mask_;
    while (table[at].index >= 0) at = (at + 1) & mask_;
    table[at].key = it.key();
    table[at].index = it.value();
  }
  slots_ = std::make_shared<const std::vector<Slot>>(std::move(table));
}

template <class Ch>
int NameIndex::Lookup(const Ch* s, qsizetype n, bool* plain) const {
  const uint32_t h = FoldedHash(s, n, plain);
  if (!*plain || !slots_ || slots_->empty()) return -1;
  const std::vector<Slot>& table = *slots_;
  for (size_t at = h & mask_;; at = (at + 1) & mask_) {
    const Slot& slot = table[at];
    if (slot.index < 0) return -1;
    if (slot.key.size() != n) continue;
    const char16_t* k = reinterpret_cast<const char16_t*>(slot.key.utf16());
    qsizetype i = 0;
    for (; i < n; ++i) {
      char16_t c = static_cast<char16_t>(static_cast<std::make_unsigned_t<Ch>>(s[i]));
      if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
      if (c != k[i]) break;
    }
    if (i == n) return slot.index;
  }
}

int NameIndex::Find(QStringView name, const QHash<QString, int>& names) const {
  bool plain = true;
  const int i = Lookup(reinterpret_cast<const char16_t*>(name.utf16()), name.size(), &plain);
  if (plain) return i;
  return names.value(name.toString().toLower(), -1);
}

int NameIndex::Find(QLatin1String name, const QHash<QString, int>& names) const {
  bool plain = true;
  const int i = Lookup(name.data(), name.size(), &plain);
  if (plain) return i;
  return names.value(QString(name).toLower(), -1);
}

// ---------------------------------------------------------------------------------------------
// Reading records

namespace {
constexpr long kReadAhead = 32;   // records read with the one that becomes current
constexpr size_t kKeptMost = 4096;  // records a set and its clones keep at most
}  // namespace

bool Recordset::Impl::TakeKept(int64_t key) {
  auto it = data->kept.find(key);
  if (it == data->kept.end()) return false;
  const KeptRow& k = it->second;
  uint32_t version = 0;
  if (k.generation != data->generation || k.writes != conn->writes || !conn->FileVersion(&version) ||
      version != k.version) {
    data->kept.erase(it);
    return false;
  }
  held = k.values;
  cacheGone = k.gone;
  return true;
}

void Recordset::Impl::ReadFrom(long pos) {
  if (conn->pg) return PgReadAt(pos);
  sqlite3* db = conn->db;
  // Outside a transaction the records are read in one of their own, so that they hold together.
  const bool own = sqlite3_get_autocommit(db) != 0;
  if (own) {
    sqlite3_stmt* begin = conn->Cached(QStringLiteral("BEGIN"));
    const int rc = sqlite3_step(begin);
    sqlite3_reset(begin);
    if (rc != SQLITE_DONE) conn->Raise(rc);
  }
  auto end = [&] {
    if (!own) return;
    sqlite3_stmt* commit = conn->Cached(QStringLiteral("COMMIT"));
    if (sqlite3_step(commit) != SQLITE_DONE) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_reset(commit);
  };
  sqlite3_stmt* st = RowStatement();
  uint32_t version = 0;
  bool versioned = false;
  if (data->kept.size() > kKeptMost) data->kept.clear();
  const long last = hasKeys ? std::min(Size(), pos + kReadAhead) : pos + 1;
  for (long i = pos; i < last; ++i) {
    const int64_t key = KeyAt(i);
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, key);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      sqlite3_reset(st);
      try {
        conn->Raise(rc, rowSql);
      } catch (...) {
        if (own) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
    }
    const bool gone = rc == SQLITE_DONE;
    auto values = std::make_shared<std::vector<QVariant>>(cols.size());
    if (!gone)
      for (size_t c = 0; c < cols.size(); ++c) (*values)[c] = ReadValue(st, static_cast<int>(c), cols[c].type);
    if (i == pos) {
      held = values;
      cacheGone = gone;
      // The counter as it stands while the file is locked for this read.
      versioned = hasKeys && conn->FileVersion(&version);
      if (!versioned) break;
      KeptRow& k = data->kept[key];
      k.version = version;
      k.writes = conn->writes;
      k.generation = data->generation;
      k.gone = gone;
      k.values = std::move(values);
      continue;
    }
    KeptRow& k = data->kept[key];
    k.version = version;
    k.writes = conn->writes;
    k.generation = data->generation;
    k.gone = gone;
    k.values = std::move(values);
  }
  sqlite3_reset(st);
  end();
}

// ---------------------------------------------------------------------------------------------
// OpenRecordset

namespace {

void Describe(Recordset::Impl* r, sqlite3_stmt* st) {
  const int n = sqlite3_column_count(st);
  std::vector<Column> cols;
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
    cols.push_back(c);
  }
  NameColumns(r, std::move(cols));
}

}  // namespace

void NameColumns(Recordset::Impl* r, std::vector<Column> cols) {
  QHash<QString, int> seen;
  for (Column& c : cols) {
    c.name = c.plain;
    seen[c.plain.toLower()]++;
  }
  const int n = static_cast<int>(cols.size());
  r->colIndex.clear();
  for (int i = 0; i < n; ++i) {
    Column& c = cols[i];
    if (seen[c.plain.toLower()] > 1 && !c.table.isEmpty()) c.name = c.table + QLatin1Char('.') + c.origin;
    const QString low = c.plain.toLower();
    if (!r->colIndex.contains(low)) r->colIndex.insert(low, i);
    if (!c.table.isEmpty()) {
      const QString q = (c.table + QLatin1Char('.') + c.origin).toLower();
      if (!r->colIndex.contains(q)) r->colIndex.insert(q, i);
    }
    r->colIndex.insert(c.name.toLower(), i);
  }
  r->cols = ColumnList(std::move(cols));
  r->names.Build(r->colIndex);
}

namespace {

// The actual name of a table (case ignored) and its definition text; empty when not found this way.
QString TableEntry(Database::Impl* c, const QString& name, QString* tableSql) {
  // A private table of that name hides the stored one: found the general way, described afresh.
  if (!PrivateTableName(c, name).isEmpty()) return QString();
  sqlite3_stmt* st = c->Cached(QStringLiteral(
      "SELECT name, sql FROM sqlite_schema WHERE type='table' AND name=?1 COLLATE NOCASE AND name NOT LIKE "
      "'sqlite\\_%' ESCAPE '\\'"));
  const QByteArray u = name.toUtf8();
  sqlite3_bind_text(st, 1, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
  QString actual;
  if (c->Step(st)) {
    actual = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    *tableSql = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  }
  sqlite3_reset(st);
  return actual;
}

}  // namespace

// The single table a set reads, or empty for joins and other statements.
std::optional<SingleTable> engine_impl::ParseSingleTable(const QString& sql) {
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

// A key statement with the whole numbers its WHERE clause holds written as parameters, so that the
// statement of every employee's (or company's) set is prepared once. A literal and a parameter of the
// same whole number compare alike everywhere; a clause with quotes, brackets or parameters of its
// own, or without such numbers, is left as it is (false).
bool engine_impl::WithParameters(const QString& sql, QString* out, std::vector<int64_t>* values) {
  static const QRegularExpression where(QStringLiteral("\\sWHERE\\s"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression order(QStringLiteral("\\sORDER\\s+BY\\s"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression number(QStringLiteral("(=\\s*)(-?[0-9]{1,18})(?![\\w.])"));
  const QRegularExpressionMatch w = where.match(sql);
  if (!w.hasMatch()) return false;
  const qsizetype from = w.capturedEnd();
  const QRegularExpressionMatch o = order.match(sql, from);
  const qsizetype to = o.hasMatch() ? o.capturedStart() : sql.size();
  const QStringView clause = QStringView(sql).mid(from, to - from);
  for (QChar ch : clause)
    if (ch == QLatin1Char('\'') || ch == QLatin1Char('"') || ch == QLatin1Char('[') || ch == QLatin1Char('`') ||
        ch == QLatin1Char('?') || ch == QLatin1Char(':') || ch == QLatin1Char('@') || ch == QLatin1Char('$') ||
        ch == QLatin1Char(';'))
      return false;
  QString text = sql.left(from);
  qsizetype at = from;
  for (auto it = number.globalMatch(sql.left(to), from); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    bool ok = false;
    const qlonglong v = m.captured(2).toLongLong(&ok);
    if (!ok) return false;
    values->push_back(v);
    text += QStringView(sql).mid(at, m.capturedStart(2) - at);
    text += QLatin1Char('?') + QString::number(values->size());
    at = m.capturedEnd(2);
  }
  if (values->empty()) return false;
  text += QStringView(sql).mid(at);
  *out = text;
  return true;
}

namespace {

// Reads a keyed set's rowids through the connection's kept statement for its key statement with
// parameters; false (nothing read) when the statement takes none or cannot be prepared that way.
bool ReadKeysWith(Database::Impl* c, const QString& text, const std::vector<int64_t>& values, const QString& source,
                  std::vector<int64_t>* keys) {
  sqlite3_stmt* st = nullptr;
  try {
    st = c->Cached(text);
  } catch (const DbError&) {
    return false;
  }
  for (size_t i = 0; i < values.size(); ++i) sqlite3_bind_int64(st, static_cast<int>(i) + 1, values[i]);
  while (true) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      sqlite3_reset(st);
      keys->clear();
      c->Raise(rc, source);
    }
    keys->push_back(sqlite3_column_int64(st, 0));
  }
  sqlite3_reset(st);
  return true;
}

bool ReadKeysKept(Database::Impl* c, const QString& keySql, const QString& source, std::vector<int64_t>* keys) {
  QString text;
  std::vector<int64_t> values;
  if (!WithParameters(keySql, &text, &values)) return false;
  return ReadKeysWith(c, text, values, source, keys);
}

// A set's text with each whole number that follows '=' (as WithParameters finds them) replaced by a
// mark, and those numbers in order; false for a text that may hold anything else that changes how it
// reads (a literal, a bracket, a date, a parameter, a character outside ASCII). Two texts of one shape
// are taken apart alike: only the numbers differ.
constexpr char16_t kNumberMark = 1;

bool SourceShape(const QString& sql, QString* shape, std::vector<int64_t>* numbers,
                 std::vector<qsizetype>* starts = nullptr) {
  const qsizetype n = sql.size();
  const char16_t* s = reinterpret_cast<const char16_t*>(sql.utf16());
  auto space = [](char16_t ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; };
  auto digit = [](char16_t ch) { return ch >= '0' && ch <= '9'; };
  auto word = [&](char16_t ch) { return digit(ch) || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; };
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t ch = s[i];
    if (ch >= 0x7f || (ch < 0x20 && !space(ch))) return false;
    switch (ch) {
      case '\'': case '"': case '[': case ']': case '`': case '?': case ':': case '@': case '$': case ';': case '#':
        return false;
      default: break;
    }
  }
  shape->clear();
  shape->reserve(n);
  qsizetype copied = 0;
  for (qsizetype i = 0; i < n; ++i) {
    if (s[i] != '=') continue;
    qsizetype j = i + 1;
    while (j < n && space(s[j])) ++j;
    const qsizetype from = j;
    if (j < n && s[j] == '-') ++j;
    const qsizetype firstDigit = j;
    while (j < n && digit(s[j])) ++j;
    const qsizetype count = j - firstDigit;
    if (count < 1 || count > 18 || (j < n && (word(s[j]) || s[j] == '.'))) continue;
    bool ok = false;
    const qlonglong v = QStringView(sql).mid(from, j - from).toLongLong(&ok);
    if (!ok) return false;
    shape->append(QStringView(sql).mid(copied, from - copied));
    shape->append(QChar(kNumberMark));
    numbers->push_back(v);
    if (starts) starts->push_back(from);
    copied = j;
    i = j - 1;
  }
  if (numbers->empty()) return false;
  shape->append(QStringView(sql).mid(copied));
  return true;
}

// Outside a transaction, the reads of an opening (the table's entry, the keys and the first
// records) take one read of the file together instead of one each.
struct ReadTogether {
  Database::Impl* c;
  bool own = false;
  explicit ReadTogether(Database::Impl* conn) : c(conn) {
    if (sqlite3_get_autocommit(c->db) == 0) return;
    sqlite3_stmt* begin = c->Cached(QStringLiteral("BEGIN"));
    const int rc = sqlite3_step(begin);
    sqlite3_reset(begin);
    own = rc == SQLITE_DONE;
  }
  ~ReadTogether() {
    if (!own || !c->db) return;
    sqlite3_stmt* commit = c->Cached(QStringLiteral("COMMIT"));
    if (sqlite3_step(commit) != SQLITE_DONE) sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_reset(commit);
  }
  ReadTogether(const ReadTogether&) = delete;
  ReadTogether& operator=(const ReadTogether&) = delete;
};

// Keeps how a text of that shape was taken apart, once it is certain that any text of the shape is
// taken apart alike: the translation leaves it as it is, its numbers all stand in the tail, and the key
// statement takes exactly those numbers as its parameters.
void RememberShape(Database::Impl* c, const QString& written, const QString& translated, const QString& shape,
                   const std::vector<int64_t>& numbers, const SingleTable& single, const QString& actual,
                   const QString& keySql) {
  if (translated != written || !written.endsWith(single.tail)) return;
  const qsizetype tailFrom = written.size() - single.tail.size();
  QString again;
  std::vector<int64_t> found;
  std::vector<qsizetype> starts;
  if (!SourceShape(written, &again, &found, &starts) || again != shape || found != numbers) return;
  for (qsizetype at : starts)
    if (at < tailFrom) return;
  const QString prefix = QStringLiteral("SELECT rowid FROM ") + QuoteIdent(actual);
  QString text;
  std::vector<int64_t> values;
  if (keySql != prefix + single.tail || !WithParameters(keySql, &text, &values) || values != numbers ||
      !text.startsWith(prefix))
    return;
  if (c->shapes.size() >= 256) c->shapes.clear();
  Database::Impl::OpenedShape& kept = c->shapes[shape];
  kept.single = single;
  kept.single.tail.clear();
  kept.tailFrom = tailFrom;
  kept.actual = actual;
  kept.keyTail = text.mid(prefix.size());
}

}  // namespace

RecordsetPtr Database::OpenRecordset(const QString& source, int type, int options) {
  Impl* c = d_.get();
  c->CheckOpen();
  QString sql = source.trimmed();
  if (!sql.contains(QLatin1Char(' ')) && !sql.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
    sql = QStringLiteral("SELECT * FROM [") + sql + QLatin1Char(']');
  // A text shaped like one taken apart before on this file needs no translating or parsing again.
  QString shape;
  std::vector<int64_t> numbers;
  const Impl::OpenedShape* shaped = nullptr;
  const bool hasShape = !c->pg && SourceShape(sql, &shape, &numbers);
  if (hasShape) {
    auto it = c->shapes.constFind(shape);
    if (it != c->shapes.constEnd()) shaped = &it.value();
  }
  const QString written = sql;
  // The server's engine puts the statement in the file's words itself, once for every statement alike.
  if (!c->pg && !shaped) sql = TranslateJetSql(sql);

  RecordsetPtr rs(new Recordset());
  rs->d_ = std::make_unique<Recordset::Impl>();
  Recordset::Impl* r = rs->d_.get();
  r->conn = d_;
  r->owner = rs.get();
  r->type = type == dbOpenSnapshot ? dbOpenSnapshot : dbOpenDynaset;
  r->options = options;
  r->source = source;
  r->data = std::make_shared<SharedRows>();
  if (c->pg) {
    PgOpen(r, sql);
    c->sets.insert(r);
    r->SetPos(0);
    return rs;
  }

  std::optional<SingleTable> single;
  if (shaped) {
    single = shaped->single;
    single->tail = sql.mid(shaped->tailFrom);
  } else {
    single = ParseSingleTable(sql);
  }
  std::optional<ReadTogether> together;
  if (single && r->type != dbOpenSnapshot) together.emplace(c);

  // The first records are read ahead in the same read; the first still becomes current only when asked
  // for, checked then against the file's change counter.
  auto opened = [&] {
    c->sets.insert(r);
    r->SetPos(0);  // the first record, or EOF (and BOF) when empty
    if (together && together->own && r->hasKeys && r->Size() > 0) {
      r->ReadFrom(0);
      r->cacheValid = false;
    }
    return rs;
  };
  // The set reads the table `actual` by key; its columns are as `d` describes them.
  auto keyedOn = [&](const QString& actual) {
    r->table = actual;
    r->selectList = single->selectList;
    r->keySql = QStringLiteral("SELECT rowid FROM %1%2").arg(QuoteIdent(actual), single->tail);
    r->rowSql = QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?").arg(single->selectList, QuoteIdent(actual));
    r->hasKeys = true;
  };
  auto describedAs = [&](const Description& d) {
    r->cols = d.cols;
    r->colIndex = d.colIndex;
    r->names = d.names;
  };
  // A table that is not the connection's own: others may not change its structure while the set is open.
  auto readsShared = [&] {
    r->updatable = !c->readOnly;
    c->AddReader(r->table);
    r->lockedTable = true;
  };
  // A shape whose keys were last read in the same read as the table's entry: the keys through its kept
  // statement, and the description as it was, unless SQLite had to prepare the statement again (the
  // file's structure changed) or a private table of the name appeared since.
  const QString keyText = shaped ? QStringLiteral("SELECT rowid FROM ") + QuoteIdent(shaped->actual) + shaped->keyTail : QString();
  if (shaped && together && shaped->description && shaped->reprepares >= 0 && c->stmts.contains(keyText) &&
      PrivateTableName(c, single->table).isEmpty()) {
    bool read = false;
    try {
      read = ReadKeysWith(c, keyText, numbers, source, &r->data->keys);
    } catch (const DbError&) {
      // the table gone, say: the general way reports it
    }
    if (read && sqlite3_stmt_status(c->stmts.value(keyText), SQLITE_STMTSTATUS_REPREPARE, 0) == shaped->reprepares) {
      keyedOn(shaped->actual);
      describedAs(*shaped->description);
      readsShared();
      return opened();
    }
    r->data->keys.clear();
  }

  QString tableSql;
  if (single) {
    QString actual = TableEntry(c, single->table, &tableSql);
    if (actual.isEmpty()) actual = ActualTableName(c, single->table);
    if (actual.isEmpty())
      Fail(3078, QStringLiteral("The database engine cannot find the input table or query '%1'. Make sure "
                                "it exists and that its name is spelled correctly.").arg(single->table));
    keyedOn(actual);
  }
  // Column descriptions come from the statement itself, or for a table's dynaset from the last set
  // with the same columns while the table's definition is the same.
  {
    const bool keyed = single && r->type != dbOpenSnapshot;
    std::shared_ptr<const Description> known;
    if (keyed && !tableSql.isEmpty()) {
      auto it = c->descriptions.constFind(r->rowSql);
      if (it != c->descriptions.constEnd() && it.value()->tableSql == tableSql) known = it.value();
    }
    sqlite3_stmt* st = nullptr;
    if (known) {
      describedAs(*known);
    } else {
      st = c->Prepare(sql);
      Describe(r, st);
      if (keyed && !tableSql.isEmpty()) {
        auto d = std::make_shared<Description>();
        d->tableSql = tableSql;
        d->cols = r->cols;
        d->colIndex = r->colIndex;
        d->names = r->names;
        c->descriptions.insert(r->rowSql, std::move(d));
      }
    }
    if (r->type == dbOpenSnapshot || !single) {
      // A snapshot copies the values; with a single table it keeps the keys too (for FindFirst).
      sqlite3_finalize(st);
      QString readSql = sql;
      if (single)
        readSql = QStringLiteral("SELECT rowid, %1 FROM %2%3").arg(single->selectList, QuoteIdent(r->table), single->tail);
      st = c->Prepare(readSql);
      const int off = single ? 1 : 0;
      SharedRows& rows = *r->data;
      rows.width = r->cols.size();
      while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
          sqlite3_finalize(st);
          c->Raise(rc, source);
        }
        for (size_t i = 0; i < rows.width; ++i)
          rows.cells.push_back(ReadValue(st, static_cast<int>(i) + off, r->cols[i].type));
        ++rows.rowCount;
        if (single) rows.keys.push_back(sqlite3_column_int64(st, 0));
      }
      sqlite3_finalize(st);
      r->updatable = false;
      if (!single) r->hasKeys = false;
    } else {
      sqlite3_finalize(st);
      sqlite3_stmt* ks = nullptr;
      if (known && shaped && shaped->actual == r->table && ReadKeysWith(c, keyText, numbers, source, &r->data->keys)) {
        // Read through the kept statement, its text made from the shape's, in the same read as the table's
        // entry: the next set of the shape can do without the entry.
        if (sqlite3_get_autocommit(c->db) == 0) {
          Impl::OpenedShape& kept = c->shapes[shape];
          kept.description = known;
          kept.reprepares = sqlite3_stmt_status(c->stmts.value(keyText), SQLITE_STMTSTATUS_REPREPARE, 0);
        }
      } else if (known && ReadKeysKept(c, r->keySql, source, &r->data->keys)) {
        // read through the kept statement
      } else if (known) {
        // A statement the set's own text would refuse fails with that text's error.
        const QByteArray u = r->keySql.toUtf8();
        const int rc = sqlite3_prepare_v2(c->db, u.constData(), static_cast<int>(u.size()), &ks, nullptr);
        if (rc != SQLITE_OK || !ks) {
          sqlite3_finalize(ks);
          sqlite3_finalize(c->Prepare(sql));
          ks = c->Prepare(r->keySql);
        }
      } else {
        ks = c->Prepare(r->keySql);
      }
      while (ks) {
        const int rc = sqlite3_step(ks);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
          sqlite3_finalize(ks);
          c->Raise(rc, source);
        }
        r->data->keys.push_back(sqlite3_column_int64(ks, 0));
      }
      sqlite3_finalize(ks);
      // A connection's private table is its own to write, the file being read-only or not (a table found in
      // the file's own list is none: a private one would have hidden it).
      const bool own = tableSql.isEmpty() && !PrivateTableName(c, r->table).isEmpty();
      // A private table's structure concerns nobody else.
      if (own) r->updatable = true;
      else readsShared();
    }
  }
  if (hasShape && !shaped && single) RememberShape(c, written, sql, shape, numbers, *single, r->table, r->keySql);
  return opened();
}

// ---------------------------------------------------------------------------------------------
// Recordset

Recordset::Recordset() = default;
Recordset::~Recordset() = default;

int Recordset::Type() const { return d_->type; }
bool Recordset::Updatable() const { return d_->updatable; }

long Recordset::RecordCount() const {
  d_->CheckOpen();
  return d_->Size();
}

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

void Recordset::Move(long rows) {
  d_->CheckOpen();
  const long i = d_->Current();
  if (i < 0) NoCurrentRecord();
  if (rows == 0) return;
  d_->editMode = dbEditNone;
  d_->SetPos(i + rows);
}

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

Bookmark Recordset::GetBookmark() const {
  d_->CheckOpen();
  if (d_->Current() < 0) NoCurrentRecord();
  return d_->curKey;
}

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

QVariant Recordset::AddedAutoNumber(const QString& name) const {
  Impl* r = d_.get();
  r->CheckOpen();
  const int i = r->Index(QStringView(name));
  if (r->conn->pg) return PgAddedAutoNumber(r, i);
  if (r->rowidField == -2) {
    // An AUTOINCREMENT key is the table's rowid itself: the number given is the rowid of the insert.
    r->rowidField = -1;
    for (size_t k = 0; k < r->cols.size(); ++k) {
      const Column& col = r->cols[k];
      if (!col.autoField || col.table.isEmpty() || (col.type != dbLong && col.type != dbInteger)) continue;
      int notNull = 0, primaryKey = 0, autoIncrement = 0;
      const QByteArray table = col.table.toUtf8(), column = col.origin.toUtf8();
      if (sqlite3_table_column_metadata(r->conn->db, nullptr, table.constData(), column.constData(), nullptr, nullptr,
                                        &notNull, &primaryKey, &autoIncrement) == SQLITE_OK &&
          primaryKey && autoIncrement) {
        r->rowidField = static_cast<int>(k);
        break;
      }
    }
  }
  if (!r->addedKey || !r->hasLastModified || i != r->rowidField) return QVariant();
  // As the field reads a whole number stored in it.
  return QVariant(static_cast<int>(r->lastModified));
}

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
  r->names = s->names;
  r->rowStmt = s->rowStmt;
  r->pgCols = s->pgCols;
  r->pgKeyParams = s->pgKeyParams;
  r->data = s->data;
  r->hasKeys = s->hasKeys;
  r->at = Impl::At::Bof;  // no current record until a move
  if (r->updatable && PrivateTableName(r->conn.get(), r->table).isEmpty()) {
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
  if (r->conn->pg) return PgMatches(r, criteria);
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

void Find(Recordset::Impl* r, const QString& criteria, long from, int step) {
  r->CheckOpen();
  const std::unordered_set<int64_t> hits = Matches(r, criteria);
  const long n = r->Size();
  auto found = [&](long i) {
    r->editMode = dbEditNone;
    r->SetPos(i);
    r->noMatch = false;
  };
  const std::vector<int64_t>& keys = r->data->keys;
  if (hits.size() == 1) {
    // One record matches (a number looked up): a plain comparison along the keys.
    const int64_t hit = *hits.begin();
    for (long i = from; i >= 0 && i < n; i += step)
      if (keys[i] == hit) return found(i);
  } else if (!hits.empty()) {
    for (long i = from; i >= 0 && i < n; i += step)
      if (hits.count(keys[i])) return found(i);
  }
  r->noMatch = true;  // the current record stays
}

}  // namespace

void Recordset::FindFirst(const QString& criteria) { Find(d_.get(), criteria, 0, 1); }
void Recordset::FindLast(const QString& criteria) { Find(d_.get(), criteria, d_->Size() - 1, 1 - 2); }
void Recordset::FindNext(const QString& criteria) {
  Impl* r = d_.get();
  const long i = r->Current();
  long from = 0;
  if (r->at == Impl::At::Record) from = i + 1;
  else if (r->at == Impl::At::Deleted) from = r->hint;
  else if (r->at == Impl::At::Eof) from = r->Size();
  Find(r, criteria, from, 1);
}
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
    r->defaultsNull.assign(r->cols.size(), false);
    for (size_t i = 0; i < r->cols.size(); ++i) r->defaultsNull[i] = IsNullish(r->defaults[i]);
    r->defaultsReady = true;
  }
  r->buf.resize(r->cols.size());  // what the fields are set to; the others read their defaults
  r->bufNull.resize(r->cols.size());
  r->dirty.assign(r->cols.size(), false);
  r->editMode = dbEditAdd;
}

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

void Recordset::Update() {
  Impl* r = d_.get();
  r->CheckOpen();
  if (r->editMode == dbEditNone) Fail(3020, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
  Database::Impl* c = r->conn.get();
  if (c->pg) {
    if (r->editMode == dbEditAdd) PgInsert(r);
    else PgUpdateRecord(r);
  } else if (r->editMode == dbEditAdd) {
    // Records added one after another set the same fields: their statement is built once.
    if (r->insertSql.isEmpty() || r->insertFields != r->dirty) {
      QStringList names;
      for (size_t i = 0; i < r->cols.size(); ++i)
        if (r->dirty[i]) names << QuoteIdent(r->cols[i].origin);
      if (names.isEmpty()) {
        r->insertSql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdent(r->table));
      } else {
        QStringList qs;
        for (int i = 0; i < names.size(); ++i) qs << QStringLiteral("?");
        r->insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(QuoteIdent(r->table), names.join(QLatin1Char(',')), qs.join(QLatin1Char(',')));
      }
      r->insertFields = r->dirty;
      r->insertStmt = nullptr;
      // The fields bound, in order; a yes/no, number, money or date field never holds a text (see ToStored).
      r->insertCols.clear();
      for (size_t i = 0; i < r->cols.size(); ++i) {
        if (!r->dirty[i]) continue;
        const int type = r->cols[i].type;
        const bool numeric = type == dbBoolean || type == dbInteger || type == dbLong || type == dbCurrency || type == dbDate;
        r->insertCols.push_back({static_cast<int>(i), !numeric});
      }
    }
    const QString& sql = r->insertSql;
    // Inside a transaction the one statement is all or nothing by itself: a failed insert leaves
    // nothing behind, so it needs no savepoint of its own. Alone it is its own transaction.
    std::optional<Database::Impl::WriteScope> w;
    if (c->transDepth == 0) w.emplace(c);
    sqlite3_stmt* st = r->insertStmt;
    if (st) sqlite3_reset(st);
    else st = r->insertStmt = c->Cached(sql);
    // Texts are bound from the set's own room, which stays as it is until the statement is reset.
    size_t room = 0;
    for (const Impl::InsertCol& f : r->insertCols)
      if (f.text) room += KeptRoom(r->buf[static_cast<size_t>(f.index)]);
    if (r->insertTexts.size() < room) r->insertTexts.resize(room);
    char* texts = r->insertTexts.data();
    const char* textsEnd = texts + room;
    int at = 1;
    for (const Impl::InsertCol& f : r->insertCols) BindKept(st, at++, r->buf[static_cast<size_t>(f.index)], texts, textsEnd);
    c->Step(st, sql);
    sqlite3_reset(st);
    const int64_t key = sqlite3_last_insert_rowid(c->db);
    if (w) w->Commit();
    r->data->Append(key);
    r->lastModified = key;
    r->hasLastModified = true;
    r->addedKey = true;
  } else {
    QStringList names;
    std::vector<Stored> values;
    for (size_t i = 0; i < r->cols.size(); ++i)
      if (r->dirty[i]) {
        names << QuoteIdent(r->cols[i].origin);
        values.push_back(r->buf[i]);
      }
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
    r->addedKey = false;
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

void Recordset::Delete() {
  Impl* r = d_.get();
  r->CheckOpen();
  if (!r->updatable) ReadOnlySet();
  const long pos = r->Current();
  if (pos < 0) NoCurrentRecord();
  r->editMode = dbEditNone;
  Database::Impl* c = r->conn.get();
  if (c->pg) {
    PgDelete(r);
  } else {
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(QuoteIdent(r->table));
    sqlite3_stmt* st = c->Cached(sql);
    sqlite3_bind_int64(st, 1, r->curKey);
    c->Step(st, sql);
    sqlite3_reset(st);
  }
  r->data->Erase(pos);
  r->at = Impl::At::Deleted;
  r->hint = pos;
  r->Bump();
}

void Recordset::Requery() {
  Impl* r = d_.get();
  r->CheckOpen();
  r->editMode = dbEditNone;
  if (!r->hasKeys || r->type == dbOpenSnapshot) Fail(3251, QStringLiteral("Operation is not supported for this type of object."));
  auto fresh = std::make_shared<SharedRows>();
  if (r->conn->pg) {
    fresh->keys = PgKeys(r);
  } else {
    sqlite3_stmt* ks = r->conn->Prepare(r->keySql);
    while (r->conn->Step(ks, r->keySql)) fresh->keys.push_back(sqlite3_column_int64(ks, 0));
    sqlite3_finalize(ks);
  }
  fresh->generation = r->data->generation + 1;
  r->data = fresh;
  r->SetPos(0);
}

void Recordset::Close() {
  if (d_) d_->Detach();
}

bool Recordset::IsOpen() const { return d_->open && d_->conn && d_->conn->IsOpen(); }

int Recordset::FieldCount() const {
  d_->CheckOpen();
  return static_cast<int>(d_->cols.size());
}

Field Recordset::Fields(int index) {
  d_->CheckOpen();
  if (index < 0 || index >= static_cast<int>(d_->cols.size())) NotFoundItem();
  return Field(this, index);
}

Field Recordset::Fields(const QString& name) {
  d_->CheckOpen();
  return Field(this, d_->Index(QStringView(name)));
}

bool Recordset::HasField(const QString& name) const { return d_->names.Find(QStringView(name), d_->colIndex) >= 0; }

QVariant Recordset::Value(const QString& name) const { return d_->Get(d_->Index(QStringView(name))); }
QVariant Recordset::Value(QLatin1String name) const { return d_->Get(d_->Index(name)); }
void Recordset::SetValue(const QString& name, const QVariant& v) { d_->Set(d_->Index(QStringView(name)), v); }

QString Recordset::FieldName(int index) const {
  if (index < 0 || index >= static_cast<int>(d_->cols.size())) NotFoundItem();
  return d_->cols[index].name;
}
int Recordset::FieldType(int index) const {
  if (index < 0 || index >= static_cast<int>(d_->cols.size())) NotFoundItem();
  const int t = d_->cols[index].type;
  return t ? t : 7;
}
int Recordset::FieldSize(int index) const {
  if (index < 0 || index >= static_cast<int>(d_->cols.size())) NotFoundItem();
  return d_->cols[index].size;
}
long Recordset::FieldAttributes(int index) const {
  if (index < 0 || index >= static_cast<int>(d_->cols.size())) NotFoundItem();
  return d_->cols[index].autoField ? dbAutoIncrField : 0;
}
QVariant Recordset::FieldValue(int index) const { return d_->Get(index); }
void Recordset::SetFieldValue(int index, const QVariant& v) { d_->Set(index, v); }
void Recordset::SetFieldNumber(int index, double d) { d_->SetNumber(index, d); }
void Recordset::SetFieldText(int index, const QString& t) { d_->SetText(index, t); }

}  // namespace kbl
