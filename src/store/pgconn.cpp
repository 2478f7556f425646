// The server connection: connecting, prepared statements with bound values, results in the engine's
// stored forms, transactions, advisory locks, and the server's errors as the engine's numbers.
#include "store/pgconn.h"

#include <algorithm>

#include <libpq-fe.h>

#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <memory>

#include "store/engineimpl.h"

namespace kbl::pg {

using engine_impl::Fail;

namespace {

// The server's type numbers the results are read by.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700;

// The program's advisory lock space: "KBLW", the file's application id.
constexpr int32_t kLockSpace = 1262636119;

// Turns the three connection pieces into a readable name. An empty host means the local socket
// folder and an empty port means 5432. A host that starts with '/' or '@' names a socket rather
// than a machine, so the port goes in brackets instead of after a colon. Example: NameOf("",
// "db1", "") gives "(default database) on db1:5432".
QString NameOf(const QString& db, const QString& host, const QString& port) {
  QString where = host.isEmpty() ? QStringLiteral("/var/run/postgresql") : host;
  QString p = port.isEmpty() ? QStringLiteral("5432") : port;
  QString name = db.isEmpty() ? QStringLiteral("(default database)") : db;
  if (where.startsWith(QLatin1Char('/')) || where.startsWith(QLatin1Char('@')))
    return QStringLiteral("%1 on %2 (port %3)").arg(name, where, p);
  return QStringLiteral("%1 on %2:%3").arg(name, where, p);
}

// A null text gives an empty string. Otherwise the trimmed text is cut at its first newline, so a
// multi-line server message shows only its first line.
QString FirstLine(const char* text) {
  QString s = QString::fromUtf8(text ? text : "").trimmed();
  const int nl = s.indexOf(QLatin1Char('\n'));
  return nl >= 0 ? s.left(nl).trimmed() : s;
}

// Reads one diagnostic field of a failed result. Both a null result and a missing field give an
// empty string, so callers can compare without checking.
QString Field(const PGresult* r, int code) {
  const char* v = r ? PQresultErrorField(r, code) : nullptr;
  return v ? QString::fromUtf8(v) : QString();
}

// A quoted name in a server message ("relation "company" does not exist").
QString Quoted(const QString& message) {
  // Compiled once and shared by every call. It takes the first double-quoted name only: 'relation
  // "company" does not exist' gives company. A message with no quotes gives an empty string.
  static const QRegularExpression q(QStringLiteral("\"([^\"]+)\""));
  auto m = q.match(message);
  return m.hasMatch() ? m.captured(1) : QString();
}

// Stands in for libpq's default notice processor, which writes server notices and warnings to
// stderr. Here they are dropped.
void NoNotices(void*, const char*) {}

// Turns a bound value into the text form the server parses. True goes as -1, matching Value, which
// reads a server bool back as -1 or 0. Doubles use 17 significant digits so they read back
// exactly, and NaN and the infinities use the server's spellings. A text holding a NUL is refused
// because libpq passes parameters as NUL-ended strings. Currency goes as numeric text, and every
// other type fails.
QByteArray ParamText(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Bool:
      return v.toBool() ? QByteArrayLiteral("-1") : QByteArrayLiteral("0");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
      return QByteArray::number(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
      return QByteArray::number(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      if (std::isnan(d)) return QByteArrayLiteral("NaN");
      if (std::isinf(d)) return d > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
      return QByteArray::number(d, 'g', 17);
    }
    case QMetaType::QString: {
      const QString s = v.toString();
      if (s.contains(QChar(0)))
        Fail(3421, QStringLiteral("Data type conversion error: the server cannot store a text holding a NUL character."));
      return s.toUtf8();
    }
    default:
      if (v.typeId() == qMetaTypeId<Currency>()) return NumericFromCurrency(v.value<Currency>());
      Fail(3421, QStringLiteral("Data type conversion error: a %1 cannot be sent to the server.")
                     .arg(QString::fromLatin1(v.typeName() ? v.typeName() : "value")));
  }
}

}  // namespace

// Parses the connection string without connecting. The parser's error text is freed unseen.
// Without a database name the user name stands in, as libpq itself uses it by default. Without a
// host, hostaddr stands in.
QString ServerName(const QString& conninfo) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.toUtf8().constData(), &err);
  if (err) PQfreemem(err);  // may quote a piece of the string, so never shown
  if (!opts) return QStringLiteral("the configured server");
  QString db, host, hostaddr, port, user;
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (!o->val) continue;
    const QString k = QString::fromLatin1(o->keyword), v = QString::fromUtf8(o->val);
    if (k == QLatin1String("dbname")) db = v;
    else if (k == QLatin1String("host")) host = v;
    else if (k == QLatin1String("hostaddr")) hostaddr = v;
    else if (k == QLatin1String("port")) port = v;
    else if (k == QLatin1String("user")) user = v;
  }
  PQconninfoFree(opts);
  return NameOf(db.isEmpty() ? user : db, host.isEmpty() ? hostaddr : host, port);
}

