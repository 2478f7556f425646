// Field types and values between the program and the file: declared column types, reading and
// binding columns, and a value's stored form for a field's type and size.
#include <sqlite3.h>

#include <QDateTime>
#include <cmath>
#include <optional>

#include "shell/functions.h"
#include "shell/values.h"
#include "store/engineimpl.h"

namespace kbl::engine_impl {

namespace {

[[noreturn]] void ConversionError() { Fail(3421, QStringLiteral("Data type conversion error.")); }
[[noreturn]] void Overflow() { Fail(3349, QStringLiteral("Numeric field overflow.")); }

}  // namespace

TypeInfo ParseDeclType(const char* decl) {
  TypeInfo t;
  if (!decl) return t;
  QString s = QString::fromUtf8(decl).trimmed().toUpper();
  int n = 0;
  const int open = s.indexOf(QLatin1Char('('));
  if (open >= 0) {
    n = s.mid(open + 1, s.indexOf(QLatin1Char(')')) - open - 1).trimmed().toInt();
    s = s.left(open).trimmed();
  }
  if (s == QLatin1String("BIT")) t.type = dbBoolean, t.size = 1;
  else if (s == QLatin1String("SHORT")) t.type = dbInteger, t.size = 2;
  else if (s == QLatin1String("LONG")) t.type = dbLong, t.size = 4;
  else if (s == QLatin1String("INTEGER")) t.type = dbLong, t.size = 4, t.autoField = true;
  else if (s == QLatin1String("CURRENCY")) t.type = dbCurrency, t.size = 8;
  else if (s == QLatin1String("DATETIME")) t.type = dbDate, t.size = 8;
  else if (s == QLatin1String("TEXT")) t.type = dbText, t.size = n > 0 ? n : 255;
  else if (s == QLatin1String("LONGTEXT")) t.type = dbMemo, t.size = 0;
  else if (s.contains(QLatin1String("INT"))) t.type = dbLong, t.size = 4;
  else if (s.contains(QLatin1String("CHAR")) || s.contains(QLatin1String("CLOB"))) t.type = dbText, t.size = n > 0 ? n : 255;
  else t.type = 7, t.size = 8;  // a double
  return t;
}

QString DeclType(const FieldDef& f) {
  if (f.Attributes & dbAutoIncrField) return QStringLiteral("INTEGER");
  switch (f.Type) {
    case dbBoolean: return QStringLiteral("BIT");
    case dbInteger: return QStringLiteral("SHORT");
    case dbLong: return QStringLiteral("LONG");
    case dbCurrency: return QStringLiteral("CURRENCY");
    case dbDate: return QStringLiteral("DATETIME");
    case dbText: return QStringLiteral("TEXT(%1)").arg(f.Size > 0 ? f.Size : 255);
    case dbMemo: return QStringLiteral("LONGTEXT");
    default: return QStringLiteral("DOUBLE");
  }
}

QString QuoteIdent(const QString& name) {
  QString n = name;
  n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + n + QLatin1Char('"');
}

Stored ReadColumn(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT:
      return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                        sqlite3_column_bytes(st, i)));
    case SQLITE_BLOB:
      return QVariant(QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i)));
    default: return QVariant();
  }
}

namespace {

// t in UTF-8 at out (room for three bytes a character), as QString::toUtf8 writes it; the end, or
// nullptr when t holds half of a pair without the other (which is left to toUtf8).
char* Utf8Into(char* out, const QString& t) {
  const char16_t* p = reinterpret_cast<const char16_t*>(t.utf16());
  const qsizetype n = t.size();
  for (qsizetype k = 0; k < n; ++k) {
    const char32_t c = p[k];
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0xD800 || c > 0xDFFF) {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0xDC00 && k + 1 < n && p[k + 1] >= 0xDC00 && p[k + 1] <= 0xDFFF) {
      const char32_t u = 0x10000 + ((c - 0xD800) << 10) + (p[++k] - 0xDC00);
      *out++ = static_cast<char>(0xF0 | (u >> 18));
      *out++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      return nullptr;
    }
  }
  return out;
}

}  // namespace

