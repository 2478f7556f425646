#include "store/sqltext.h"

#include <QRegularExpression>

#include "shell/values.h"

namespace kbl {

namespace {

// Rewrites the words of one stretch of statement text that holds no literal.
QString TranslateCode(QString code) {
  static const QRegularExpression deleteStar(QStringLiteral("\\bDELETE\\s+(?:\\w+\\.)?\\*\\s+FROM\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression notNull(QStringLiteral("<>\\s*Null\\b"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression isNull(QStringLiteral("(?<![<>!])=\\s*Null\\b"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression trueWord(QStringLiteral("(?<![\\w.\"])True\\b"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression falseWord(QStringLiteral("(?<![\\w.\"])False\\b"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression isNullFn(QStringLiteral("\\bIsNull\\s*\\("), QRegularExpression::CaseInsensitiveOption);
  code.replace(deleteStar, QStringLiteral("DELETE FROM"));
  code.replace(isNullFn, QStringLiteral("KblIsNull("));
  code.replace(notNull, QStringLiteral(" IS NOT NULL"));
  code.replace(isNull, QStringLiteral(" IS NULL"));
  code.replace(trueWord, QStringLiteral("-1"));
  code.replace(falseWord, QStringLiteral("0"));
  return code;
}

}  // namespace

QString TranslateJetSql(const QString& sql) {
  QString out;
  QString code;
  out.reserve(sql.size() + 16);
  const int n = static_cast<int>(sql.size());
  auto flush = [&] {
    out += TranslateCode(code);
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

}  // namespace kbl