// ---------------------------------------------------------------------------------------------
// Currency as the server writes a numeric

std::optional<Currency> CurrencyFromNumeric(const QByteArray& text) {
  // The usual form, "[-]digits[.d{0,4}]", read directly; anything else through the number reader.
  const char* p = text.constData();
  // The fast path reads sign, at most 15 whole digits and at most 4 decimals straight into the raw
  // count of ten-thousandths. Example: "-12.5" gives whole 12 and frac 5, padded to 5000, so
  // magnitude is 125000 and the raw value is -125000. The negative limit is one larger because
  // int64's lowest value has no positive twin. A missing leading digit (".5"), a sixteenth whole
  // digit, a fifth decimal, an exponent or "NaN" all go to ReadNumber.
  const char* end = p + text.size();
  bool neg = false;
  if (p < end && *p == '-') neg = true, ++p;
  uint64_t whole = 0;
  int digits = 0;
  bool plain = p < end;
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) {
    if (digits >= 15) {  // beyond the currency's fifteen places before the point
      plain = false;
      break;
    }
    whole = whole * 10 + static_cast<uint64_t>(*p - '0');
  }
  uint64_t frac = 0;
  int places = 0;
  if (plain && p < end && *p == '.') {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
      if (++places > 4) {
        plain = false;
        break;
      }
      frac = frac * 10 + static_cast<uint64_t>(*p - '0');
    }
  }
  if (plain && p == end && digits > 0) {
    for (int i = places; i < 4; ++i) frac *= 10;
    const uint64_t magnitude = whole * 10000 + frac;  // below 10^19, fits
    const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (magnitude > limit) return std::nullopt;
    return Currency::FromRaw(neg ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude));
  }
  auto n = ReadNumber(QVariant(QString::fromLatin1(text)));
  if (!n) return std::nullopt;
  return n->ToCurrency();
}

// Writes the raw count as digits with exactly four decimals. Raw -125000 gives "-12.5000" and raw
// 5 gives "0.0005". The magnitude is negated in uint64, so the lowest int64 value also comes out
// right.
QByteArray NumericFromCurrency(Currency c) {
  const int64_t raw = c.Raw();
  const uint64_t m = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  QByteArray out;
  if (raw < 0) out += '-';
  out += QByteArray::number(static_cast<qulonglong>(m / 10000));
  out += '.';
  out += QByteArray::number(static_cast<qulonglong>(m % 10000)).rightJustified(4, '0');
  return out;
}

// ---------------------------------------------------------------------------------------------
// Result

Result::~Result() {
  // The Result owns its PGresult and frees it exactly once.
  if (r_) PQclear(r_);
}

// Frees the held result before taking the other one, and leaves the source empty so its destructor
// frees nothing. A self-move is a no-op.
Result& Result::operator=(Result&& o) noexcept {
  if (this != &o) {
    if (r_) PQclear(r_);
    r_ = o.r_;
    o.r_ = nullptr;
  }
  return *this;
}

