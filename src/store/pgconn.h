#pragma once
// A connection to a PostgreSQL server, for the engine layer's server backend. Private to src/store.
//
// Statements run prepared, with every value bound as a parameter; the statement text holds only the
// program's own words and identifiers quoted by QuoteIdent. Values come back in the engine's stored
// forms: null, qint64 (integers and Booleans), double, QString, and a numeric as an exact Currency.
//
// Failures are DbError with the engine's numbers:
//   3044 the server cannot be reached (or the connection string is not one)
//   3024 the server has no such database        3029 the server refused the user name or password
//   3043 the connection to the server was lost  3022 duplicate key
//   3260 a lock could not be had in time (row lock, serialization failure, deadlock)
//   3163 text too long for its field             3349 number too large for its field
//   3421 a value the field cannot take           3315 zero-length text where none is allowed
//   3314 Null where a value is required          3078 no such table     3061 no such field
//   3010 table exists                            3075 syntax error      3051 no permission
//   3049 the server's data is damaged
// Messages name the server (database and host or socket folder), never a password.
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <functional>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <vector>

#include "shell/values.h"

struct pg_conn;
struct pg_result;

namespace kbl::pg {

// The server as messages name it: "korbela on srv:5432", "postgres on /run/pg (port 5432)". Never
// the password; a connection string that cannot be read gives "the configured server".
QString ServerName(const QString& conninfo);

// Reads a numeric as the server writes it ("-12.3456", "0.00005") into ten-thousandths, exactly,
// halves to even beyond the fourth decimal; nullopt when it is no number or beyond the range.
std::optional<Currency> CurrencyFromNumeric(const QByteArray& text);
// A currency as a numeric literal with its four decimals ("-922337203685477.5808").
QByteArray NumericFromCurrency(Currency c);

// The rows of one statement.
class Result {
 public:
  Result() = default;
  explicit Result(pg_result* r) : r_(r) {}
  ~Result();
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result& operator=(Result&& o) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int Rows() const;
  int Columns() const;
  QString ColumnName(int c) const;
  unsigned ColumnType(int c) const;  // the server's type (a domain reads as its base type)
  int Column(const QString& name) const;  // -1 when there is none
  // The table a column comes from (0 for an expression) and its column number there.
  unsigned TableOid(int c) const;
  int TableColumn(int c) const;

  bool IsNull(int r, int c) const;
  // The stored form of a value by its column's type: smallint/integer/bigint/boolean -> qint64
  // (true -1), real/double -> double, numeric -> Currency (exact; a double when beyond its range),
  // anything else -> QString. Null -> a null QVariant.
  QVariant Value(int r, int c) const;
  qint64 Int(int r, int c) const;
  QString Text(int r, int c) const;
  // The value as the server sent it (its text form); null for a null value.
  const char* Raw(int r, int c, int* length) const;
  // Rows a command changed (INSERT, UPDATE, DELETE).
  long Affected() const;

 private:
  pg_result* r_ = nullptr;
};

enum class LockMode { Shared, Exclusive };

// An advisory lock: two 32-bit numbers, the first one the program's own.
struct LockKey {
  int32_t space = 0;
  int32_t id = 0;
};
// The key of a named lock of a schema ("use", "turn", "table:company"), the same on every workstation.
LockKey KeyFor(const QString& schema, const QString& what);

class Connection {
 public:
  // Connects with a libpq connection string (UTF-8 forced, the application named "Korbela").
  // settingsLater: the caller's first statement carries the connection's settings (Settings()), so
  // that they cost no trip of their own; until then no statement may depend on them.
  explicit Connection(const QString& conninfo, bool settingsLater = false);
  // The lock wait and the literal rules every connection works with, as a select list.
  static QString Settings();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const QString& Server() const { return server_; }
  bool IsOpen() const;
  int BackendPid() const;

  // Runs one statement with the values bound, prepared and kept once its text comes a second time
  // on this connection (one that comes once, as most of an opening's do, costs one trip, not two):
  // null, integers, Booleans (-1/0), doubles, texts, Currency. A text holding a NUL character is
  // refused with 3421 (the server cannot store one).
  Result Exec(const QString& sql, const std::vector<QVariant>& params = {});
  // The same, not kept: for statements whose text is seldom run twice.
  Result ExecOnce(const QString& sql, const std::vector<QVariant>& params = {});
  // Runs one statement of the program's own text without parameters, not kept (structure changes,
  // transaction control).
  Result Run(const QString& sql);
  // Lets go of every kept statement but those kept always (after a structure change the kept ones
  // could describe old columns).
  void ForgetStatements();
  // Lets go of the kept statements whose text holds one of these (quoted names of changed tables).
  void ForgetStatements(const QStringList& mentioning);
  // A statement of the server's own catalogs, which no table's change alters: never forgotten.
  void KeepAlways(const QString& sql);

  // How long a statement waits for another connection's lock before failing with 3260.
  void SetLockWait(int ms);
  // Sets the schema names resolve in (after the connection's temporary tables).
  void SetSchema(const QString& schema);

  // Transactions; a nested Begin is a savepoint. Commit of a transaction in which a statement failed
  // rolls it back and throws 3000.
  void Begin();
  void Commit();
  void Rollback();
  int TransactionDepth() const { return depth_; }

  // Advisory locks. Session locks last until unlocked or the connection ends; transaction locks
  // (transaction = true) until the transaction ends.
  bool TryLock(LockKey key, LockMode mode, bool transaction = false);
  // Waits up to waitMs; false when the wait ran out.
  bool WaitLock(LockKey key, LockMode mode, int waitMs);
  void Unlock(LockKey key, LockMode mode);

  // Throws the engine's error for a failed result (null: the connection's own error).
  [[noreturn]] void Raise(pg_result* r, const QString& sql) const;

 private:
  Result Check(pg_result* r, const QString& sql);
  QByteArray Prepared(const QString& sql, int params);
  void Forget(const std::function<bool(const QString&)>& which);

  pg_conn* conn_ = nullptr;
  QString server_;
  QHash<QString, QByteArray> prepared_;
  QSet<QString> seen_;  // texts run once, not kept yet
  QSet<QString> always_;
  int nextStatement_ = 0;
  int depth_ = 0;
  int lockWaitMs_ = 0;
};

// Rolls back what it began unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& c) : c_(c) { c_.Begin(); }
  ~Transaction();
  void Commit() {
    done_ = true;
    c_.Commit();
  }

 private:
  Connection& c_;
  bool done_ = false;
};

}  // namespace kbl::pg
