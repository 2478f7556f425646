// The engine on a server: a taxation year's schema read and written through the same record sets,
// table definitions, statements, transactions and locks as a year's file.
//
// Records are found by key (the table's auto field, or the hidden kbl_rowid), as the file's are by
// rowid. Statements in the program's dialect are first put in the file's words (TranslateJetSql)
// and then in the server's (ServerSql): names quoted as the catalog spells them, text comparisons
// and orders without regard to case, nulls first, IsNull and Nz written out.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "store/engineimpl.h"
#include "store/pgconn.h"
#include "store/pgschema.h"
#include "store/sqltext.h"

namespace kbl {

struct PgState {
  // The connection's settings come with the opening's statement that sets the schema (UseYear).
  explicit PgState(const QString& conninfo) : conn(conninfo, true) {}
  pg::Connection conn;
  QString schema;
  bool exclusive = false;

  // The catalog as last read: the connection's private tables first, then the schema's.
  struct Table {
    QString name;       // as created
    QString space;      // the schema it is in
    bool temp = false;  // the connection's own
    QString autoField;  // empty when none
    QString key;        // the column its records are found by
    std::vector<FieldDef> fields;
    QStringList indexes;  // those on it
    unsigned oid = 0;
  };
  bool catalogValid = false;
  QString catalogVersion;  // what the structure statements alter, as when the catalog was read; empty: read it whole
  std::vector<Table> tables;
  QHash<QString, QString> spelling;       // lower-case name of a table or field -> as created
  QHash<QString, bool> textField;         // lower-case "field" and "table.field" -> a text field
  QHash<unsigned, int> byOid;             // table -> index in tables
  QHash<unsigned, QHash<int, QString>> attnames;
  bool checkedThisCall = false;           // the catalog was checked against the server's in this call
  int looks = 0;                          // open structure looks: one check for all their calls
  QHash<QString, QString> indexes;        // the schema's indexes: name -> the table they are on

  std::map<QString, int> readers;   // lower-case table -> sets holding it open
  std::set<QString> structure;      // tables held for a structure change until the transaction ends
  std::map<QString, qint64> dropped;  // the last numbers of tables deleted in this transaction
  bool turn = false;

  // Sets' descriptions by statement, good while the catalog is the one they were made from and a
  // result has the same columns (table and column numbers) again.
  struct Described {
    int generation = 0;
    std::vector<std::pair<unsigned, int>> shape;
    std::vector<int> pgCols;
    ColumnList cols;
    QHash<QString, int> colIndex;
    NameIndex names;
  };
  int generation = 0;  // counts the catalog's changes as read
  QHash<QString, Described> described;