// A Result holding no PGresult counts as zero rows and zero columns.
int Result::Rows() const { return r_ ? PQntuples(r_) : 0; }
int Result::Columns() const { return r_ ? PQnfields(r_) : 0; }
QString Result::ColumnName(int c) const { return QString::fromUtf8(PQfname(r_, c)); }
unsigned Result::ColumnType(int c) const { return PQftype(r_, c); }
// Finds the first column whose name matches exactly, case included, or returns -1.
int Result::Column(const QString& name) const {
  for (int c = 0; c < Columns(); ++c)
    if (ColumnName(c) == name) return c;
  return -1;
}
bool Result::IsNull(int r, int c) const { return PQgetisnull(r_, r, c) != 0; }

// Results arrive in text form, so each cell is parsed by the server's column type. Any
// out-of-range cell goes to NotFoundItem. Integer types and oid become qlonglong, and a bool
// becomes -1 or 0. Float texts keep NaN and the infinities. A numeric becomes Currency when it
// fits, and otherwise NaN or a double. Every other type becomes UTF-8 text.
QVariant Result::Value(int r, int c) const {
  if (r < 0 || r >= Rows() || c < 0 || c >= Columns()) engine_impl::NotFoundItem();
  if (PQgetisnull(r_, r, c)) return QVariant();
  const char* v = PQgetvalue(r_, r, c);
  const int n = PQgetlength(r_, r, c);
  switch (PQftype(r_, c)) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return QVariant(QByteArray::fromRawData(v, n).toLongLong());
    case kBool:
      return QVariant(qlonglong(v[0] == 't' ? -1 : 0));
    case kFloat4:
    case kFloat8: {
      const QByteArray t = QByteArray::fromRawData(v, n);
      if (t == "NaN") return QVariant(std::numeric_limits<double>::quiet_NaN());
      if (t == "Infinity") return QVariant(std::numeric_limits<double>::infinity());
      if (t == "-Infinity") return QVariant(-std::numeric_limits<double>::infinity());
      return QVariant(t.toDouble());
    }
    case kNumeric: {
      const QByteArray t(v, n);
      if (auto cur = CurrencyFromNumeric(t)) return QVariant::fromValue(*cur);
      if (t == "NaN") return QVariant(std::numeric_limits<double>::quiet_NaN());
      return QVariant(t.toDouble());  // beyond the currency's range: only a double can hold it
    }
    default:
      return QVariant(QString::fromUtf8(v, n));
  }
}

// Returns a pointer into the result's own memory, valid only while this Result lives. It gives
// null for a null cell or bad indexes, and *length is then left as it was.
const char* Result::Raw(int r, int c, int* length) const {
  if (!r_ || r < 0 || r >= Rows() || c < 0 || c >= Columns() || PQgetisnull(r_, r, c)) return nullptr;
  *length = PQgetlength(r_, r, c);
  return PQgetvalue(r_, r, c);
}

// libpq gives 0 when the column is not a plain table column, such as a computed one. This gives 0
// too for a bad index.
unsigned Result::TableOid(int c) const { return r_ && c >= 0 && c < Columns() ? PQftable(r_, c) : 0; }
int Result::TableColumn(int c) const { return r_ && c >= 0 && c < Columns() ? PQftablecol(r_, c) : 0; }

qint64 Result::Int(int r, int c) const { return Value(r, c).toLongLong(); }
QString Result::Text(int r, int c) const { return Value(r, c).toString(); }

// Commands that report no row count give an empty text, read here as 0.
long Result::Affected() const {
  const char* t = r_ ? PQcmdTuples(r_) : "";
  return t && *t ? std::atol(t) : 0;
}

// ---------------------------------------------------------------------------------------------
// Connecting

