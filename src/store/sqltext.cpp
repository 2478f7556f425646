// The SQL dialect the program writes: its statements turned into SQLite's, the functions they call
// that SQLite lacks (IsNull, Nz), and quoting a text as a literal.
#include "store/sqltext.h"

#include <sqlite3.h>

#include <QRegularExpression>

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

}  // namespace

void engine_impl::AddDialectFunctions(sqlite3* db) {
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