size_t KeptRoom(const Stored& v) {
  return v.typeId() == QMetaType::QString ? static_cast<size_t>(static_cast<const QString*>(v.constData())->size()) * 3 : 0;
}

void BindKept(sqlite3_stmt* st, int i, const Stored& v, char*& texts, const char* end) {
  switch (v.typeId()) {
    case QMetaType::LongLong:
      sqlite3_bind_int64(st, i, *static_cast<const qlonglong*>(v.constData()));
      return;
    case QMetaType::Double:
      sqlite3_bind_double(st, i, *static_cast<const double*>(v.constData()));
      return;
    case QMetaType::QString: {
      const QString& t = *static_cast<const QString*>(v.constData());
      if (static_cast<size_t>(t.size()) * 3 > static_cast<size_t>(end - texts)) break;  // no room left: copied
      if (char* last = Utf8Into(texts, t)) {
        sqlite3_bind_text(st, i, texts, static_cast<int>(last - texts), SQLITE_STATIC);
        texts = last;
        return;
      }
      break;
    }
    default:
      break;
  }
  Bind(st, i, v);
}

void Bind(sqlite3_stmt* st, int i, const Stored& v) {
  if (!v.isValid() || v.isNull()) {
    sqlite3_bind_null(st, i);
    return;
  }
  switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
      sqlite3_bind_int64(st, i, v.toLongLong());
      break;
    case QMetaType::Double:
    case QMetaType::Float:
      sqlite3_bind_double(st, i, v.toDouble());
      break;
    default: {
      const QByteArray u = v.toString().toUtf8();
      sqlite3_bind_text(st, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    }
  }
}

namespace {

// "True", "Yes", "On" / "False", "No", "Off" (any case).
std::optional<bool> BooleanWord(const QString& text) {
  const QString t = text.trimmed();
  for (const char* w : {"True", "Yes", "On"})
    if (t.compare(QLatin1String(w), Qt::CaseInsensitive) == 0) return true;
  for (const char* w : {"False", "No", "Off"})
    if (t.compare(QLatin1String(w), Qt::CaseInsensitive) == 0) return false;
  return std::nullopt;
}

}  // namespace

// What a stored value reads as in the program. A text in a field of another type (left by another
// program or an older copy) reads as what it says; a text that says nothing of that type stays a
// text, so a copy into the field's type reports it instead of turning it into a zero.
QVariant FromStored(const Stored& s, int type) {
  if (!s.isValid() || s.isNull()) return QVariant();
  bool isText = s.typeId() == QMetaType::QString;
  switch (type) {
    case dbBoolean:
      if (isText) {
        if (auto b = BooleanWord(s.toString())) return QVariant(*b);
        auto n = ReadNumber(s);
        return n ? QVariant(n->ToDouble() != 0.0) : s;
      }
      return QVariant(s.toDouble() != 0.0);
    case dbInteger:
    case dbLong:
      if (isText) return ReadNumber(s) ? QVariant(static_cast<int>(CLngX(s))) : s;
      return QVariant(static_cast<int>(s.toLongLong()));
    case dbCurrency:
      if (isText && !ReadNumber(s)) return s;
      // To the ten-thousandth, halves to even (the default rounding mode).
      return QVariant(std::nearbyint((isText ? CCurX(s).ToDouble() : s.toDouble()) * 10000.0) / 10000.0);
    case dbDate:
      if (isText) {
        auto d = ReadDate(s);
        return d ? QVariant(*d) : s;
      }
      return QVariant(DateFromDayNumber(s.toDouble()));
    case dbText:
    case dbMemo:
      if (s.typeId() == QMetaType::Double) return QVariant(CStrX(s));
      return QVariant(s.toString());
    case 0:
      if (s.typeId() == QMetaType::LongLong) {
        const qlonglong v = s.toLongLong();
        if (v >= INT32_MIN && v <= INT32_MAX) return QVariant(static_cast<int>(v));
      }
      return s;
    default:
      return s;
  }
}