QString Connection::Settings() {
  // A backslash in a literal is a backslash, whatever the server's default. Set by a statement, not
  // as connection options, which a connection pooler in front of the server may refuse.
  return QStringLiteral("set_config('lock_timeout', '%1ms', false), set_config('standard_conforming_strings', 'on', false)")
      .arg(engine_impl::kBusyTimeoutMs);
}

// Parsing first rejects an unreadable setting with its own message, before any connection attempt.
Connection::Connection(const QString& conninfo, bool settingsLater) {
  server_ = ServerName(conninfo);
  {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.toUtf8().constData(), &err);
    if (err) PQfreemem(err);
    if (!opts)
      Fail(3044, QStringLiteral("The server setting is not a connection string the program can read."));
    PQconninfoFree(opts);
  }
  // Defaults first, the setting next (it may change them), the encoding last (it may not).
  const QByteArray info = conninfo.toUtf8();
  const char* keys[] = {"connect_timeout", "application_name", "dbname", "client_encoding", nullptr};
  const char* values[] = {"10", "Korbela", info.constData(), "UTF8", nullptr};
  // The final 1 tells libpq to expand the dbname value as a full connection string. Keys listed
  // before it act as defaults it may override, and client_encoding, after it, overrides whatever
  // it sets.
  conn_ = PQconnectdbParams(keys, values, 1);
  // libpq returns null only when it cannot allocate the connection object.
  if (!conn_) Fail(3044, QStringLiteral("Cannot reach the server '%1': out of memory.").arg(server_));
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The server actually tried, as libpq resolved it.
    server_ = NameOf(QString::fromUtf8(PQdb(conn_)), QString::fromUtf8(PQhost(conn_)), QString::fromUtf8(PQport(conn_)));
    const QString why = FirstLine(PQerrorMessage(conn_));
    const bool needsPassword = PQconnectionNeedsPassword(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    // Failures are sorted by the first line of libpq's message: a missing or refused password,
    // then a missing database, and anything else counts as unreachable.
    if (needsPassword || why.contains(QLatin1String("authentication failed")))
      Fail(3029, QStringLiteral("The server '%1' refused the user name or password: %2").arg(server_, why));
    if (why.contains(QLatin1String("database \"")) && why.contains(QLatin1String("does not exist")))
      Fail(3024, QStringLiteral("The server '%1' has no such database: %2").arg(server_, why));
    Fail(3044, QStringLiteral("Cannot reach the server '%1': %2").arg(server_, why));
  }
  // The name is rebuilt from what libpq actually connected to, so later messages show the resolved
  // database, host and port.
  server_ = NameOf(QString::fromUtf8(PQdb(conn_)), QString::fromUtf8(PQhost(conn_)), QString::fromUtf8(PQport(conn_)));
  PQsetNoticeProcessor(conn_, NoNotices, nullptr);
  // With settingsLater the caller must send Settings() itself, for example within its own SELECT.
  // lockWaitMs_ is set on both paths to match what Settings applies.
  if (!settingsLater) Exec(QStringLiteral("SELECT ") + Settings());
  lockWaitMs_ = engine_impl::kBusyTimeoutMs;
}

Connection::~Connection() {
  if (!conn_) return;
  // The server lets go of a closed connection's locks only once its process has ended; let go of them
  // now, so that a workstation opening the year right after this one closed it is not turned away.
  if (PQstatus(conn_) == CONNECTION_OK) {
    // Runs only on a healthy connection: any open transaction is rolled back first, then every
    // session-level advisory lock is let go.
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
    PQclear(PQexec(conn_, "SELECT pg_advisory_unlock_all()"));
  }
  PQfinish(conn_);
}

bool Connection::IsOpen() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }
int Connection::BackendPid() const { return conn_ ? PQbackendPID(conn_) : 0; }

// ---------------------------------------------------------------------------------------------
// Errors

