// Our own dBASE III reader: the file is checked against its header before any record is read, texts keep
// their leading blanks (only trailing ones are trimmed), and tables can be read from memory.
#include "transfer/dbftable.h"

#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <mutex>

#include "shell/errors.h"

namespace kbl {

namespace {

constexpr int kHeaderSize = 32;
constexpr int kDescriptorSize = 32;

unsigned U8(const QByteArray& b, int at) { return static_cast<unsigned char>(b[at]); }
unsigned U16(const QByteArray& b, int at) { return U8(b, at) | (U8(b, at + 1) << 8); }
uint32_t U32(const QByteArray& b, int at) { return U16(b, at) | (static_cast<uint32_t>(U16(b, at + 2)) << 16); }

// The blanks a trimmed field loses (ASCII white space, whatever the locale).
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

[[noreturn]] void NotATable(const QString& name, const QString& why) {
  throw DbError(3274, name + QStringLiteral(" is not a dBASE III table Korbela can read: ") + why + '.');
}

// The digits of a number field: digits, one point, a sign; nothing else (no locale, no hex, no exponent of
// a stray "e"). Blanks around it are dropped; nothing left, or anything else, is Null.
std::optional<double> NumberIn(const char* p, int n) {
  // Numbers are written to the right of their field: its blanks are passed eight at a time first.
  static constexpr uint64_t kEightBlanks = 0x2020202020202020ull;
  for (uint64_t w; n >= 8 && (std::memcpy(&w, p, 8), w == kEightBlanks);) p += 8, n -= 8;
  while (n > 0 && Blank(*p)) ++p, --n;
  while (n > 0 && Blank(p[n - 1])) --n;
  if (n == 0) return std::nullopt;
  // The usual field: a sign, at most 15 digits and a point. Both the digits and the power of ten are
  // exact doubles, so their quotient is the correctly rounded value, as a full conversion gives it.
  {
    int i = 0;
    const bool negative = p[0] == '-';
    if (p[0] == '-' || p[0] == '+') ++i;
    uint64_t digits = 0;
    int count = 0, decimals = 0;
    bool point = false, plain = i < n;
    for (; i < n && plain; ++i) {
      const char c = p[i];
      if (c >= '0' && c <= '9') {
        if (++count <= 15) digits = digits * 10 + static_cast<uint64_t>(c - '0');
        if (point) ++decimals;
      } else if (c == '.') {
        plain = !point;
        point = true;
      } else {
        plain = false;  // a second sign, or no number at all
      }
    }
    if (plain && count > 0 && count <= 15) {
      // Zeros ending the decimals change nothing: "25000.00" is 25000 without a division.
      while (decimals > 0 && digits % 10 == 0) digits /= 10, --decimals;
      static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
      const double v = decimals ? static_cast<double>(digits) / kTens[decimals] : static_cast<double>(digits);
      return negative ? -v : v;
    }
  }
  // Digits, one point, a sign: nothing else (no locale, no hex, no exponent of a stray "e", no "inf").
  for (int i = 0; i < n; ++i) {
    const char c = p[i];
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return std::nullopt;
  }
  // Longer numbers, and texts that are no number ("1-2", "+-5", "."): the whole text must convert.
  const char* first = p;
  const char* last = p + n;
  if (*first == '+' && n > 1 && first[1] != '-' && first[1] != '+') ++first;
  double v = 0;
  const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
  if (ec != std::errc() || end != last) return std::nullopt;
  return v;
}

QVariant NumberOf(const char* p, int n) {
  const std::optional<double> v = NumberIn(p, n);
  return v ? QVariant(*v) : QVariant();
}

QVariant LogicalOf(const char* p, int n) {
  while (n > 0 && Blank(*p)) ++p, --n;
  if (n == 0) return QVariant();
  switch (p[0]) {
    case 'T': case 't': case 'Y': case 'y': return true;
    case 'F': case 'f': case 'N': case 'n': return false;
    default: return QVariant();
  }
}

}  // namespace

// A table's text decoder: a single-byte code page maps each byte to one character on its own, so the
// characters of all 256 bytes are worked out once per code page (through DecodeDosText itself) and a
// field is decoded by looking its bytes up.
class DosByteDecoder {
 public:
  explicit DosByteDecoder(const QString& codePage) {
    for (int b = 1; b < 256; ++b) {
      const QString c = DecodeDosText(QByteArray(1, static_cast<char>(b)), codePage);
      if (c.size() != 1) {
        usable_ = false;  // not one character a byte: every field through the full decoder
        return;
      }
      chars_[b] = c[0].unicode();
      if (b < 0x80 && chars_[b] != b) asciiSame_ = false;
    }
  }
  // The decoder of a code page, made on first use.
  static const DosByteDecoder& Of(const QString& codePage) {
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<const DosByteDecoder>> made;
    const std::lock_guard<std::mutex> lock(mutex);
    auto& d = made[codePage];
    if (!d) d = std::make_unique<const DosByteDecoder>(codePage);
    return *d;
  }
  QString Decode(const char* p, int n, const QString& codePage) const {
    if (n == 0) return QString();
    if (!usable_) return DecodeDosText(QByteArray(p, n), codePage);
    bool ascii = asciiSame_;
    for (int i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(p[i]) < 0x80;
    if (ascii) return QString::fromLatin1(p, n);
    QString s(n, Qt::Uninitialized);
    QChar* out = s.data();
    for (int i = 0; i < n; ++i) out[i] = QChar(chars_[static_cast<unsigned char>(p[i])]);
    return s;
  }

 private:
  char16_t chars_[256] = {};
  bool usable_ = true;
  bool asciiSame_ = true;
};

QString CodePageOfDriver(unsigned char driver) {
  switch (driver) {
    case 0x01: return QStringLiteral("CP437");
    case 0x6C: return QStringLiteral("CP863");
    case 0x03:
    case 0x57: return QStringLiteral("CP1252");
    default: return QStringLiteral("CP850");
  }
}

QString DecodeDosText(const QByteArray& bytes, const QString& codePage) {
  if (bytes.isEmpty()) return QString();
  iconv_t cd = iconv_open("UTF-8", codePage.toLatin1().constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(bytes);
  QByteArray in = bytes, out(bytes.size() * 4 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  while (il > 0) {
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
      if (errno != EILSEQ && errno != EINVAL) break;
      // A byte the code page leaves undefined becomes the replacement character.
      ++ip;
      --il;
      static const char kReplacement[] = "\xEF\xBF\xBD";
      if (ol < 3) break;
      std::memcpy(op, kReplacement, 3);
      op += 3;
      ol -= 3;
    }
  }
  iconv_close(cd);
  return QString::fromUtf8(out.constData(), static_cast<int>(op - out.constData()));
}

DbfTable DbfTable::Read(const QString& path) {
  QFile f(path);
  const QString name = QFileInfo(path).fileName();
  if (!f.open(QIODevice::ReadOnly)) throw DbError(3044, QStringLiteral("Could not read ") + path + '.');
  return FromBytes(f.readAll(), name);
}

DbfTable DbfTable::FromBytes(const QByteArray& b, const QString& name) {
  DbfTable t;
  t.name_ = name;
  if (b.size() < kHeaderSize + 1) NotATable(name, QStringLiteral("the file is too short for a header"));
  const unsigned version = U8(b, 0) & 0x07;
  if (version != 0x03) NotATable(name, QStringLiteral("the first byte does not mark dBASE III"));
  const uint32_t count = U32(b, 4);
  const int headerLength = static_cast<int>(U16(b, 8));
  const int recordLength = static_cast<int>(U16(b, 10));
  t.codePage_ = CodePageOfDriver(static_cast<unsigned char>(U8(b, 29)));
  if (headerLength < kHeaderSize + 1 || headerLength > b.size())
    NotATable(name, QStringLiteral("the header length is wrong"));

  // Field descriptors up to the 0x0D terminator, all inside the header.
  std::vector<int> offsets, sizes;
  int offset = 1;  // after the deletion flag
  int at = kHeaderSize;
  while (true) {
    if (at >= headerLength) NotATable(name, QStringLiteral("the field list has no end"));
    if (U8(b, at) == 0x0D) break;
    if (at + kDescriptorSize > headerLength) NotATable(name, QStringLiteral("a field description is cut off"));
    QByteArray fieldName = b.mid(at, 11);
    const int nul = fieldName.indexOf('\0');
    if (nul >= 0) fieldName.truncate(nul);
    const QString field = QString::fromLatin1(fieldName).trimmed();
    const int size = static_cast<int>(U8(b, at + 16));
    if (field.isEmpty() || size == 0) NotATable(name, QStringLiteral("a field has no name or no width"));
    t.index_.insert(field.toLower(), static_cast<int>(t.fields_.size()));
    t.fields_ << field;
    t.types_.push_back(static_cast<char>(std::toupper(U8(b, at + 11))));
    offsets.push_back(offset);
    sizes.push_back(size);
    offset += size;
    at += kDescriptorSize;
  }
  if (t.fields_.isEmpty()) NotATable(name, QStringLiteral("it has no fields"));
  if (recordLength < offset) NotATable(name, QStringLiteral("the record length is shorter than its fields"));
  const qint64 room = (static_cast<qint64>(b.size()) - headerLength) / recordLength;
  if (room < count)
    NotATable(name, QStringLiteral("its header counts %1 records but the file holds %2").arg(count).arg(room));

  // The records are kept as read and their values made when asked for.
  t.decoder_ = &DosByteDecoder::Of(t.codePage_);
  t.bytes_ = b;
  t.offsets_ = std::move(offsets);
  t.sizes_ = std::move(sizes);
  t.recent_.assign(t.sizes_.size() * kRecent, Recent());
  t.nextRecent_.assign(t.sizes_.size(), 0);
  t.records_.reserve(count);
  for (uint32_t r = 0; r < count; ++r) {
    const qint64 start = headerLength + static_cast<qint64>(r) * recordLength;
    if (b[start] != '*') t.records_.push_back(start);  // not deleted
  }
  return t;
}

const char* DbfTable::Raw(int record, int field) const {
  if (record < 0 || record >= static_cast<int>(records_.size())) throw std::out_of_range("DbfTable record");
  return bytes_.constData() + records_[static_cast<size_t>(record)] + offsets_[static_cast<size_t>(field)];
}

QString DbfTable::TextAt(const char* raw, int field) const {
  const int size = sizes_[static_cast<size_t>(field)];
  const char* nul = static_cast<const char*>(std::memchr(raw, '\0', static_cast<size_t>(size)));
  int end = nul ? static_cast<int>(nul - raw) : size;
  while (end > 0 && raw[end - 1] == ' ') --end;
  Recent* seen = &recent_[static_cast<size_t>(field) * kRecent];
  for (int k = 0; k < kRecent; ++k)
    if (seen[k].size == end && std::memcmp(bytes_.constData() + seen[k].at, raw, static_cast<size_t>(end)) == 0)
      return seen[k].text;
  Recent& next = seen[nextRecent_[static_cast<size_t>(field)]];
  nextRecent_[static_cast<size_t>(field)] = (nextRecent_[static_cast<size_t>(field)] + 1) % kRecent;
  next = {raw - bytes_.constData(), end, decoder_->Decode(raw, end, codePage_)};
  return next.text;
}

QVariant DbfTable::Cell(int record, int field) const {
  const char* raw = Raw(record, field);
  const int size = sizes_[static_cast<size_t>(field)];
  switch (types_[static_cast<size_t>(field)]) {
    case 'N':
    case 'F': return NumberOf(raw, size);
    case 'L': return LogicalOf(raw, size);
    case 'D': {
      const QByteArray d = QByteArray(raw, size).trimmed();
      return d.isEmpty() ? QVariant() : QVariant(QString::fromLatin1(d));
    }
    default: return TextAt(raw, field);
  }
}

std::optional<double> DbfTable::Number(int record, int field) const {
  return NumberIn(Raw(record, field), sizes_[static_cast<size_t>(field)]);
}

QString DbfTable::Text(int record, int field) const { return TextAt(Raw(record, field), field); }

int DbfTable::FieldIndex(const QString& name) const { return index_.value(name.toLower(), -1); }

char DbfTable::FieldType(int field) const {
  return field >= 0 && field < static_cast<int>(types_.size()) ? types_[field] : 0;
}

QVariant DbfTable::Value(int record, int field) const {
  if (field < 0 || field >= fields_.size())
    throw DbError(3265, QStringLiteral("Item not found in this collection."));
  return Cell(record, field);
}

QVariant DbfTable::Value(int record, const QString& field) const {
  const int i = FieldIndex(field);
  if (i < 0) throw DbError(3265, QStringLiteral("Item not found in this collection."));
  return Cell(record, i);
}

}  // namespace kbl