QVariant ReadValue(sqlite3_stmt* st, int i, int type) {
  // The usual cases without the stored form in between; anything else as FromStored reads it.
  const int stored = sqlite3_column_type(st, i);
  if (stored == SQLITE_NULL) return QVariant();
  switch (type) {
    case dbBoolean:
      if (stored == SQLITE_INTEGER) return QVariant(sqlite3_column_int64(st, i) != 0);
      break;
    case dbInteger:
    case dbLong:
      if (stored == SQLITE_INTEGER) return QVariant(static_cast<int>(sqlite3_column_int64(st, i)));
      break;
    case dbCurrency:
      if (stored == SQLITE_FLOAT || stored == SQLITE_INTEGER)
        return QVariant(std::nearbyint(sqlite3_column_double(st, i) * 10000.0) / 10000.0);
      break;
    case dbDate:
      if (stored == SQLITE_FLOAT || stored == SQLITE_INTEGER) return QVariant(DateFromDayNumber(sqlite3_column_double(st, i)));
      break;
    case dbText:
    case dbMemo:
      if (stored == SQLITE_TEXT)
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                          sqlite3_column_bytes(st, i)));
      break;
    default:
      break;
  }
  return FromStored(ReadColumn(st, i), type);
}

// (A variant without a type is null as well.)
bool IsNullish(const QVariant& v) { return v.isNull(); }

namespace {

// The short ways for the numbers a program usually writes, giving what the number reader gives.
// A double as a number: its 17 digits read back are the double itself (a negative zero reads as zero);
// a whole number reads as itself. nullopt: the reader decides (and refuses an infinity or NaN).
std::optional<double> PlainDouble(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  return d == 0 ? 0.0 : d;
}
std::optional<double> PlainNumber(const QVariant& v, int id) {
  switch (id) {
    case QMetaType::Double: return PlainDouble(*static_cast<const double*>(v.constData()));
    case QMetaType::Int: return static_cast<double>(*static_cast<const int*>(v.constData()));
    case QMetaType::LongLong: {
      const qlonglong n = *static_cast<const qlonglong*>(v.constData());
      if (n > (qlonglong{1} << 53) || n < -(qlonglong{1} << 53)) return std::nullopt;
      return static_cast<double>(n);
    }
    default: return std::nullopt;
  }
}

// A number as ten-thousandths, rounded as the reader rounds its digits: a whole number exactly; a
// double that is the nearest double to n ten-thousandths (below 1e11 in size) has 17 digits within a
// quarter of a ten-thousandth of n, so they round to n. nullopt: the reader decides.
std::optional<int64_t> PlainDoubleTenThousandths(double d) {
  if (!(std::fabs(d) < 1e11)) return std::nullopt;  // NaN too
  const int64_t n = static_cast<int64_t>(std::nearbyint(d * 10000.0));
  if (static_cast<double>(n) / 10000.0 != d) return std::nullopt;
  return n;
}
std::optional<int64_t> PlainTenThousandths(const QVariant& v, int id) {
  constexpr int64_t kWholeMost = 900000000000000;  // times 10000 stays inside 64 bits
  switch (id) {
    case QMetaType::Int: return static_cast<int64_t>(*static_cast<const int*>(v.constData())) * 10000;
    case QMetaType::LongLong: {
      const qlonglong n = *static_cast<const qlonglong*>(v.constData());
      if (n > kWholeMost || n < -kWholeMost) return std::nullopt;
      return static_cast<int64_t>(n) * 10000;
    }
    case QMetaType::Double: return PlainDoubleTenThousandths(*static_cast<const double*>(v.constData()));
    default: return std::nullopt;
  }
}

}  // namespace

// What a program value stores as in a field of that type and size.
Stored ToStored(const QVariant& v, int type, int size) {
  if (IsNullish(v)) return Stored();
  return ToStoredValue(v, type, size);
}