void Connection::Raise(pg_result* r, const QString& sql) const {
  // Frees the result whichever Fail below ends the call, since every path out of Raise goes
  // through Fail.
  std::unique_ptr<PGresult, void (*)(PGresult*)> hold(r, PQclear);
  const QString state = Field(r, PG_DIAG_SQLSTATE);
  QString message = Field(r, PG_DIAG_MESSAGE_PRIMARY);
  if (message.isEmpty()) message = FirstLine(conn_ ? PQerrorMessage(conn_) : "");
  // A broken link, SQLSTATE class 08, or a server shutting down or not yet accepting (57P01 to
  // 57P03) counts as a lost connection before any other state is checked.
  if (!conn_ || PQstatus(conn_) == CONNECTION_BAD || state.startsWith(QLatin1String("08")) ||
      state == QLatin1String("57P01") || state == QLatin1String("57P02") || state == QLatin1String("57P03"))
    Fail(3043, QStringLiteral("The connection to the server '%1' was lost: %2").arg(server_, message));
  const QString cls = state.left(2);
  // Unique violation, then not-null violation, which names the column from the diagnostics.
  if (state == QLatin1String("23505"))
    Fail(3022, QStringLiteral("The changes you requested to the table were not successful because they "
                              "would create duplicate values in the key."));
  if (state == QLatin1String("23502"))
    Fail(3314, QStringLiteral("The field '%1' cannot contain a Null value.").arg(Field(r, PG_DIAG_COLUMN_NAME)));
  // Check and exclusion violations. Only constraints whose names start with "zl_" are reported as
  // zero-length text, and the rest as a conversion error.
  if (state == QLatin1String("23514") || state == QLatin1String("23P01")) {
    if (Field(r, PG_DIAG_CONSTRAINT_NAME).startsWith(QLatin1String("zl_")))
      Fail(3315, QStringLiteral("The field cannot be a zero-length string."));
    Fail(3421, QStringLiteral("Data type conversion error."));
  }
  if (state == QLatin1String("22001"))
    Fail(3163, QStringLiteral("The field is too small to accept the amount of data you attempted to add. "
                              "Try inserting or pasting less data."));
  if (state == QLatin1String("22003")) Fail(3349, QStringLiteral("Numeric field overflow."));
  // After truncation (22001) and numeric overflow (22003), any other data-exception state in class
  // 22 is a conversion error.
  if (cls == QLatin1String("22")) Fail(3421, QStringLiteral("Data type conversion error."));
  // Serialization failure, deadlock, lock not available (what lock_timeout raises), object in use
  // and a cancelled query all map to 3260. WaitLock depends on that number to tell a timed-out
  // wait from other errors.
  if (state == QLatin1String("40001") || state == QLatin1String("40P01") || state == QLatin1String("55P03") ||
      state == QLatin1String("55006") || state == QLatin1String("57014"))
    Fail(3260, QStringLiteral("Couldn't update; the data is currently locked by another user. Wait a moment "
                              "and try again."));
  // Undefined table and invalid schema both report the first quoted name in the server message.
  if (state == QLatin1String("42P01") || state == QLatin1String("3F000"))
    Fail(3078, QStringLiteral("The database engine cannot find the input table or query '%1'. Make sure "
                              "it exists and that its name is spelled correctly.").arg(Quoted(message)));
  if (state == QLatin1String("42703")) Fail(3061, QStringLiteral("Too few parameters. Expected 1."));
  if (state == QLatin1String("42P07")) Fail(3010, QStringLiteral("Table '%1' already exists.").arg(Quoted(message)));
  if (state == QLatin1String("42601"))
    Fail(3075, QStringLiteral("Syntax error in statement '%1'.").arg(sql));
  if (state == QLatin1String("42501"))
    Fail(3051, QStringLiteral("Cannot change the data on the server '%1': you need permission to change it.").arg(server_));
  if (state == QLatin1String("53100"))
    Fail(3035, QStringLiteral("The server's disk is full; the change could not be stored."));
  // Internal errors other than the generic XX000 are reported as damaged data; XX000 falls through
  // to the general error.
  if (cls == QLatin1String("XX") && state != QLatin1String("XX000"))
    Fail(3049, QStringLiteral("The data on the server '%1' is damaged: %2").arg(server_, message));
  Fail(3000, QStringLiteral("Database engine error: %1").arg(message));
}