  // A single table's set statements in the server's words, by the set's statement with its whole
  // numbers as parameters: the same for every employee's vehicles.
  struct Translated {
    int generation = 0;
    QString table, list, tail;
  };
  QHash<QString, Translated> translated;
};

namespace {

// A new call of the engine's: the catalog is checked again when needed, unless a structure look
// already did.
// While this connection has the structure's turn or the year to itself, no other workstation
// changes the structure: what the catalog read stays true but for this connection's own changes.
bool OwnsStructure(const PgState& s) { return s.turn || s.exclusive; }

void NewCall(PgState& s) {
  if (s.looks == 0 && !OwnsStructure(s)) s.checkedThisCall = false;
}

// A version no catalog has: the next check reads the catalog again.
const QString kEditedCatalog = QStringLiteral("edited");

QString Qualified(const QString& space, const QString& name) { return QuoteIdent(space) + QLatin1Char('.') + QuoteIdent(name); }

[[noreturn]] void NoTable(const QString& name) {
  Fail(3078, QStringLiteral("The database engine cannot find the input table or query '%1'. Make sure "
                            "it exists and that its name is spelled correctly.").arg(name));
}

// Every structure change, of this connection or a committed one of another, alters rows of these
// catalogs for the tables (each such row gets the changing transaction's number): while their count
// and numbers stay the same, the schema's tables and fields read before are those of now. The
// connection's private tables are left out: only it changes them, and it keeps what it read of
// them up to date itself.
// The schema's name is written into the statement: a statement without parameters is planned once
// per connection, not again on each of its first runs.
QString CatalogVersionSql(const QString& schema) {
  return QStringLiteral(
             "SELECT count(*) || ':' || COALESCE(sum(c.xmin::text::bigint"
             " + (SELECT COALESCE(sum(a.xmin::text::bigint), 0) FROM pg_attribute a WHERE a.attrelid = c.oid)"
             " + (SELECT COALESCE(sum(d.xmin::text::bigint), 0) FROM pg_attrdef d WHERE d.adrelid = c.oid)"
             " + (SELECT COALESCE(sum(k.xmin::text::bigint), 0) FROM pg_constraint k WHERE k.conrelid = c.oid)"
             " + (SELECT COALESCE(sum(i.xmin::text::bigint), 0) FROM pg_index i WHERE i.indrelid = c.oid)), 0) "
             "FROM pg_class c WHERE c.relkind IN ('r', 'p') AND "
             "c.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = %1)")
      .arg(SqlQuote(schema));
}

// The connection's private tables and the schema's, each with its key, indexes and every column,
// read in one statement (one snapshot) together with the version it is of.
QString CatalogSql(const QString& schema) {
  return QStringLiteral(
             "WITH tb AS MATERIALIZED (SELECT c.oid, c.relname, n.nspname, n.oid = pg_my_temp_schema() AS temp, "
             "  (SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0] "
             "   WHERE i.indrelid = c.oid AND i.indisprimary LIMIT 1) AS pk, "
             "  (SELECT json_agg(x.relname) FROM pg_index i JOIN pg_class x ON x.oid = i.indexrelid WHERE i.indrelid = c.oid) AS ix "
             " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p') AND "
             " (n.oid = pg_my_temp_schema() OR n.nspname = %1)) "
             "SELECT (%2), tb.oid, tb.relname, tb.nspname, tb.temp, tb.pk, tb.ix, a.attnum, a.attisdropped, %3 "
             "FROM tb LEFT JOIN pg_attribute a ON a.attrelid = tb.oid AND a.attnum > 0 %4 "
             "ORDER BY tb.temp DESC, lower(tb.relname), tb.relname, tb.oid, a.attnum")
      .arg(SqlQuote(schema), CatalogVersionSql(schema), QLatin1String(pg::kFieldColumns), QLatin1String(pg::kFieldJoins));
}

// The look-ups made from the tables read: private ones first, then by name as the server orders.
void IndexCatalog(PgState& s) {
  ++s.generation;
  std::stable_sort(s.tables.begin(), s.tables.end(), [](const PgState::Table& a, const PgState::Table& b) {
    if (a.temp != b.temp) return a.temp;
    const int low = a.name.toLower().compare(b.name.toLower());
    if (low != 0) return low < 0;
    const int exact = a.name.compare(b.name);
    return exact != 0 ? exact < 0 : a.oid < b.oid;
  });
  s.byOid.clear();
  s.spelling.clear();
  s.textField.clear();
  s.indexes.clear();
  for (size_t i = 0; i < s.tables.size(); ++i) {
    const PgState::Table& t = s.tables[i];
    if (t.oid != 0) s.byOid.insert(t.oid, static_cast<int>(i));  // 0: made here, not read yet
    if (!s.spelling.contains(t.name.toLower())) s.spelling.insert(t.name.toLower(), t.name);
    for (const FieldDef& f : t.fields) {
      const QString low = f.Name.toLower();
      if (!s.spelling.contains(low)) s.spelling.insert(low, f.Name);
      const bool text = f.Type == dbText || f.Type == dbMemo;
      if (text) s.textField.insert(low, true);
      s.textField.insert(t.name.toLower() + QLatin1Char('.') + low, text);
    }
    if (!t.temp)
      for (const QString& x : t.indexes) s.indexes.insert(x, t.name);
  }
}

void LoadCatalog(PgState& s) {
  if (s.catalogValid) return;
  // Read again only when something changed: one small statement instead of the whole catalog.
  if (!s.catalogVersion.isEmpty()) {
    const QString version = s.conn.Exec(CatalogVersionSql(s.schema)).Text(0, 0);
    s.checkedThisCall = true;
    if (version == s.catalogVersion) {
      s.catalogValid = true;
      return;
    }
  }
  s.tables.clear();
  s.attnames.clear();
  const QString catalog = CatalogSql(s.schema);
  s.conn.KeepAlways(catalog);
  s.conn.KeepAlways(CatalogVersionSql(s.schema));
  const pg::Result r = s.conn.Exec(catalog);
  s.checkedThisCall = true;
  constexpr int kField = 9;  // the field's columns start here
  for (int i = 0; i < r.Rows();) {
    const unsigned oid = static_cast<unsigned>(r.Int(i, 1));
    PgState::Table t;
    t.name = r.Text(i, 2);
    t.space = r.Text(i, 3);
    t.temp = r.Int(i, 4) != 0;
    const QString key = r.Text(i, 5);
    const bool hasKey = !r.IsNull(i, 5);
    if (!r.IsNull(i, 6))
      for (const QJsonValue& x : QJsonDocument::fromJson(r.Text(i, 6).toUtf8()).array()) t.indexes << x.toString();
    QHash<int, QString>& names = s.attnames[oid];
    for (; i < r.Rows() && static_cast<unsigned>(r.Int(i, 1)) == oid; ++i) {
      if (r.IsNull(i, 7)) continue;  // a table without columns
      names.insert(static_cast<int>(r.Int(i, 7)), r.Text(i, kField));
      if (r.Int(i, 8) != 0 || r.Text(i, kField) == pg::kRowKey) continue;
      t.fields.push_back(pg::FieldFromRow(r, i, kField));
    }
    for (const FieldDef& f : t.fields)
      if (f.Attributes & dbAutoIncrField) t.autoField = f.Name;
    // Records are found by the auto field, else by the table's key (the hidden one, for our tables).
    t.key = !t.autoField.isEmpty() ? t.autoField : hasKey ? key : pg::kRowKey;
    t.oid = oid;
    s.tables.push_back(std::move(t));
  }
  IndexCatalog(s);
  s.catalogVersion = r.Rows() > 0 ? r.Text(0, 0) : s.conn.Exec(CatalogVersionSql(s.schema)).Text(0, 0);
  s.catalogValid = true;
}

// A table by name, the connection's private ones first. A name found nowhere is looked for again,
// once a call, in case another connection made it since; the private tables are this connection's
// alone, so a miss among them alone is final.
const PgState::Table* FindTable(PgState& s, const QString& name, bool privateOnly = false) {
  for (int pass = 0; pass < 2; ++pass) {
    LoadCatalog(s);
    for (const PgState::Table& t : s.tables)
      if ((t.temp || !privateOnly) && t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    if (pass == 0 && !privateOnly && !s.checkedThisCall) s.catalogValid = false;
    else break;
  }
  return nullptr;
}

const PgState::Table& TableOf(Recordset::Impl* r) {
  const PgState::Table* t = FindTable(*r->conn->pg, r->table);
  if (!t) NoTable(r->table);
  return *t;
}

QString AttName(PgState& s, unsigned oid, int attnum) {
  auto it = s.attnames.find(oid);
  if (it == s.attnames.end()) {
    pg::Result r = s.conn.Exec(QStringLiteral("SELECT attnum, attname FROM pg_attribute WHERE attrelid = $1::oid AND attnum > 0"),
                               {QVariant(qlonglong(oid))});
    QHash<int, QString> names;
    for (int i = 0; i < r.Rows(); ++i) names.insert(static_cast<int>(r.Int(i, 0)), r.Text(i, 1));
    it = s.attnames.insert(oid, names);
  }
  return it->value(attnum);
}

// A value from the server in the file's stored form: an amount becomes the double the file keeps.
Stored FromServer(const QVariant& v) {
  if (v.typeId() == qMetaTypeId<Currency>()) return QVariant(v.value<Currency>().ToDouble());
  return v;
}

// The server's types of the columns read straight into program values.
constexpr unsigned kInt2 = 21, kInt4 = 23, kText = 25, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kNumeric = 1700;

// A whole number as the server writes it ("-12"); false for anything else.
bool WholeNumber(const char* v, int n, long long* out) {
  int i = 0;
  const bool minus = n > 0 && v[0] == '-';
  if (minus) ++i;
  if (i >= n || n - i > 18) return false;
  long long x = 0;
  for (; i < n; ++i) {
    if (v[i] < '0' || v[i] > '9') return false;
    x = x * 10 + (v[i] - '0');
  }
  *out = minus ? -x : x;
  return true;
}

// A value of a result as the program reads its field of that type (what FromStored gives for the
// stored value), read straight from the server's text where the column has the field's own type.
QVariant ProgramValue(const pg::Result& res, int row, int col, int type) {
  int n = 0;
  const char* v = res.Raw(row, col, &n);
  if (!v) return QVariant();
  const unsigned t = res.ColumnType(col);
  long long whole = 0;
  switch (type) {
    case dbBoolean:
      if ((t == kInt2 || t == kInt4) && WholeNumber(v, n, &whole)) return QVariant(whole != 0);
      break;
    case dbInteger:
    case dbLong:
      if ((t == kInt2 || t == kInt4) && WholeNumber(v, n, &whole)) return QVariant(static_cast<int>(whole));
      break;
    case dbCurrency:
      if (t == kNumeric)
        if (const auto c = pg::CurrencyFromNumeric(QByteArray::fromRawData(v, n)))
          return QVariant(std::nearbyint(c->ToDouble() * 10000.0) / 10000.0);
      break;
    case dbDate:
      // The day number as the server writes a double (shortest text that reads back exactly).
      if (t == kFloat8 && n > 0 && (v[0] == '-' || (v[0] >= '0' && v[0] <= '9'))) {
        bool ok = false;
        const double d = QByteArray::fromRawData(v, n).toDouble(&ok);
        if (ok) return QVariant(DateFromDayNumber(d));
      }
      break;
    case dbText:
    case dbMemo:
      if (t == kText || t == kVarchar || t == kBpchar) return QVariant(QString::fromUtf8(v, n));
      break;
    default:
      break;
  }
  return FromStored(FromServer(res.Value(row, col)), type);
}

// A stored value as sent to a field of that type: an amount exactly, as a Currency.
QVariant ToServer(const Stored& v, int type) {
  if (IsNullish(v)) return QVariant();
  if (type == dbCurrency && v.typeId() != QMetaType::QString) return QVariant::fromValue(Currency::FromDouble(v.toDouble()));
  return v;
}

// A statement inside the user's transaction runs in a savepoint of its own, so that its failure
// leaves the transaction going, as a failed statement does in the file. Outside one it runs alone,
// unless it needs a transaction of its own (several statements that hold together).
class Scope {
 public:
  Scope(PgState& s, bool own) {
    if (own || s.conn.TransactionDepth() > 0) t_.emplace(s.conn);
  }
  void Commit() {
    if (t_) t_->Commit();
  }

 private:
  std::optional<pg::Transaction> t_;
};

// ---------------------------------------------------------------------------------------------
// The dialect

struct Token {
  enum Kind { Space, Text, Ident, Word, Other } kind;
  QString text;
};

std::vector<Token> Tokenize(const QString& sql) {
  std::vector<Token> out;
  const qsizetype n = sql.size();
  for (qsizetype i = 0; i < n;) {
    const QChar ch = sql[i];
    qsizetype j = i + 1;
    Token::Kind kind = Token::Other;
    if (ch.isSpace()) {
      while (j < n && sql[j].isSpace()) ++j;
      kind = Token::Space;
    } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
      while (j < n) {
        if (sql[j] == ch) {
          if (j + 1 < n && sql[j + 1] == ch) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      kind = ch == QLatin1Char('\'') ? Token::Text : Token::Ident;
    } else if (ch.isLetter() || ch == QLatin1Char('_')) {
      while (j < n && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_'))) ++j;
      kind = Token::Word;
    } else if (ch.isDigit() || ch == QLatin1Char('?')) {
      while (j < n && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('.'))) ++j;
    } else if ((ch == QLatin1Char('<') || ch == QLatin1Char('>') || ch == QLatin1Char('!')) && j < n &&
               (sql[j] == QLatin1Char('=') || sql[j] == QLatin1Char('>'))) {
      ++j;
    }
    out.push_back({kind, sql.mid(i, j - i)});
    i = j;
  }
  return out;
}

bool IsWord(const Token& t, const char* w) { return t.kind == Token::Word && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0; }
bool IsComparison(const QString& t) {
  return t == QLatin1String("=") || t == QLatin1String("<>") || t == QLatin1String("<") || t == QLatin1String(">") ||
         t == QLatin1String("<=") || t == QLatin1String(">=") || t == QLatin1String("!=");
}

class Dialect {
 public:
  // A field type of a structure statement as the server names it; empty for any other word.
  QString TypeWord(const std::vector<Token>& t, size_t i, size_t end, size_t* last) const {
    const QString w = t[i].text.toUpper();
    *last = i;
    auto domain = [&](const char* d) { return QuoteIdent(s_.schema) + QLatin1Char('.') + QLatin1String(d); };
    if (w == QLatin1String("LONG")) return domain("kbl_long");
    if (w == QLatin1String("SHORT")) return domain("kbl_short");
    if (w == QLatin1String("BIT") || w == QLatin1String("YESNO")) return domain("kbl_bit");
    if (w == QLatin1String("CURRENCY")) return domain("kbl_currency");
    if (w == QLatin1String("DATETIME")) return domain("kbl_datetime");
    if (w == QLatin1String("DOUBLE")) return domain("kbl_double");
    if (w == QLatin1String("MEMO")) return QStringLiteral("text COLLATE \"C\"");
    if (w == QLatin1String("TEXT")) {
      const size_t open = NextSolid(t, i + 1, end);
      if (open < end && t[open].text == QLatin1String("(")) {
        const size_t n = NextSolid(t, open + 1, end);
        const size_t close = n < end ? NextSolid(t, n + 1, end) : end;
        if (close < end && t[close].text == QLatin1String(")")) {
          *last = close;
          return QStringLiteral("varchar(%1) COLLATE \"C\"").arg(t[n].text.toInt());
        }
      }
      return QStringLiteral("varchar(255) COLLATE \"C\"");
    }
    return QString();
  }

  explicit Dialect(PgState& s) : s_(s) { LoadCatalog(s); }

  QString Translate(const QString& sql) {
    const std::vector<Token> tokens = Tokenize(sql);
    bool isUpdate = false;
    for (const Token& t : tokens)
      if (t.kind != Token::Space) {
        isUpdate = IsWord(t, "UPDATE");
        ddl_ = IsWord(t, "CREATE") || IsWord(t, "ALTER");
        break;
      }
    QString out = Range(tokens, 0, tokens.size(), isUpdate);
    static const QRegularExpression createTable(QStringLiteral("^\\s*CREATE\\s+TABLE\\b"), QRegularExpression::CaseInsensitiveOption);
    if (createTable.match(out).hasMatch() && !out.contains(QLatin1String("PRIMARY KEY"), Qt::CaseInsensitive)) {
      // Every table has a key to find its records by.
      const qsizetype close = out.lastIndexOf(QLatin1Char(')'));
      if (close > 0) out.insert(close, QStringLiteral(", ") + QuoteIdent(pg::kRowKey) + QStringLiteral(" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY"));
    }
    return out;
  }

 private:
  PgState& s_;
  bool ddl_ = false;

  static size_t NextSolid(const std::vector<Token>& t, size_t i, size_t end) {
    while (i < end && t[i].kind == Token::Space) ++i;
    return i;
  }
  static size_t Closing(const std::vector<Token>& t, size_t open, size_t end) {
    int depth = 0;
    for (size_t i = open; i < end; ++i) {
      if (t[i].kind != Token::Other) continue;
      if (t[i].text == QLatin1String("(")) ++depth;
      else if (t[i].text == QLatin1String(")") && --depth == 0) return i;
    }
    return end;
  }

  QString Name(const QString& plain) const {
    auto it = s_.spelling.constFind(plain.toLower());
    return it == s_.spelling.constEnd() ? QString() : QuoteIdent(it.value());
  }

  // An identifier's name without its quotes.
  static QString Unquoted(const QString& piece) {
    if (piece.size() >= 2 && piece.startsWith(QLatin1Char('"')) && piece.endsWith(QLatin1Char('"')))
      return piece.mid(1, piece.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return piece;
  }

  static bool IsNamePiece(const QString& p) {
    return !p.isEmpty() && (p.startsWith(QLatin1Char('"')) || p[0].isLetter() || p[0] == QLatin1Char('_'));
  }

  // Where the operand ending at piece `last` of out starts: a name (qualified or not) or a
  // parenthesised expression with the function it belongs to; -1 when it is something else.
  static long OperandStart(const std::vector<QString>& out, long last) {
    auto solidBefore = [&](long i) {
      --i;
      while (i >= 0 && out[i].trimmed().isEmpty()) --i;
      return i;
    };
    if (last < 0) return -1;
    if (out[last] == QLatin1String(")")) {
      int depth = 0;
      for (long i = last; i >= 0; --i) {
        if (out[i] == QLatin1String(")")) ++depth;
        else if (out[i] == QLatin1String("(") && --depth == 0) {
          const long f = solidBefore(i);
          return f >= 0 && IsNamePiece(out[f]) ? f : i;
        }
      }
      return -1;
    }
    if (!IsNamePiece(out[last])) return -1;
    long start = last;
    const long dot = solidBefore(last);
    if (dot >= 0 && out[dot] == QLatin1String(".")) {
      const long q = solidBefore(dot);
      if (q >= 0 && IsNamePiece(out[q])) start = q;
    }
    return start;
  }

  // Whether a key of an order (pieces from..to of out) is one text field.
  bool IsTextKey(const std::vector<QString>& out, size_t from, size_t to) const {
    QStringList solid;
    for (size_t i = from; i < to; ++i)
      if (!out[i].trimmed().isEmpty()) solid << out[i];
    if (solid.size() == 1 && IsNamePiece(solid[0])) return s_.textField.value(Unquoted(solid[0]).toLower(), false);
    if (solid.size() == 3 && solid[1] == QLatin1String(".") && IsNamePiece(solid[2]))
      return s_.textField.value(Unquoted(solid[0]).toLower() + QLatin1Char('.') + Unquoted(solid[2]).toLower(), false);
    return false;
  }

  // Rewrites one key of an order: texts without regard to case; nulls first, as the file orders them.
  void OrderKey(std::vector<QString>& out, size_t from) const {
    size_t to = out.size();
    while (to > from && out[to - 1].trimmed().isEmpty()) --to;
    if (to == from) return;
    bool desc = false;
    size_t keyEnd = to;
    const QString last = out[to - 1].toUpper();
    if (last == QLatin1String("DESC") || last == QLatin1String("ASC")) {
      desc = last == QLatin1String("DESC");
      keyEnd = to - 1;
    }
    size_t first = from;
    while (first < keyEnd && out[first].trimmed().isEmpty()) ++first;
    if (IsTextKey(out, first, keyEnd)) {
      out[first] = QStringLiteral("lower(") + out[first];
      size_t e = keyEnd;
      while (e > first && out[e - 1].trimmed().isEmpty()) --e;
      out[e - 1] += QLatin1Char(')');
    }
    out[to - 1] += desc ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
  }

  QString Range(const std::vector<Token>& t, size_t from, size_t end, bool isUpdate) {
    std::vector<QString> out;
    int depth = 0;
    bool inSet = false;
    bool inOrder = false;
    size_t keyFrom = 0;
    for (size_t i = from; i < end; ++i) {
      const Token& tk = t[i];
      if (tk.kind == Token::Word) {
        const size_t next = NextSolid(t, i + 1, end);
        const bool call = next < end && t[next].text == QLatin1String("(");
        if (call && (IsWord(tk, "KblIsNull") || IsWord(tk, "Nz"))) {
          const size_t close = Closing(t, next, end);
          // The arguments, split at their own commas.
          QStringList args;
          size_t at = next + 1;
          int d = 0;
          for (size_t k = next + 1; k < close; ++k) {
            if (t[k].text == QLatin1String("(")) ++d;
            else if (t[k].text == QLatin1String(")")) --d;
            else if (d == 0 && t[k].text == QLatin1String(",")) {
              args << Range(t, at, k, false);
              at = k + 1;
            }
          }
          args << Range(t, at, close, false);
          if (IsWord(tk, "KblIsNull")) {
            // A condition of its own where it stands alone; -1 or 0 where it is compared or computed with.
            long before = static_cast<long>(out.size()) - 1;
            while (before >= 0 && out[before].trimmed().isEmpty()) --before;
            const size_t after = NextSolid(t, close + 1, end);
            const auto isOperator = [](const QString& p) {
              return IsComparison(p) || p == QLatin1String("+") || p == QLatin1String("-") || p == QLatin1String("*") ||
                     p == QLatin1String("/") || p == QLatin1String(",") || p == QLatin1String("(");
            };
            const bool condition = !(before >= 0 && isOperator(out[before]) && out[before] != QLatin1String("(")) &&
                                   !(after < end && isOperator(t[after].text) && t[after].text != QLatin1String(",")) &&
                                   !(before >= 0 && (out[before] == QLatin1String(",") || IsWord({Token::Word, out[before]}, "SELECT")));
            out.push_back(condition ? QStringLiteral("((%1) IS NULL)").arg(args.value(0))
                                    : QStringLiteral("(CASE WHEN (%1) IS NULL THEN -1 ELSE 0 END)").arg(args.value(0)));
          }
          else out.push_back(QStringLiteral("COALESCE(%1, %2)").arg(args.value(0), args.size() > 1 ? args[1] : QStringLiteral("0")));
          i = close;
          continue;
        }
        if (depth == 0 && IsWord(tk, "SET") && isUpdate) inSet = true;
        if (depth == 0 && IsWord(tk, "WHERE")) inSet = false;
        if (depth == 0 && IsWord(tk, "ORDER") && next < end && IsWord(t[next], "BY")) {
          out.push_back(tk.text);
          for (size_t k = i + 1; k <= next; ++k) out.push_back(t[k].text);
          i = next;
          inOrder = true;
          keyFrom = out.size();
          continue;
        }
        if (IsWord(tk, "COLLATE") && next < end && IsWord(t[next], "NOCASE")) {
          i = next;  // the comparison itself was rewritten with its literal
          continue;
        }
        if (ddl_) {
          long prev = static_cast<long>(out.size()) - 1;
          while (prev >= 0 && out[prev].trimmed().isEmpty()) --prev;
          size_t last = i;
          const QString type = prev >= 0 && IsNamePiece(out[prev]) ? TypeWord(t, i, end, &last) : QString();
          if (!type.isEmpty()) {
            out.push_back(type);
            i = last;
            continue;
          }
        }
        const QString name = Name(tk.text);
        out.push_back(name.isEmpty() ? tk.text : name);
        continue;
      }
      if (tk.kind == Token::Ident) {
        const QString name = Name(Unquoted(tk.text));
        out.push_back(name.isEmpty() ? tk.text : name);
        continue;
      }
      if (tk.kind == Token::Text) {
        // A literal compared without regard to case: both sides in lower case (ASCII only, in the
        // "C" collation, as the file's comparison folds).
        const size_t a = NextSolid(t, i + 1, end);
        const size_t b = a < end ? NextSolid(t, a + 1, end) : end;
        const bool nocase = b < end && IsWord(t[a], "COLLATE") && IsWord(t[b], "NOCASE");
        if (!nocase) {
          out.push_back(tk.text);
          continue;
        }
        long op = static_cast<long>(out.size()) - 1;
        while (op >= 0 && out[op].trimmed().isEmpty()) --op;
        const bool assignment = inSet && depth == 0;
        long start = -1;
        if (op >= 0 && IsComparison(out[op]) && !assignment) {
          long last = op - 1;
          while (last >= 0 && out[last].trimmed().isEmpty()) --last;
          start = OperandStart(out, last);
          if (start >= 0) {
            out[start] = QStringLiteral("lower(") + out[start];
            out[last] += QLatin1Char(')');
          }
        }
        out.push_back(start >= 0 ? QStringLiteral("lower(") + tk.text + QLatin1Char(')') : tk.text);
        i = b;
        continue;
      }
      if (tk.kind == Token::Other) {
        if (tk.text == QLatin1String("(")) ++depth;
        if (tk.text == QLatin1String(")")) --depth;
        if (inOrder && depth == 0 && tk.text == QLatin1String(",")) {
          OrderKey(out, keyFrom);
          out.push_back(tk.text);
          keyFrom = out.size();
          continue;
        }
        if (tk.text == QLatin1String(";")) continue;
      }
      out.push_back(tk.text);
    }
    if (inOrder) OrderKey(out, keyFrom);
    QString text;
    for (const QString& p : out) text += p;
    return text;
  }
};

// A snapshot's values, read once (withKeys: each row's key in its first column).
void CopyRows(Recordset::Impl* r, const pg::Result& res, bool withKeys) {
  SharedRows& rows = *r->data;
  rows.width = r->cols.size();
  for (int i = 0; i < res.Rows(); ++i) {
    for (size_t k = 0; k < rows.width; ++k) rows.cells.push_back(ProgramValue(res, i, r->pgCols[k], r->cols[k].type));
    if (withKeys) rows.keys.push_back(res.Int(i, 0));
    ++rows.rowCount;
  }
}

QString ServerSql(PgState& s, const QString& fileSql) { return Dialect(s).Translate(fileSql); }

// A statement with ?1, ?2 ... as the server numbers its parameters.
QString Numbered(QString sql) {
  static const QRegularExpression param(QStringLiteral("\\?([0-9]+)"));
  return sql.replace(param, QStringLiteral("$\\1"));
}

void Describe(Recordset::Impl* r, PgState& s, const pg::Result& res, int first = 0);

// The same, for a statement run again and again (an employee's vehicles, employee after employee):
// described once while the catalog and the result's columns stay the same.
void DescribeKept(Recordset::Impl* r, PgState& s, const pg::Result& res, int first, const QString& statement) {
  LoadCatalog(s);
  std::vector<std::pair<unsigned, int>> shape;
  shape.reserve(static_cast<size_t>(std::max(0, res.Columns() - first)));
  for (int i = first; i < res.Columns(); ++i) shape.emplace_back(res.TableOid(i), res.TableColumn(i));
  auto it = s.described.constFind(statement);
  if (it != s.described.constEnd() && it->generation == s.generation && it->shape == shape) {
    r->pgCols = it->pgCols;
    r->cols = it->cols;
    r->colIndex = it->colIndex;
    r->names = it->names;
    return;
  }
  Describe(r, s, res, first);
  if (s.described.size() > 200) s.described.clear();
  s.described.insert(statement, PgState::Described{s.generation, std::move(shape), r->pgCols, r->cols, r->colIndex, r->names});
}

// Describes a set's columns from a result (a hidden key is none of them).
void Describe(Recordset::Impl* r, PgState& s, const pg::Result& res, int first) {
  std::vector<Column> cols;
  r->pgCols.clear();
  for (int i = first; i < res.Columns(); ++i) {
    Column c;
    c.plain = res.ColumnName(i);
    c.origin = c.plain;
    const unsigned oid = res.TableOid(i);
    if (oid) {
      LoadCatalog(s);
      if (!s.byOid.contains(oid)) {
        s.catalogValid = false;
        LoadCatalog(s);
      }
      const QString att = AttName(s, oid, res.TableColumn(i));
      if (att == pg::kRowKey) continue;
      auto it = s.byOid.constFind(oid);
      const auto known = [&] {
        const PgState::Table& t = s.tables[static_cast<size_t>(it.value())];
        return std::any_of(t.fields.begin(), t.fields.end(), [&](const FieldDef& f) { return f.Name == att; });
      };
      if (it != s.byOid.constEnd() && !known()) {
        // A field another connection added since the catalog was read.
        s.catalogValid = false;
        LoadCatalog(s);
        it = s.byOid.constFind(oid);
      }
      if (it != s.byOid.constEnd()) {
        const PgState::Table& t = s.tables[static_cast<size_t>(it.value())];
        c.table = t.name;
        c.origin = att;
        for (const FieldDef& f : t.fields)
          if (f.Name == att) {
            c.type = f.Type;
            c.size = f.Size;
            c.autoField = (f.Attributes & dbAutoIncrField) != 0;
          }
      }
    }
    r->pgCols.push_back(i);
    cols.push_back(c);
  }
  NameColumns(r, std::move(cols));
}

enum class Edit {
  None,     // read the catalog again
  Schema,   // made to the catalog as read, while this connection owns the structure
  Private,  // made to the catalog as read, to a private table (the version leaves those out)
};

// changed: the tables whose structure changed; empty: any of them.
void ForgetCatalog(Database::Impl* c, const QStringList& changed = {}, Edit edit = Edit::None) {
  if (edit == Edit::Schema) {
    c->pg->catalogVersion = kEditedCatalog;
  } else if (edit == Edit::None) {
    c->pg->catalogValid = false;
    c->pg->catalogVersion.clear();  // a rollback brings back the rows of before
  }
  c->descriptions.clear();
  // Kept statements may describe the old columns; inside a transaction the server could not prepare
  // them again without spoiling it. The catalog's own statements stay.
  try {
    if (changed.isEmpty()) {
      c->pg->conn.ForgetStatements();
    } else {
      QStringList names;
      for (const QString& t : changed) names << QuoteIdent(t);
      c->pg->conn.ForgetStatements(names);
    }
  } catch (const DbError&) {
    // A lost connection keeps none.
  }
}

// Moves a table's numbering to at least `atLeast` (and past every key it holds).
void NumbersFrom(PgState& s, const PgState::Table& t, qint64 atLeast) {
  if (t.autoField.isEmpty()) return;
  pg::KeepNumbersAhead(s.conn, t.space, t.name, t.autoField, std::max<qint64>(atLeast, 0));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening

namespace {

// Whether the schema holds a year of ours (missing or empty: false); another program's is refused
// with 3049 and left as it is.
bool IsOurYear(pg::Connection& c, const QString& schema) {
  switch (pg::InspectSchema(c, schema)) {
    case pg::SchemaState::Ours: return true;
    case pg::SchemaState::Foreign:
      Fail(3049, QStringLiteral("Cannot open '%1' on the server '%2'. It holds another program's data, which is "
                                "left as it is.").arg(schema, c.Server()));
    default: return false;
  }
}

// The same, a year that is not there refused with 3024.
void RequireYear(pg::Connection& c, const QString& schema) {
  if (!IsOurYear(c, schema))
    Fail(3024, QStringLiteral("Could not find the year's data '%1' on the server '%2'.").arg(schema, c.Server()));
}

}  // namespace

DatabasePtr OpenServerDatabase(const QString& conninfo, const QString& schema, bool exclusive, bool readOnly) {
  auto c = std::make_shared<Database::Impl>();
  auto s = std::make_shared<PgState>(conninfo);
  s->schema = schema;
  s->exclusive = exclusive;
  RequireYear(s->conn, schema);
  pg::UseYear(s->conn, schema, exclusive);
  c->exclusive = exclusive;
  c->readOnly = readOnly;
  c->pg = s;
  c->path = PgName(c.get());
  DatabasePtr d(new Database());
  d->d_ = c;
  return d;
}

DatabasePtr CreateServerDatabase(const QString& conninfo, const QString& schema) {
  {
    pg::Connection probe(conninfo);
    if (pg::InspectSchema(probe, schema) == pg::SchemaState::Ours) Fail(3204, QStringLiteral("Database already exists."));
    pg::CreateYearSchema(probe, schema, {});
  }
  return OpenServerDatabase(conninfo, schema, false);
}

bool ServerYearExists(const QString& conninfo, const QString& schema) {
  pg::Connection c(conninfo);
  return IsOurYear(c, schema);
}

void CopyServerYear(const QString& conninfo, const QString& from, const QString& to) {
  pg::Connection c(conninfo);
  RequireYear(c, from);
  pg::Transaction t(c);
  if (pg::InspectSchema(c, to) != pg::SchemaState::Missing) Fail(3204, QStringLiteral("Database already exists."));
  // The tables as last year holds them: the structure check brings them up to date afterwards.
  std::vector<TableDef> defs;
  for (const QString& name : pg::ReadTableNames(c, from)) {
    TableDef d;
    d.Name = name;
    d.Fields = pg::ReadTableFields(c, from, name);
    defs.push_back(std::move(d));
  }
  pg::CreateYearSchema(c, to, defs);
  for (const TableDef& d : defs) {
    QStringList cols;
    QString autoField;
    for (const FieldDef& f : d.Fields) {
      cols << QuoteIdent(f.Name);
      if (f.Attributes & dbAutoIncrField) autoField = f.Name;
    }
    if (cols.isEmpty()) continue;
    c.Run(QStringLiteral("INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE SELECT %2 FROM %3")
              .arg(Qualified(to, d.Name), cols.join(QLatin1Char(',')), Qualified(from, d.Name)));
    if (!autoField.isEmpty()) {
      pg::KeepNumbersAhead(c, to, d.Name, autoField);
      // Nor a number last year handed out and deleted since.
      c.ExecOnce(QStringLiteral("SELECT setval(pg_get_serial_sequence($1, $3)::regclass, n) FROM (SELECT "
                                "COALESCE(pg_sequence_last_value(pg_get_serial_sequence($2, $3)::regclass), 0) AS n) x "
                                "WHERE n > COALESCE(pg_sequence_last_value(pg_get_serial_sequence($1, $3)::regclass), 0)"),
                 {Qualified(to, d.Name), Qualified(from, d.Name), autoField});
    }
  }
  t.Commit();
}

bool RenameServerYear(const QString& conninfo, const QString& from, const QString& to) {
  pg::Connection c(conninfo);
  pg::Transaction t(c);
  const pg::LockKey key = pg::KeyFor(to, QStringLiteral("create"));
  c.Exec(QStringLiteral("SELECT pg_advisory_xact_lock($1::int4, $2::int4)"), {qlonglong(key.space), qlonglong(key.id)});
  if (pg::InspectSchema(c, to) != pg::SchemaState::Missing) return false;
  c.Run(QStringLiteral("ALTER SCHEMA %1 RENAME TO %2").arg(QuoteIdent(from), QuoteIdent(to)));
  t.Commit();
  return true;
}

namespace {
void DropLeftovers(pg::Connection& c, const QString& prefix);
}  // namespace

void DropLeftoverServerYears(const QString& conninfo, const QString& prefix) {
  pg::Connection c(conninfo);
  DropLeftovers(c, prefix);
}

void DropLeftoverServerYears(Database& db, const QString& prefix) {
  db.impl()->CheckOpen();
  if (db.impl()->pg) DropLeftovers(db.impl()->pg->conn, prefix);
}

namespace {
void DropLeftovers(pg::Connection& c, const QString& prefix) {
  pg::Result r = c.Exec(QStringLiteral("SELECT nspname FROM pg_namespace WHERE left(nspname, length($1)) = $1"), {prefix});
  for (int i = 0; i < r.Rows(); ++i) {
    const QString schema = r.Text(i, 0);
    if (pg::InspectSchema(c, schema) != pg::SchemaState::Ours) continue;  // never another program's
    // A start still working in it holds its use lock.
    if (!c.TryLock(pg::KeyFor(schema, QStringLiteral("use")), pg::LockMode::Exclusive)) continue;
    try {
      c.Run(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(QuoteIdent(schema)));
    } catch (const DbError&) {
    }
    c.Unlock(pg::KeyFor(schema, QStringLiteral("use")), pg::LockMode::Exclusive);
  }
}
}  // namespace

namespace {

// A connection holding a year of ours exclusively, with its tables.
QStringList HoldYear(pg::Connection& c, const QString& schema) {
  RequireYear(c, schema);
  pg::TakeUseLock(c, schema, true);
  return pg::ReadTableNames(c, schema);
}

}  // namespace

void RepairServerYear(const QString& conninfo, const QString& schema) {
  pg::Connection c(conninfo);
  const QStringList tables = HoldYear(c, schema);
  c.Run(QStringLiteral("REINDEX SCHEMA %1").arg(QuoteIdent(schema)));
  for (const QString& t : tables) c.Run(QStringLiteral("SELECT sum(length(x::text)) FROM %1 x").arg(Qualified(schema, t)));
}

void CompactServerYear(const QString& conninfo, const QString& schema) {
  pg::Connection c(conninfo);
  const QStringList tables = HoldYear(c, schema);
  for (const QString& t : tables) c.Run(QStringLiteral("VACUUM (FULL, ANALYZE) %1").arg(Qualified(schema, t)));
}

QString PgName(const Database::Impl* c) { return QStringLiteral("%1 on %2").arg(c->pg->schema, c->pg->conn.Server()); }

void PgNewCall(Database::Impl* c) { NewCall(*c->pg); }

void PgStructureLook(Database::Impl* c, bool begin) {
  PgState& s = *c->pg;
  if (begin) {
    if (s.looks++ == 0) s.checkedThisCall = false;
  } else if (s.looks > 0) {
    --s.looks;
  }
}

// ---------------------------------------------------------------------------------------------
// Transactions

void Database::Impl::PgBegin() {
  pg->conn.Begin();
  ++transDepth;
}

void Database::Impl::PgCommit() {
  try {
    pg->conn.Commit();
  } catch (...) {
    // A commit that failed rolled back: the transaction is over either way.
    transDepth = pg->conn.TransactionDepth();
    if (transDepth == 0) ReleaseStructureLocks();
    ForgetCatalog(this);
    throw;
  }
  --transDepth;
  if (transDepth == 0) {
    ReleaseStructureLocks();
    pg->dropped.clear();
  }
}

void Database::Impl::PgRoll() {
  pg->conn.Rollback();
  --transDepth;
  ForgetCatalog(this);  // tables made or deleted in it are as they were
  if (transDepth == 0) {
    ReleaseStructureLocks();
    pg->dropped.clear();
    droppedSequences.clear();
  }
}

// ---------------------------------------------------------------------------------------------
// Record sets

void PgOpenTable(Recordset::Impl* r, PgState& s, const PgState::Table& table, const QString& list, const QString& tail);

void PgOpen(Recordset::Impl* r, const QString& programSql) {
  Database::Impl* c = r->conn.get();
  PgState& s = *c->pg;
  NewCall(s);
  Dialect dialect(s);
  QString shape;
  std::vector<int64_t> numbers;
  const bool numbered = WithParameters(programSql, &shape, &numbers);
  LoadCatalog(s);
  auto known = s.translated.constFind(numbered ? shape : programSql);
  if (known != s.translated.constEnd() && known->generation == s.generation) {
    const PgState::Table* t = FindTable(s, known->table);
    if (t) {
      r->pgKeyParams = numbered ? numbers : std::vector<int64_t>();
      PgOpenTable(r, s, *t, known->list, known->tail);
      return;
    }
  }
  const QString sql = TranslateJetSql(programSql);
  auto single = ParseSingleTable(sql);
  if (!single) {
    // A join, a count: the values, read once.
    pg::Result res = s.conn.ExecOnce(dialect.Translate(sql));
    Describe(r, s, res);
    CopyRows(r, res, false);
    r->updatable = false;
    r->hasKeys = false;
    return;
  }
  const PgState::Table* t = FindTable(s, single->table);
  if (!t) NoTable(single->table);
  const QString list = single->selectList == QLatin1String("*") ? QStringLiteral("*") : dialect.Translate(single->selectList);
  // The key statement's numbers become parameters, so that it is prepared once for every employee.
  QString tail = single->tail;
  {
    const QString head = QStringLiteral("SELECT k FROM t");
    QString text;
    std::vector<int64_t> values;
    if (WithParameters(head + tail, &text, &values)) {
      tail = text.mid(head.size());
      r->pgKeyParams = values;
    }
  }
  tail = Numbered(dialect.Translate(tail));
  // Kept when the program's statement gives the same parameters as the translated one.
  if (numbers == r->pgKeyParams) {
    if (s.translated.size() > 200) s.translated.clear();
    s.translated.insert(numbered ? shape : programSql, PgState::Translated{s.generation, t->name, list, tail});
  }
  PgOpenTable(r, s, *t, list, tail);
}

// Opens a set of one table from the statement's select list and tail in the server's words.
void PgOpenTable(Recordset::Impl* r, PgState& s, const PgState::Table& table, const QString& list, const QString& tail) {
  Database::Impl* c = r->conn.get();
  const PgState::Table* t = &table;
  r->table = t->name;
  r->selectList = list;
  r->keySql = QStringLiteral("SELECT %1 FROM %2%3").arg(QuoteIdent(t->key), QuoteIdent(t->name), tail);
  r->rowSql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1").arg(list, QuoteIdent(t->name), QuoteIdent(t->key));
  r->hasKeys = true;
  if (r->type == dbOpenSnapshot) {
    std::vector<QVariant> params;
    for (int64_t v : r->pgKeyParams) params.push_back(QVariant(qlonglong(v)));
    const QString sql = QStringLiteral("SELECT %1, %2 FROM %3%4").arg(QuoteIdent(t->key), list, QuoteIdent(t->name), tail);
    pg::Result res = s.conn.ExecOnce(sql, params);
    DescribeKept(r, s, res, 1, sql);  // the key is no field of the set
    CopyRows(r, res, true);
    r->updatable = false;
    return;
  }
  // The keys and the description in one statement (one round trip to the server, not two): the
  // fields come after the key, in the places the one-record statement gives them.
  {
    std::vector<QVariant> params;
    for (int64_t v : r->pgKeyParams) params.push_back(QVariant(qlonglong(v)));
    // The fields of the first record alone: the others would be carried only to be described. The
    // keys keep the statement's order through their numbers.
    const QString sql = QStringLiteral(
                            "SELECT z.kbl_k, %1 FROM (SELECT q.kbl_k, row_number() OVER () AS kbl_n FROM "
                            "(SELECT %2 AS kbl_k FROM %3%4) q) z LEFT JOIN %3 ON z.kbl_n = 1 AND %3.%2 = z.kbl_k "
                            "ORDER BY z.kbl_n")
                            .arg(list == QLatin1String("*") ? QuoteIdent(t->name) + QStringLiteral(".*") : list,
                                 QuoteIdent(t->key), QuoteIdent(t->name), tail);
    pg::Result res = params.empty() ? s.conn.ExecOnce(sql) : s.conn.Exec(sql, params);
    DescribeKept(r, s, res, 1, sql);
    for (int& col : r->pgCols) --col;
    std::vector<int64_t>& keys = r->data->keys;
    keys.reserve(static_cast<size_t>(res.Rows()));
    for (int i = 0; i < res.Rows(); ++i) keys.push_back(res.Int(i, 0));
  }
  r->updatable = !c->readOnly || t->temp;
  if (!t->temp) {
    c->AddReader(r->table);
    r->lockedTable = true;
  }
}

std::vector<int64_t> PgKeys(Recordset::Impl* r) {
  PgState& s = *r->conn->pg;
  std::vector<QVariant> params;
  for (int64_t v : r->pgKeyParams) params.push_back(QVariant(qlonglong(v)));
  pg::Result res = params.empty() ? s.conn.ExecOnce(r->keySql) : s.conn.Exec(r->keySql, params);
  std::vector<int64_t> keys;
  keys.reserve(static_cast<size_t>(res.Rows()));
  for (int i = 0; i < res.Rows(); ++i) keys.push_back(res.Int(i, 0));
  return keys;
}

std::vector<Stored> Recordset::Impl::PgReadStored(int64_t key, bool* found, bool forUpdate) {
  PgState& s = *conn->pg;
  pg::Result res = s.conn.Exec(forUpdate ? rowSql + QStringLiteral(" FOR UPDATE") : rowSql, {QVariant(qlonglong(key))});
  std::vector<Stored> v(cols.size());
  *found = res.Rows() > 0;
  if (*found)
    for (size_t i = 0; i < cols.size(); ++i) v[i] = FromServer(res.Value(0, pgCols[i]));
  return v;
}

void Recordset::Impl::PgReadAt(long pos) {
  pg::Result res = conn->pg->conn.Exec(rowSql, {QVariant(qlonglong(KeyAt(pos)))});
  auto values = std::make_shared<std::vector<QVariant>>(cols.size());
  const bool found = res.Rows() > 0;
  if (found)
    for (size_t i = 0; i < cols.size(); ++i) (*values)[i] = ProgramValue(res, 0, pgCols[i], cols[i].type);
  held = std::move(values);
  cacheGone = !found;
}

std::unordered_set<int64_t> PgMatches(Recordset::Impl* r, const QString& criteria) {
  PgState& s = *r->conn->pg;
  NewCall(s);
  const PgState::Table& t = TableOf(r);
  const QString crit = ServerSql(s, TranslateJetSql(criteria));
  pg::Result res;
  if (r->Size() <= 500) {
    QStringList ks;
    for (int64_t k : r->data->keys) ks << QString::number(k);
    res = s.conn.ExecOnce(QStringLiteral("SELECT %1 FROM %2 WHERE %1 = ANY($1::bigint[]) AND (%3)").arg(QuoteIdent(t.key), QuoteIdent(t.name), crit),
                          {QStringLiteral("{%1}").arg(ks.join(QLatin1Char(',')))});
  } else {
    res = s.conn.ExecOnce(QStringLiteral("SELECT %1 FROM %2 WHERE (%3)").arg(QuoteIdent(t.key), QuoteIdent(t.name), crit));
  }
  std::unordered_set<int64_t> hits;
  for (int i = 0; i < res.Rows(); ++i) hits.insert(res.Int(i, 0));
  return hits;
}

void PgInsert(Recordset::Impl* r) {
  PgState& s = *r->conn->pg;
  NewCall(s);
  const PgState::Table& t = TableOf(r);
  QStringList names, marks;
  std::vector<QVariant> params;
  bool numbered = false;  // the auto field given a number of the caller's
  for (size_t i = 0; i < r->cols.size(); ++i) {
    if (!r->dirty[i]) continue;
    const Column& col = r->cols[i];
    names << QuoteIdent(col.origin);
    params.push_back(ToServer(r->buf[i], col.type));
    marks << QStringLiteral("$%1").arg(params.size());
    numbered = numbered || col.origin == t.autoField;
  }
  const QString sql = names.isEmpty()
                          ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(QuoteIdent(t.name), QuoteIdent(t.key))
                          : QStringLiteral("INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE VALUES (%3) RETURNING %4")
                                .arg(QuoteIdent(t.name), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')), QuoteIdent(t.key));
  Scope scope(s, numbered);
  pg::Result res = s.conn.Exec(sql, params);
  const int64_t key = res.Int(0, 0);
  if (numbered) NumbersFrom(s, t, 0);
  scope.Commit();
  r->data->Append(key);
  r->lastModified = key;
  r->hasLastModified = true;
  r->addedKey = true;
}

void PgUpdateRecord(Recordset::Impl* r) {
  PgState& s = *r->conn->pg;
  NewCall(s);
  const PgState::Table& t = TableOf(r);
  QStringList sets;
  std::vector<QVariant> params;
  for (size_t i = 0; i < r->cols.size(); ++i)
    if (r->dirty[i]) {
      params.push_back(ToServer(r->buf[i], r->cols[i].type));
      sets << QStringLiteral("%1=$%2").arg(QuoteIdent(r->cols[i].origin)).arg(params.size());
    }
  // The record is read again and written in one transaction, held against other writers between.
  Scope scope(s, true);
  bool found = false;
  const std::vector<Stored> now = r->PgReadStored(r->editKey, &found, true);
  if (!found) Fail(3167, QStringLiteral("Record is deleted."));
  if ((r->options & dbSeeChanges) && now != r->orig) {
    r->editMode = dbEditNone;
    Fail(3197, QStringLiteral("The data has been changed. Another user edited this record and saved the "
                              "changes before you attempted to save your changes. Re-edit the record."));
  }
  if (!sets.isEmpty()) {
    params.push_back(QVariant(qlonglong(r->editKey)));
    s.conn.Exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3=$%4")
                    .arg(QuoteIdent(t.name), sets.join(QLatin1Char(',')), QuoteIdent(t.key))
                    .arg(params.size()),
                params);
  }
  scope.Commit();
  r->lastModified = r->editKey;
  r->hasLastModified = true;
  r->addedKey = false;
}

void PgDelete(Recordset::Impl* r) {
  PgState& s = *r->conn->pg;
  NewCall(s);
  const PgState::Table& t = TableOf(r);
  Scope scope(s, false);
  s.conn.Exec(QStringLiteral("DELETE FROM %1 WHERE %2=$1").arg(QuoteIdent(t.name), QuoteIdent(t.key)), {QVariant(qlonglong(r->curKey))});
  scope.Commit();
}

QVariant PgAddedAutoNumber(Recordset::Impl* r, int field) {
  if (!r->addedKey || !r->hasLastModified) return QVariant();
  const PgState::Table* t = FindTable(*r->conn->pg, r->table);
  const Column& col = r->cols[static_cast<size_t>(field)];
  if (!t || t->autoField.isEmpty() || col.table != t->name || col.origin != t->autoField) return QVariant();
  return QVariant(static_cast<int>(r->lastModified));
}

// ---------------------------------------------------------------------------------------------
// Statements

namespace {

// INSERT INTO target SELECT * FROM source ...: fields matched by name, each value converted to its new
// field's type as a field write converts it.
long InsertAll(Database::Impl* c, const QString& target, const QString& source, const QString& rest) {
  PgState& s = *c->pg;
  const PgState::Table* tt = FindTable(s, target);
  const PgState::Table* st = FindTable(s, source);
  if (!tt || !st) NoTable(!tt ? target : source);
  const PgState::Table to = *tt, from = *st;  // the catalog may be read again below
  QStringList into, picks;
  std::vector<std::pair<FieldDef, FieldDef>> pairs;
  bool asItIs = true;
  for (const FieldDef& f : to.fields)
    for (const FieldDef& g : from.fields)
      if (f.Name.compare(g.Name, Qt::CaseInsensitive) == 0) {
        const int toType = (f.Attributes & dbAutoIncrField) ? int(dbLong) : f.Type;
        into << QuoteIdent(f.Name);
        picks << QuoteIdent(g.Name);
        pairs.emplace_back(g, f);
        const bool whole = (g.Type == dbLong || g.Type == dbInteger) && toType == dbLong;
        const bool sameText = g.Type == dbText && toType == dbText && f.Size >= g.Size;
        const bool memo = (g.Type == dbText || g.Type == dbMemo) && toType == dbMemo;
        if (!(g.Type == toType && g.Type != dbText) && !whole && !sameText && !memo) asItIs = false;
      }
  if (into.isEmpty()) Fail(3127, QStringLiteral("The INSERT INTO statement contains no field of the source."));
  const QString where = ServerSql(s, rest);
  const bool numbered = into.contains(QuoteIdent(to.autoField));
  Scope scope(s, true);
  long done = 0;
  if (asItIs) {
    done = s.conn.ExecOnce(QStringLiteral("INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE SELECT %3 FROM %4%5")
                               .arg(QuoteIdent(to.name), into.join(QLatin1Char(',')), picks.join(QLatin1Char(',')), QuoteIdent(from.name), where))
               .Affected();
  } else {
    // Record by record, each value as the program converts it.
    pg::Result rows = s.conn.ExecOnce(QStringLiteral("SELECT %1 FROM %2%3").arg(picks.join(QLatin1Char(',')), QuoteIdent(from.name), where));
    QStringList marks;
    for (int k = 1; k <= into.size(); ++k) marks << QStringLiteral("$%1").arg(k);
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE VALUES (%3)")
                               .arg(QuoteIdent(to.name), into.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    for (int i = 0; i < rows.Rows(); ++i) {
      std::vector<QVariant> params;
      for (size_t k = 0; k < pairs.size(); ++k) {
        const FieldDef& g = pairs[k].first;
        const FieldDef& f = pairs[k].second;
        const int toType = (f.Attributes & dbAutoIncrField) ? int(dbLong) : f.Type;
        params.push_back(ToServer(ConvertStored(FromServer(rows.Value(i, static_cast<int>(k))), g.Type, toType, f.Size), toType));
      }
      s.conn.Exec(insert, params);
      ++done;
    }
  }
  if (numbered) NumbersFrom(s, to, 0);
  scope.Commit();
  return done;
}

}  // namespace

long PgExecute(Database::Impl* c, const QString& sql) {
  PgState& s = *c->pg;
  NewCall(s);
  const QString text = TranslateJetSql(sql);
  static const QRegularExpression insertAll(
      QStringLiteral("^\\s*INSERT\\s+INTO\\s+(\\w+)\\s+SELECT\\s+\\*\\s+FROM\\s+(\\w+)(.*)$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const auto m = insertAll.match(text);
  if (m.hasMatch()) {
    c->affected = InsertAll(c, m.captured(1), m.captured(2), m.captured(3));
  } else {
    static const QRegularExpression structure(QStringLiteral("^\\s*(CREATE|DROP|ALTER)\\b"), QRegularExpression::CaseInsensitiveOption);
    const QString serverSql = ServerSql(s, text);
    Scope scope(s, false);
    pg::Result res = s.conn.ExecOnce(serverSql);
    scope.Commit();
    c->affected = res.Affected();
    if (structure.match(text).hasMatch()) ForgetCatalog(c);
  }
  for (Recordset::Impl* r : c->sets) r->Bump();
  return c->affected;
}

// ---------------------------------------------------------------------------------------------
// Table definitions

std::vector<FieldDef> PgReadFields(Database::Impl* c, const QString& table) {
  const PgState::Table* t = FindTable(*c->pg, table);
  return t ? t->fields : std::vector<FieldDef>();
}

QStringList PgTableNames(Database::Impl* c) {
  PgState& s = *c->pg;
  LoadCatalog(s);
  QStringList names;
  for (const PgState::Table& t : s.tables)
    if (!t.temp) names << t.name;
  return names;
}

QString PgPrivateTableName(Database::Impl* c, const QString& name) {
  const PgState::Table* t = FindTable(*c->pg, name, true);
  return t ? t->name : QString();
}

QString PgActualTableName(Database::Impl* c, const QString& name) {
  // A table's definitions are as they are now: checked once a call, found or not.
  PgState& s = *c->pg;
  if (!s.checkedThisCall) s.catalogValid = false;
  const PgState::Table* t = FindTable(s, name);
  return t ? t->name : QString();
}

void PgAppendTable(Database::Impl* c, const TableDef& def) {
  PgState& s = *c->pg;
  const bool own = (def.Attributes & dbPrivateTable) != 0;
  {
    Scope scope(s, false);
    for (const QString& st : pg::TableStatements(s.schema, def, own)) s.conn.Run(st);
    scope.Commit();
  }
  // A private table, or one of the schema made while this connection owns the structure: read back
  // alone, not with the whole catalog.
  const Edit edit = !s.catalogValid ? Edit::None : own ? Edit::Private : OwnsStructure(s) ? Edit::Schema : Edit::None;
  if (edit != Edit::None) {
    PgState::Table t;
    t.name = def.Name;
    t.temp = own;
    // The table named by a setting, not a parameter: the statement is then planned once a connection
    // (a parameter would have it planned afresh on each of its first runs, longer than the run).
    s.conn.Exec(QStringLiteral("SELECT set_config('kbl.table', $1, false)"),
                {Qualified(own ? QStringLiteral("pg_temp") : s.schema, def.Name)});
    static const QString fields =
        QStringLiteral("SELECT c.oid, n.nspname, a.attnum, %1 FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                       "JOIN pg_namespace n ON n.oid = c.relnamespace %2 "
                       "WHERE c.oid = current_setting('kbl.table')::regclass AND a.attnum > 0 AND NOT a.attisdropped "
                       "ORDER BY a.attnum")
            .arg(QLatin1String(pg::kFieldColumns), QLatin1String(pg::kFieldJoins));
    s.conn.KeepAlways(fields);
    const pg::Result r = s.conn.Exec(fields);
    QHash<int, QString> names;
    for (int i = 0; i < r.Rows(); ++i) {
      t.oid = static_cast<unsigned>(r.Int(i, 0));
      t.space = r.Text(i, 1);
      names.insert(static_cast<int>(r.Int(i, 2)), r.Text(i, 3));
      if (r.Text(i, 3) != pg::kRowKey) t.fields.push_back(pg::FieldFromRow(r, i, 3));
    }
    for (const FieldDef& f : t.fields)
      if (f.Attributes & dbAutoIncrField) t.autoField = f.Name;
    t.key = !t.autoField.isEmpty() ? t.autoField : pg::kRowKey;  // as TableStatements makes it
    s.attnames.insert(t.oid, names);
    s.tables.push_back(std::move(t));
    IndexCatalog(s);
  }
  ForgetCatalog(c, {def.Name}, edit);
  auto it = s.dropped.find(def.Name.toLower());
  if (!own && it != s.dropped.end()) {
    if (const PgState::Table* t = FindTable(s, def.Name)) NumbersFrom(s, *t, it->second);
    s.dropped.erase(it);
  }
}

void PgDeleteTable(Database::Impl* c, const QString& actual) {
  PgState& s = *c->pg;
  const PgState::Table* t = FindTable(s, actual);
  if (!t) NotFoundItem();
  // Its last number is kept, so that a table made again under this name never hands it out again.
  if (!t->temp && !t->autoField.isEmpty()) {
    pg::Result last = s.conn.ExecOnce(
        QStringLiteral("SELECT GREATEST((SELECT COALESCE(max(%1), 0) FROM %2), "
                       "COALESCE(pg_sequence_last_value(pg_get_serial_sequence($1, $2)::regclass), 0))")
            .arg(QuoteIdent(t->autoField), Qualified(t->space, t->name)),
        {Qualified(t->space, t->name), t->autoField});
    s.dropped[t->name.toLower()] = last.Int(0, 0);
  }
  {
    Scope scope(s, false);
    s.conn.Run(QStringLiteral("DROP TABLE %1").arg(Qualified(t->space, t->name)));
    scope.Commit();
  }
  const Edit edit = !s.catalogValid ? Edit::None : t->temp ? Edit::Private : OwnsStructure(s) ? Edit::Schema : Edit::None;
  if (edit != Edit::None) {
    s.attnames.remove(t->oid);
    s.tables.erase(s.tables.begin() + (t - s.tables.data()));
    IndexCatalog(s);
  }
  ForgetCatalog(c, {actual}, edit);
}

void PgRenameTable(Database::Impl* c, const QString& actual, const QString& newName) {
  PgState& s = *c->pg;
  const PgState::Table* t = FindTable(s, actual);
  if (!t) NotFoundItem();
  const bool temp = t->temp;
  {
    Scope scope(s, false);
    s.conn.Run(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(Qualified(t->space, t->name), QuoteIdent(newName)));
    scope.Commit();
  }
  const Edit edit = !s.catalogValid ? Edit::None : temp ? Edit::Private : OwnsStructure(s) ? Edit::Schema : Edit::None;
  if (edit != Edit::None) {
    s.tables[static_cast<size_t>(t - s.tables.data())].name = newName;
    IndexCatalog(s);
  }
  ForgetCatalog(c, {actual, newName}, edit);
  auto it = s.dropped.find(newName.toLower());
  if (!temp && it != s.dropped.end()) {
    if (const PgState::Table* n = FindTable(s, newName)) NumbersFrom(s, *n, it->second);
    s.dropped.erase(it);
  }
}

bool PgKeepIndex(Database::Impl* c, const QString& actual, const QStringList& cols, const QString& name) {
  PgState& s = *c->pg;
  const PgState::Table* t = FindTable(s, actual);
  if (!t) return false;
  // Looked up first: making one, even one that exists, would wait for every writer of the table.
  if (!t->temp && s.indexes.value(name) == t->name) return true;
  try {
    Scope scope(s, false);
    // An index keeps its name when its table is renamed: one on another table makes way.
    if (!t->temp && s.indexes.contains(name)) s.conn.Run(QStringLiteral("DROP INDEX %1").arg(Qualified(t->space, name)));
    s.conn.Run(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)").arg(QuoteIdent(name), Qualified(t->space, t->name), cols.join(QLatin1Char(','))));
    scope.Commit();
    if (OwnsStructure(s) && s.catalogValid) {
      PgState::Table& on = s.tables[static_cast<size_t>(t - s.tables.data())];
      for (PgState::Table& other : s.tables)
        if (!other.temp) other.indexes.removeAll(name);
      if (!on.temp) on.indexes << name;
      IndexCatalog(s);
      s.catalogVersion = kEditedCatalog;
    } else {
      s.catalogValid = false;  // its new version tells the catalog to read the indexes again
    }
  } catch (const DbError&) {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Locks: advisory locks of the schema, the same on every workstation.

namespace {
pg::LockKey TableKey(PgState& s, const QString& lower) { return pg::KeyFor(s.schema, QStringLiteral("table:") + lower); }
}  // namespace

void PgAddReader(Database::Impl* c, const QString& table) {
  PgState& s = *c->pg;
  if (s.exclusive) return;
  const QString t = table.toLower();
  if (s.readers[t]++ == 0 && !s.structure.count(t)) s.conn.TryLock(TableKey(s, t), pg::LockMode::Shared);
}

void PgRemoveReader(Database::Impl* c, const QString& table) {
  PgState& s = *c->pg;
  if (s.exclusive) return;
  const QString t = table.toLower();
  auto it = s.readers.find(t);
  if (it == s.readers.end()) return;
  if (--it->second == 0) {
    s.readers.erase(it);
    try {
      s.conn.Unlock(TableKey(s, t), pg::LockMode::Shared);
    } catch (const DbError&) {
      // A connection that is gone holds no lock.
    }
  }
}

void PgLockStructure(Database::Impl* c, const QString& table) {
  PgState& s = *c->pg;
  if (s.exclusive) return;
  const QString t = table.toLower();
  if (s.structure.count(t)) return;
  const bool inTransaction = c->transDepth > 0;
  if (!s.conn.TryLock(TableKey(s, t), pg::LockMode::Exclusive, inTransaction))
    Fail(3212, QStringLiteral("Couldn't lock table '%1'; currently in use by another user.").arg(table));
  if (inTransaction) s.structure.insert(t);
  else s.conn.Unlock(TableKey(s, t), pg::LockMode::Exclusive);
}

void PgReleaseStructureLocks(Database::Impl* c) { c->pg->structure.clear(); }  // they end with the transaction

bool PgTakeStructureTurn(Database::Impl* c, int waitMs) {
  PgState& s = *c->pg;
  if (s.exclusive || s.turn) return true;
  const pg::LockKey key = pg::KeyFor(s.schema, QStringLiteral("turn"));
  s.turn = waitMs <= 0 ? s.conn.TryLock(key, pg::LockMode::Exclusive) : s.conn.WaitLock(key, pg::LockMode::Exclusive, waitMs);
  // Whoever had the turn may have changed the structure: read as it is now, look or not.
  if (s.turn) {
    s.catalogValid = false;
    s.checkedThisCall = true;
  }
  return s.turn;
}

void PgReleaseStructureTurn(Database::Impl* c) {
  PgState& s = *c->pg;
  if (!s.turn) return;
  s.turn = false;
  s.conn.Unlock(pg::KeyFor(s.schema, QStringLiteral("turn")), pg::LockMode::Exclusive);
}

}  // namespace kbl