Stored ToStoredValue(const QVariant& v, int type, int size) {
  const int id = v.typeId();
  switch (type) {
    case dbBoolean: {
      if (id == QMetaType::Bool) return Stored(qlonglong(v.toBool() ? -1 : 0));
      if (id == QMetaType::QString)
        if (auto b = BooleanWord(v.toString())) return Stored(qlonglong(*b ? -1 : 0));
      auto n = ReadNumber(v);
      if (!n) ConversionError();
      return Stored(qlonglong(n->ToDouble() != 0.0 ? -1 : 0));
    }
    case dbInteger:
    case dbLong: {
      if (id == QMetaType::QDate) ConversionError();
      std::optional<double> plain = PlainNumber(v, id);
      if (!plain) {
        auto n = ReadNumber(v);
        if (!n) ConversionError();
        plain = n->ToDouble();
      }
      const double d = RoundHalfEven(*plain, 0);
      const double lo = type == dbInteger ? -32768.0 : -2147483648.0;
      const double hi = type == dbInteger ? 32767.0 : 2147483647.0;
      if (d < lo || d > hi) Overflow();
      return Stored(static_cast<qlonglong>(d));
    }
    case dbCurrency: {
      if (id == QMetaType::QDate) ConversionError();
      if (auto raw = PlainTenThousandths(v, id)) return Stored(Currency::FromRaw(*raw).ToDouble());
      auto n = ReadNumber(v);
      if (!n) ConversionError();
      auto c = n->ToCurrency();
      if (!c) Overflow();
      return Stored(c->ToDouble());
    }
    case dbDate: {
      if (id == QMetaType::QDate) return Stored(DayNumber(v.toDate()));
      if (id == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        return Stored(DayNumber(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0);
      }
      if (id == QMetaType::QString) {
        auto d = ReadDate(v);
        if (!d) ConversionError();
        return Stored(DayNumber(*d));
      }
      auto n = ReadNumber(v);  // a day number
      if (!n) ConversionError();
      return Stored(n->ToDouble());
    }
    case dbText:
    case dbMemo: {
      // A text is stored as it is (the same value, no copy made).
      const bool isText = id == QMetaType::QString;
      const QString t = isText ? *static_cast<const QString*>(v.constData()) : CStrX(v);
      if (type == dbText && size > 0 && t.size() > size)
        Fail(3163, QStringLiteral("The field is too small to accept the amount of data you attempted to add. "
                                  "Try inserting or pasting less data."));
      return isText ? v : Stored(t);
    }
    default:
      if (id == QMetaType::QString) {
        auto n = ReadNumber(v);
        if (n) return Stored(n->ToDouble());
        return Stored(v.toString());
      }
      if (id == QMetaType::Bool) return Stored(qlonglong(v.toBool() ? -1 : 0));
      return v;
  }
}

// The branches ToStoredValue takes for a double and a text, the others left to it.
Stored NumberToStored(double d, int type, int size) {
  switch (type) {
    case dbInteger:
    case dbLong: {
      const std::optional<double> plain = PlainDouble(d);
      if (!plain) break;
      const double r = RoundHalfEven(*plain, 0);
      const double lo = type == dbInteger ? -32768.0 : -2147483648.0;
      const double hi = type == dbInteger ? 32767.0 : 2147483647.0;
      if (r < lo || r > hi) Overflow();
      return Stored(static_cast<qlonglong>(r));
    }
    case dbCurrency:
      if (auto raw = PlainDoubleTenThousandths(d)) return Stored(Currency::FromRaw(*raw).ToDouble());
      break;
    case dbBoolean:
    case dbDate:
    case dbText:
    case dbMemo:
      break;
    default:
      return Stored(d);
  }
  return ToStoredValue(QVariant(d), type, size);
}

Stored TextToStored(const QString& t, int type, int size) {
  if (type != dbText && type != dbMemo) return ToStoredValue(QVariant(t), type, size);
  if (type == dbText && size > 0 && t.size() > size)
    Fail(3163, QStringLiteral("The field is too small to accept the amount of data you attempted to add. "
                              "Try inserting or pasting less data."));
  return Stored(t);
}

Stored ConvertStored(const Stored& s, int fromType, int toType, int toSize) {
  return ToStored(FromStored(s, fromType), toType, toSize);
}

}  // namespace kbl::engine_impl