// A null result counts as a fatal error. Any status except command-ok or tuples-ok, including an
// empty query, goes to Raise.
Result Connection::Check(pg_result* r, const QString& sql) {
  const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return Result(r);
  Raise(r, sql);
}

// ---------------------------------------------------------------------------------------------
// Statements

QByteArray Connection::Prepared(const QString& sql, int params) {
  // Statements are cached by their exact text. Names come from a counter that only grows, so a
  // name is never given twice on one connection. A null types array lets the server infer each
  // parameter's type. The name is cached only after Check succeeds.
  auto it = prepared_.constFind(sql);
  if (it != prepared_.constEnd()) return it.value();
  const QByteArray name = "kbl_" + QByteArray::number(++nextStatement_);
  Check(PQprepare(conn_, name.constData(), sql.toUtf8().constData(), params, nullptr), sql);
  prepared_.insert(sql, name);
  return name;
}

namespace {

// Parameters as the server reads them: texts, a null pointer for a null.
struct ParamTexts {
  // Both vectors are sized before any pointer is taken, so values can point into texts safely. The
  // object must outlive the libpq call that reads values. A nullish value stays a null pointer,
  // which the server reads as SQL NULL.
  explicit ParamTexts(const std::vector<QVariant>& params) : texts(params.size()), values(params.size(), nullptr) {
    for (size_t i = 0; i < params.size(); ++i) {
      if (engine_impl::IsNullish(params[i])) continue;
      texts[i] = ParamText(params[i]);
      values[i] = texts[i].constData();
    }
  }
  std::vector<QByteArray> texts;
  std::vector<const char*> values;
};

}  // namespace

Result Connection::Exec(const QString& sql, const std::vector<QVariant>& params) {
  if (!conn_) Fail(3420, QStringLiteral("Object invalid or no longer set."));
  const ParamTexts p(params);
  const auto& values = p.values;
  const int n = static_cast<int>(params.size());
  // A text runs unprepared the first time it is seen and is prepared from its second use on, so
  // one-off statements hold no server-side statement. Texts stay in seen_ after Forget, so a
  // forgotten text is prepared again on its next use.
  if (!prepared_.contains(sql) && !seen_.contains(sql)) {
    seen_.insert(sql);
    return Check(PQexecParams(conn_, sql.toUtf8().constData(), n, nullptr, values.data(), nullptr, nullptr, 0), sql);
  }
  for (int attempt = 0;; ++attempt) {
    const QByteArray name = Prepared(sql, n);
    PGresult* r = PQexecPrepared(conn_, name.constData(), n, values.data(), nullptr, nullptr, 0);
    const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return Result(r);
    // A kept statement over a table whose columns changed since: prepared again, once, when no
    // transaction of the caller's was spoilt by the failure.
    if (attempt == 0 && depth_ == 0 && Field(r, PG_DIAG_SQLSTATE) == QLatin1String("0A000")) {
      PQclear(r);
      prepared_.remove(sql);
      PQclear(PQexec(conn_, ("DEALLOCATE " + name).constData()));
      continue;
    }
    Raise(r, sql);
  }
}

// Never prepared and never added to seen_, so running the same text again still runs it
// unprepared.
Result Connection::ExecOnce(const QString& sql, const std::vector<QVariant>& params) {
  if (!conn_) Fail(3420, QStringLiteral("Object invalid or no longer set."));
  const ParamTexts p(params);
  return Check(PQexecParams(conn_, sql.toUtf8().constData(), static_cast<int>(params.size()), nullptr, p.values.data(),
                            nullptr, nullptr, 0),
               sql);
}

