// The SQL dialect the program writes: its statements turned into SQLite's, the functions they call
// that SQLite lacks (IsNull, Nz), and quoting a text as a literal.
#include "store/sqltext.h"

#include <sqlite3.h>

#include <QRegularExpression>
#include <cmath>
#include <cstdint>
#include <vector>

#include "shell/values.h"
#include "store/engine.h"
#include "store/engineimpl.h"

namespace kbl {

namespace {

// Rewrites the words of one stretch of statement text that holds no literal. In an UPDATE's SET list
// (inSet, carried from stretch to stretch) "= Null" assigns a null and stays as it is.
QString TranslateCode(QString code, bool isUpdate, bool& inSet) {
  static const QRegularExpression deleteStar(QStringLiteral("\\bDELETE\\s+(?:\\w+\\.)?\\*\\s+FROM\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression notNull(QStringLiteral("<>\\s*Null\\b"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression isNull(QStringLiteral("(?<![<>!])=\\s*Null\\b"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression trueWord(QStringLiteral("(?<![\\w.\"])True\\b"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression falseWord(QStringLiteral("(?<![\\w.\"])False\\b"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression isNullFn(QStringLiteral("\\bIsNull\\s*\\("), QRegularExpression::CaseInsensitiveOption);
  // Each rewrite only where its word occurs: most statements have none of them. (An UPDATE's clauses
  // are followed whatever they hold.)
  auto has = [&](const char* word) { return code.contains(QLatin1String(word), Qt::CaseInsensitive); };
  const bool nulls = has("Null");
  if (has("DELETE")) code.replace(deleteStar, QStringLiteral("DELETE FROM"));
  if (nulls) {
    code.replace(isNullFn, QStringLiteral("KblIsNull("));
    code.replace(notNull, QStringLiteral(" IS NOT NULL"));
  }
  if (!isUpdate) {
    if (nulls) code.replace(isNull, QStringLiteral(" IS NULL"));
  } else {
    static const QRegularExpression clause(QStringLiteral("\\b(SET|WHERE)\\b"), QRegularExpression::CaseInsensitiveOption);
    QString done;
    qsizetype from = 0;
    auto part = [&](qsizetype to) {
      QString piece = code.mid(from, to - from);
      if (!inSet) piece.replace(isNull, QStringLiteral(" IS NULL"));
      done += piece;
    };
    for (auto it = clause.globalMatch(code); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      part(m.capturedStart());
      done += m.captured();
      from = m.capturedEnd();
      inSet = m.captured(1).compare(QLatin1String("SET"), Qt::CaseInsensitive) == 0;
    }
    part(code.size());
    code = done;
  }
  if (has("True")) code.replace(trueWord, QStringLiteral("-1"));
  if (has("False")) code.replace(falseWord, QStringLiteral("0"));
  return code;
}

}  // namespace

QString TranslateJetSql(const QString& sql) {
  // Most statements (a record set's, opened on every move) hold no literal, bracket or date and none
  // of the words rewritten: they stay as they are.
  {
    bool plain = true;
    for (QChar ch : sql)
      if (ch == QLatin1Char('\'') || ch == QLatin1Char('"') || ch == QLatin1Char('[') || ch == QLatin1Char('#')) {
        plain = false;
        break;
      }
    if (plain)
      for (const char* word : {"Null", "DELETE", "True", "False"})
        if (sql.contains(QLatin1String(word), Qt::CaseInsensitive)) plain = false;
    if (plain) return sql;
  }
  QString out;
  QString code;
  out.reserve(sql.size() + 16);
  const int n = static_cast<int>(sql.size());
  static const QRegularExpression update(QStringLiteral("^\\s*UPDATE\\b"), QRegularExpression::CaseInsensitiveOption);
  const bool isUpdate = update.match(sql).hasMatch();
  bool inSet = false;
  auto flush = [&] {
    out += TranslateCode(code, isUpdate, inSet);
    code.clear();
  };
  for (int i = 0; i < n; ++i) {
    const QChar ch = sql[i];
    if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
      // A text literal in either quote; a doubled quote stands for itself.
      flush();
      QString text;
      int j = i + 1;
      for (; j < n; ++j) {
        if (sql[j] == ch) {
          if (j + 1 < n && sql[j + 1] == ch) {
            text += ch;
            ++j;
            continue;
          }
          break;
        }
        text += sql[j];
      }
      text.replace(QLatin1Char('\''), QStringLiteral("''"));
      // Text comparisons ignore case, also against expressions such as Trim(...).
      out += QLatin1Char('\'') + text + QStringLiteral("' COLLATE NOCASE");
      i = j;
    } else if (ch == QLatin1Char('[')) {
      flush();
      const int j = sql.indexOf(QLatin1Char(']'), i + 1);
      const QString name = sql.mid(i + 1, (j < 0 ? n : j) - i - 1);
      out += QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
      i = j < 0 ? n : j;
    } else if (ch == QLatin1Char('#')) {
      const int j = sql.indexOf(QLatin1Char('#'), i + 1);
      auto d = j > 0 ? ReadDate(QVariant(sql.mid(i + 1, j - i - 1))) : std::nullopt;
      if (d) {
        flush();
        out += QString::number(DayNumber(*d), 'f', 0);
        i = j;
      } else {
        code += ch;
      }
    } else {
      code += ch;
    }
  }
  flush();
  return out;
}

namespace {

void IsNullFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? -1 : 0);
}

void NzFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_NULL)
    sqlite3_result_value(ctx, argv[0]);
  else if (argc > 1)
    sqlite3_result_value(ctx, argv[1]);
  else
    sqlite3_result_int(ctx, 0);
}

// KblConvert(value, fromType, toType, toSize): a value of a field of one type as a field of another
// type stores it; an error (with the engine's number) when it cannot be converted.
// A value already stored as its field's type stores as it is; the common case of a rebuild, kept quick.
bool StoresAsItIs(sqlite3_context* ctx, sqlite3_value* v, int fromType, int toType, int toSize) {
  const int kind = sqlite3_value_type(v);
  const bool whole = fromType == dbLong || fromType == dbInteger;
  if (kind == SQLITE_INTEGER && whole && (toType == dbLong || toType == dbInteger)) {
    const sqlite3_int64 n = sqlite3_value_int64(v);
    if (toType == dbInteger ? (n < -32768 || n > 32767) : (n < INT32_MIN || n > INT32_MAX)) return false;
    sqlite3_result_int64(ctx, n);
    return true;
  }
  if (kind == SQLITE_INTEGER && fromType == dbBoolean && toType == dbBoolean) {
    sqlite3_result_int(ctx, sqlite3_value_int64(v) != 0 ? -1 : 0);
    return true;
  }
  if ((kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) && fromType == dbCurrency && toType == dbCurrency) {
    const double d = sqlite3_value_double(v);
    if (!(std::fabs(d) < 1e14)) return false;
    sqlite3_result_double(ctx, std::nearbyint(d * 10000.0) / 10000.0);  // to the ten-thousandth, as read
    return true;
  }
  if ((kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) && fromType == dbDate && toType == dbDate) {
    // A day number stores as its day (the time of day dropped), as reading it as a date and storing
    // that date does; within the years a date can hold.
    const double d = sqlite3_value_double(v);
    if (!(std::fabs(d) < 2900000.0)) return false;
    sqlite3_result_double(ctx, std::floor(d));
    return true;
  }
  if (kind == SQLITE_TEXT && (fromType == dbText || fromType == dbMemo) && (toType == dbText || toType == dbMemo)) {
    sqlite3_value_text(v);
    // No more bytes than the field's size: it fits, whatever the characters (longer: counted below).
    if (toType == dbText && toSize > 0 && sqlite3_value_bytes(v) > toSize) return false;
    sqlite3_result_value(ctx, v);
    return true;
  }
  return false;
}

// True when KblConvert(v, fromType, toType, toSize) stores exactly what v stores in the new field as it
// is: the same value, or a number the field's numeric affinity stores the same way (a whole amount or day
// as a whole number). The cases StoresAsItIs passes unchanged, with nothing rounded, cut or normalised.
bool AlreadyInForm(sqlite3_value* v, int fromType, int toType, int toSize) {
  const int kind = sqlite3_value_type(v);
  if (kind == SQLITE_NULL || kind == SQLITE_BLOB) return true;
  if (fromType == dbLong || fromType == dbInteger) {
    if (kind != SQLITE_INTEGER || (toType != dbLong && toType != dbInteger)) return false;
    const sqlite3_int64 n = sqlite3_value_int64(v);
    return toType == dbInteger ? (n >= -32768 && n <= 32767) : (n >= INT32_MIN && n <= INT32_MAX);
  }
  if (fromType == dbBoolean) {
    if (kind != SQLITE_INTEGER || toType != dbBoolean) return false;
    const sqlite3_int64 n = sqlite3_value_int64(v);
    return n == 0 || n == -1;
  }
  if (fromType == dbCurrency || fromType == dbDate) {
    if ((kind != SQLITE_INTEGER && kind != SQLITE_FLOAT) || toType != fromType) return false;
    // Below this a whole number times 10,000 is exact, and so are the rounding and the division back.
    constexpr double kExactWhole = 9e11;
    const double limit = fromType == dbCurrency ? kExactWhole : 2900000.0;
    if (kind == SQLITE_INTEGER) {
      const sqlite3_int64 n = sqlite3_value_int64(v);
      return n > -limit && n < limit;
    }
    const double d = sqlite3_value_double(v);
    if (!(std::fabs(d) < limit) && !(fromType == dbCurrency && std::fabs(d) < 1e14)) return false;
    // A whole number (what the field rounds a day to, or an amount without cents) as it is.
    if (std::fabs(d) < limit && static_cast<double>(static_cast<sqlite3_int64>(d)) == d) return true;
    return fromType == dbCurrency && std::nearbyint(d * 10000.0) / 10000.0 == d;
  }
  if (fromType == dbText || fromType == dbMemo) {
    if (kind != SQLITE_TEXT || (toType != dbText && toType != dbMemo)) return false;
    return toType != dbText || toSize <= 0 || sqlite3_value_bytes(v) <= toSize;
  }
  return false;
}

// The columns of KblInForm's plan: "from to size" for each value that follows it.
struct InFormPlan {
  std::vector<int> types;  // from, to, size of each column in turn
};

void FreePlan(void* p) { delete static_cast<InFormPlan*>(p); }

// KblInForm(plan, v1, v2, ...): true when every value is already as KblConvert would store it (see
// AlreadyInForm); otherwise the error kNotInForm, which ends the statement that asked.
void InFormFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* plan = static_cast<InFormPlan*>(sqlite3_get_auxdata(ctx, 0));
  if (!plan) {
    plan = new InFormPlan;
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    for (const QByteArray& n : QByteArray(text ? text : "").split(' '))
      if (!n.isEmpty()) plan->types.push_back(n.toInt());
    sqlite3_set_auxdata(ctx, 0, plan, FreePlan);
    plan = static_cast<InFormPlan*>(sqlite3_get_auxdata(ctx, 0));
    if (!plan) {
      sqlite3_result_error_nomem(ctx);
      return;
    }
  }
  if (plan->types.size() != static_cast<size_t>(argc - 1) * 3) {
    sqlite3_result_error(ctx, "KblInForm: plan and values differ", -1);
    return;
  }
  const int* t = plan->types.data();
  for (int i = 1; i < argc; ++i, t += 3)
    if (!AlreadyInForm(argv[i], t[0], t[1], t[2])) {
      sqlite3_result_error(ctx, engine_impl::kNotInForm, -1);
      return;
    }
  sqlite3_result_int(ctx, 1);
}

void ConvertFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (StoresAsItIs(ctx, argv[0], sqlite3_value_int(argv[1]), sqlite3_value_int(argv[2]), sqlite3_value_int(argv[3])))
    return;
  engine_impl::Stored raw;
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER: raw = QVariant(static_cast<qlonglong>(sqlite3_value_int64(argv[0]))); break;
    case SQLITE_FLOAT: raw = QVariant(sqlite3_value_double(argv[0])); break;
    case SQLITE_TEXT:
      raw = QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                       sqlite3_value_bytes(argv[0])));
      break;
    case SQLITE_BLOB:
      sqlite3_result_value(ctx, argv[0]);
      return;
    default:
      sqlite3_result_null(ctx);
      return;
  }
  try {
    const engine_impl::Stored v = engine_impl::ConvertStored(raw, sqlite3_value_int(argv[1]), sqlite3_value_int(argv[2]),
                                                             sqlite3_value_int(argv[3]));
    if (!v.isValid() || v.isNull()) {
      sqlite3_result_null(ctx);
    } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
      sqlite3_result_int64(ctx, v.toLongLong());
    } else if (v.typeId() == QMetaType::Double) {
      sqlite3_result_double(ctx, v.toDouble());
    } else {
      const QByteArray u = v.toString().toUtf8();
      sqlite3_result_text(ctx, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    }
  } catch (const DbError& e) {
    const QByteArray u = (e.description + QStringLiteral(" (") + QString::number(e.number) + QLatin1Char(')')).toUtf8();
    sqlite3_result_error(ctx, u.constData(), static_cast<int>(u.size()));
  }
}

}  // namespace

void engine_impl::AddDialectFunctions(sqlite3* db) {
  sqlite3_create_function(db, "KblConvert", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, ConvertFn, nullptr, nullptr);
  sqlite3_create_function(db, "KblInForm", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, InFormFn,
                          nullptr, nullptr);
  sqlite3_create_function(db, "KblIsNull", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, IsNullFn, nullptr, nullptr);
  sqlite3_create_function(db, "Nz", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, NzFn, nullptr, nullptr);
  sqlite3_create_function(db, "Nz", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, NzFn, nullptr, nullptr);
}

QString SqlQuote(const QString& text) {
  QString t = text;
  t.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + t + QLatin1Char('\'');
}

}  // namespace kbl