Result Connection::Run(const QString& sql) {
  if (!conn_) Fail(3420, QStringLiteral("Object invalid or no longer set."));
  // Goes through PQexecParams rather than PQexec, which lets through only one SQL command per
  // call.
  return Check(PQexecParams(conn_, sql.toUtf8().constData(), 0, nullptr, nullptr, nullptr, nullptr, 0), sql);
}

void Connection::ForgetStatements(const QStringList& mentioning) {
  Forget([&](const QString& sql) {
    // Matches any cached text containing one of the given pieces, in any letter case.
    return std::any_of(mentioning.begin(), mentioning.end(), [&](const QString& m) { return sql.contains(m, Qt::CaseInsensitive); });
  });
}

void Connection::ForgetStatements() {
  Forget([](const QString&) { return true; });
}

// Texts kept here are skipped by every Forget.
void Connection::KeepAlways(const QString& sql) { always_.insert(sql); }

// One trip for all of them. The texts are forgotten here whatever the server answers (a failed
// transaction refuses DEALLOCATE): a text comes back under a new name, and a name the server still
// holds is never used again.
void Connection::Forget(const std::function<bool(const QString&)>& which) {
  if (!conn_) return;
  QByteArray batch;
  for (auto it = prepared_.begin(); it != prepared_.end();) {
    if (always_.contains(it.key()) || !which(it.key())) {
      ++it;
      continue;
    }
    // The cache entry is erased as its DEALLOCATE is queued. One PQexec call may run several
    // commands, so the whole batch goes in one trip.
    batch += "DEALLOCATE " + it.value() + ';';
    it = prepared_.erase(it);
  }
  if (batch.isEmpty()) return;
  PGresult* r = PQexec(conn_, batch.constData());
  // Only a lost connection is raised; any other failure of the batch is ignored.
  const bool lost = PQstatus(conn_) == CONNECTION_BAD;
  PQclear(r);
  if (lost) Fail(3043, QStringLiteral("The connection to the server '%1' was lost.").arg(server_));
}

void Connection::SetLockWait(int ms) {
  // Sent as a parameter with an explicit "ms" unit. lockWaitMs_ changes only after the server
  // accepts it, since a failing Exec throws first.
  Exec(QStringLiteral("SELECT set_config('lock_timeout', $1, false)"), {QVariant(QString::number(ms) + "ms")});
  lockWaitMs_ = ms;
}

void Connection::SetSchema(const QString& schema) {
  // The schema goes as a quoted identifier, so mixed case and special characters survive
  // search_path.
  Exec(QStringLiteral("SELECT set_config('search_path', $1, false)"), {QVariant(engine_impl::QuoteIdent(schema))});
}

// ---------------------------------------------------------------------------------------------
// Transactions

void Connection::Begin() {
  // Nesting uses savepoints: depth 0 sends BEGIN, depth 1 sends SAVEPOINT kbl_2, and so on. The
  // depth grows only after the server accepts.
  Run(depth_ == 0 ? QStringLiteral("BEGIN") : QStringLiteral("SAVEPOINT kbl_%1").arg(depth_ + 1));
  ++depth_;
}

void Connection::Commit() {
  if (depth_ == 0)
    Fail(3034, QStringLiteral("You tried to commit or roll back a transaction without first beginning a transaction."));
  // Only the outermost level commits. An inner level releases its own savepoint, so its work joins
  // the enclosing level.
  if (depth_ == 1) {
    // The server answers COMMIT of a failed transaction by rolling it back, without an error.
    if (conn_ && PQtransactionStatus(conn_) == PQTRANS_INERROR) {
      // Rollback already lowers the depth, and Fail then leaves before the decrement below.
      Rollback();
      Fail(3000, QStringLiteral("The changes were not stored: a statement in the transaction failed."));
    }
    Run(QStringLiteral("COMMIT"));
  } else {
    Run(QStringLiteral("RELEASE SAVEPOINT kbl_%1").arg(depth_));
  }
  --depth_;
}

void Connection::Rollback() {
  if (depth_ == 0)
    Fail(3034, QStringLiteral("You tried to commit or roll back a transaction without first beginning a transaction."));
  // The depth drops before any statement runs, so a failing ROLLBACK still leaves the count one
  // lower. Rolling back to a savepoint keeps it, so it is released afterwards.
  const int d = depth_--;
  if (d == 1) {
    Run(QStringLiteral("ROLLBACK"));
  } else {
    Run(QStringLiteral("ROLLBACK TO SAVEPOINT kbl_%1").arg(d));
    Run(QStringLiteral("RELEASE SAVEPOINT kbl_%1").arg(d));
  }
}

// Rolls back unless marked done. Any error is swallowed because a destructor must not throw.
Transaction::~Transaction() {
  if (done_) return;
  try {
    c_.Rollback();
  } catch (...) {
    // A lost connection has rolled back by itself.
  }
}

// ---------------------------------------------------------------------------------------------
// Advisory locks

LockKey KeyFor(const QString& schema, const QString& what) {
  // 32-bit FNV-1a over the lowercased "schema/what", the same hash the sidecar table locks use.
  // Names differing only in case share a key. The cast gives the server's signed int4 argument.
  uint32_t h = 2166136261u;
  for (char c : (schema.toLower() + QLatin1Char('/') + what.toLower()).toUtf8()) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return LockKey{kLockSpace, static_cast<int32_t>(h)};
}

// Picks one of four server functions: transaction-level locks end with the transaction, while
// session-level ones last until Unlock or the connection ends. The server's bool comes back
// through Value as -1 or 0.
bool Connection::TryLock(LockKey key, LockMode mode, bool transaction) {
  const QString fn = QString::fromLatin1(transaction ? "pg_try_advisory_xact_lock" : "pg_try_advisory_lock") +
                     (mode == LockMode::Shared ? QStringLiteral("_shared") : QString());
  Result r = Exec(QStringLiteral("SELECT %1($1::int4, $2::int4)").arg(fn), {qlonglong(key.space), qlonglong(key.id)});
  return r.Int(0, 0) != 0;
}

bool Connection::WaitLock(LockKey key, LockMode mode, int waitMs) {
  const int keep = lockWaitMs_;
  const bool inTransaction = depth_ > 0;
  // A wait that runs out fails its statement; inside a transaction only its savepoint goes.
  if (inTransaction) Run(QStringLiteral("SAVEPOINT kbl_wait"));
  bool got = true;
  try {
    // lock_timeout 0 means waiting forever, so the wait is kept at 1 ms or more. A wait that runs
    // out raises 3260, which becomes false, and any other error is rethrown.
    SetLockWait(std::max(waitMs, 1));
    Exec(QStringLiteral("SELECT %1($1::int4, $2::int4)")
             .arg(mode == LockMode::Shared ? QStringLiteral("pg_advisory_lock_shared") : QStringLiteral("pg_advisory_lock")),
         {qlonglong(key.space), qlonglong(key.id)});
  } catch (const DbError& e) {
    if (e.number != 3260) throw;
    got = false;
  }
  if (inTransaction) {
    if (!got) Run(QStringLiteral("ROLLBACK TO SAVEPOINT kbl_wait"));
    Run(QStringLiteral("RELEASE SAVEPOINT kbl_wait"));
  }
  // Sets the lock wait back to what it was before the call.
  SetLockWait(keep);
  return got;
}

void Connection::Unlock(LockKey key, LockMode mode) {
  // Lets go of a session-level lock only, and must use the same mode it was taken with.
  Exec(QStringLiteral("SELECT %1($1::int4, $2::int4)")
           .arg(mode == LockMode::Shared ? QStringLiteral("pg_advisory_unlock_shared") : QStringLiteral("pg_advisory_unlock")),
       {qlonglong(key.space), qlonglong(key.id)});
}

}  // namespace kbl::pg
