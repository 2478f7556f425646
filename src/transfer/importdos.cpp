#include "transfer/importdos.h"

#include <QDate>
#include <QDir>
#include <QHash>
#include <QStringList>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "calc/taxrules.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/values.h"
#include "store/repair.h"
#include "store/schema.h"
#include "transfer/dbftable.h"

namespace kbl {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kCur = QString::number(kCurYear);
const QString kPlan = QString::number(kPlanYear);

// Stored records between commits: one transaction per batch keeps the import quick; a stop commits what
// was stored before it.
constexpr int kBatch = 5000;

// The user answered No to "Error in Import.  Continue?".
struct StopImport {};
// An error that ends ImportEmployee or ImportVehicle after it was reported.
struct EndProcedure {};

// VB's Val of a short text: the leading digits, 0 when there are none.
int LeadingNumber(QStringView s) {
  int n = 0, i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  for (; i < s.size() && s[i].isDigit() && n < 100000; ++i) n = n * 10 + s[i].digitValue();
  return n;
}

// A key field's value as a number; nullopt for Null or text that is not a number. A number field's
// double is its own value (the number reader gives it back unchanged, a negative zero as zero).
std::optional<double> KeyNumber(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  if (v.typeId() == QMetaType::Double) {
    const double d = *static_cast<const double*>(v.constData());
    if (!std::isfinite(d)) return std::nullopt;
    return d == 0 ? 0.0 : d;
  }
  if (auto d = ReadNumber(v)) return d->ToDouble();
  return std::nullopt;
}

// KeyNumber of a table's value; a number field's read without a QVariant (the same number). A field
// the table lacks throws 3265 as a look-up by name does.
std::optional<double> KeyNumberAt(const DbfTable& t, int rec, int field) {
  const char type = t.FieldType(field);
  if (type != 'N' && type != 'F') return KeyNumber(t.Value(rec, field));
  const std::optional<double> d = t.Number(rec, field);
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return *d == 0 ? 0.0 : *d;
}

// CIntX(v) == 0; a whole number is zero only when it is 0.
bool IsZero(const QVariant& v) { return v.typeId() == QMetaType::Int ? v.toInt() == 0 : CIntX(v) == 0; }

QString KeyText(const QVariant& v) { return CStrX(v).trimmed().toLower(); }

// KeyText of the texts of one key field, the last few kept: the same few years and letters come back
// record after record.
class KeyTexts {
 public:
  QString operator()(const QVariant& v) {
    if (v.typeId() != QMetaType::QString) return KeyText(v);
    return OfText(*static_cast<const QString*>(v.constData()));
  }
  // The same of a table's value, a text field's read without a QVariant.
  QString operator()(const DbfTable& t, int rec, int field) {
    switch (t.FieldType(field)) {
      case 'N': case 'F': case 'L': case 'D': case 0: return (*this)(t.Value(rec, field));
      default: return OfText(t.Text(rec, field));
    }
  }

 private:
  QString OfText(const QString& s) {
    for (const auto& [text, key] : last_)
      if (text == s) return key;
    QString key = KeyText(QVariant(s));
    last_[next_] = {s, key};
    next_ = (next_ + 1) % 2;
    return key;
  }

  std::pair<QString, QString> last_[2];
  int next_ = 0;
};

// A DOS table read into memory with the look-ups the import makes on it, each keeping the first record of
// a key (the selections' first-record rule) or all of them in file order.
struct Table {
  std::optional<DbfTable> t;
  bool Has() const { return t.has_value(); }
  int Count() const { return t ? t->RecordCount() : 0; }
  // The value of a field named in the code; a field the table lacks throws 3265 as a look-up by name does.
  QVariant Get(int rec, const char* field) const { return t->Value(rec, Column(field)); }
  // KeyNumber(Get(rec, field)).
  std::optional<double> Key(int rec, const char* field) const { return KeyNumberAt(*t, rec, Column(field)); }
  // The field's position, looked up once per name (-1 when the table has none).
  int Column(const char* field) const {
    // Asked in the same order record after record: the one after the last is tried first.
    if (++lastColumn < columns.size() && columns[lastColumn].first == field) return columns[lastColumn].second;
    for (lastColumn = 0; lastColumn < columns.size(); ++lastColumn)
      if (columns[lastColumn].first == field) return columns[lastColumn].second;
    for (lastColumn = 0; lastColumn < columns.size(); ++lastColumn)
      if (std::strcmp(columns[lastColumn].first, field) == 0) return columns[lastColumn].second;
    const int at = t->FieldIndex(QString::fromLatin1(field));
    columns.emplace_back(field, at);
    lastColumn = columns.size() - 1;
    return at;
  }
  mutable std::vector<std::pair<const char*, int>> columns;
  mutable size_t lastColumn = 0;
  // Every record's key as a tuple of number and text parts; throws 3061 when the table lacks a key field
  // (the selection cannot run).
  int Field(const char* name) const {
    const int i = t->FieldIndex(QString::fromLatin1(name));
    if (i < 0) throw DbError(3061, QStringLiteral("Too few parameters. Expected 1."));
    return i;
  }
};

using NumKey = double;

// A record set's fields by the names the import writes, each looked up once; a name the set lacks
// throws its 3265 at every use, as a look-up by name does.
class DestFields {
 public:
  explicit DestFields(Recordset& rs) : rs_(&rs) {}
  Field& operator[](const char* name) {
    // Records name their fields in the same order each time: the one after the last is tried first.
    // The same literal is usually the same pointer; the texts are compared only when it is not.
    if (++last_ < entries_.size() && entries_[last_]->name == name) return Found(*entries_[last_]);
    for (last_ = 0; last_ < entries_.size(); ++last_)
      if (entries_[last_]->name == name) return Found(*entries_[last_]);
    for (last_ = 0; last_ < entries_.size(); ++last_)
      if (std::strcmp(entries_[last_]->name, name) == 0) return Found(*entries_[last_]);
    try {
      entries_.push_back(std::make_unique<Entry>(Entry{name, rs_->Fields(QString::fromLatin1(name)), std::nullopt}));
    } catch (const DbError& e) {
      if (e.number != 3265) throw;
      entries_.push_back(std::make_unique<Entry>(Entry{name, Field(rs_, -1), e}));
      last_ = entries_.size() - 1;
      throw;
    }
    last_ = entries_.size() - 1;
    return entries_.back()->field;
  }

 private:
  struct Entry {
    const char* name;
    Field field;
    std::optional<DbError> missing;
  };
  static Field& Found(Entry& e) {
    if (e.missing) throw *e.missing;
    return e.field;
  }
  Recordset* rs_;
  std::vector<std::unique_ptr<Entry>> entries_;  // each in its own place: a field stays where it was found
  size_t last_ = 0;  // the entry found last
};

// The first record of each key (two numbers and two texts): the records of the same numbers chained
// in file order, the first whose texts match being the one a selection finds.
class FirstByKey {
 public:
  void Reserve(int records) {
    entries_.reserve(static_cast<size_t>(records));
    Rehash(static_cast<size_t>(records) * 2);
  }
  void Add(double a, double b, QString c, QString d, int record) {
    const int at = static_cast<int>(entries_.size());
    entries_.push_back({std::move(c), std::move(d), record, -1});
    if ((used_ + 1) * 2 > slots_.size()) Rehash(slots_.size() * 2);
    Slot& slot = slots_[Find(a, b)];
    if (slot.first < 0) {
      slot = {a, b, at, at};
      ++used_;
    } else {
      entries_[static_cast<size_t>(slot.last)].next = at;
      slot.last = at;
    }
  }
  std::optional<int> First(double a, double b, const QString& c, const QString& d) const {
    if (slots_.empty()) return std::nullopt;
    for (int i = slots_[Find(a, b)].first; i >= 0; i = entries_[static_cast<size_t>(i)].next) {
      const Entry& e = entries_[static_cast<size_t>(i)];
      if (e.c == c && e.d == d) return e.record;
    }
    return std::nullopt;
  }

 private:
  // The chains by their two numbers, in one open table (first < 0: a free slot).
  struct Slot {
    double a = 0, b = 0;
    int first = -1, last = -1;
  };
  static size_t Hash(double a, double b) {
    // Equal numbers hash alike (a zero of either sign as zero).
    auto bits = [](double x) { return x == 0 ? uint64_t{0} : std::bit_cast<uint64_t>(x); };
    uint64_t h = bits(a) * 0x9E3779B97F4A7C15ull ^ bits(b);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 32));
  }
  // The slot of the numbers, or the free slot where they would go.
  size_t Find(double a, double b) const {
    const size_t mask = slots_.size() - 1;
    size_t i = Hash(a, b) & mask;
    while (slots_[i].first >= 0 && !(slots_[i].a == a && slots_[i].b == b)) i = (i + 1) & mask;
    return i;
  }
  void Rehash(size_t wanted) {
    size_t size = 16;
    while (size < wanted) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    for (const Slot& s : old)
      if (s.first >= 0) slots_[Find(s.a, s.b)] = s;
  }
  struct Entry {
    QString c, d;
    int record;
    int next;
  };
  std::vector<Slot> slots_;
  size_t used_ = 0;
  std::vector<Entry> entries_;
};

class Importer {
 public:
  Importer(const ImportChoices& c, const ImportHooks& h) : c_(c), h_(h) {}

  void Run() {
    const char* const names[] = {"CO", "CM", "EMP", "PL", "CAR", "AN"};
    Table* const tables[] = {&co_, &cm_, &emp_, &pl_, &car_, &an_};
    for (int i = 0; i < 6; ++i) DosStep([&] { Link(*tables[i], QString::fromLatin1(names[i])); });
    DosStep([&] { Index(); });

    company_ = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM Company WHERE CompanyNumber=-1"));
    employee_ = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM Employee WHERE EmployeeNumber=-1"));
    vehicle_ = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM Vehicle WHERE VehicleNumber=-1"));
    companyFields_.emplace(*company_);
    employeeFields_.emplace(*employee_);
    vehicleFields_.emplace(*vehicle_);
    gDatabase->BeginTrans();
    try {
      const int n = co_.Count();
      for (int k = 0; k < n; ++k) {
        // A cancel confirmed in an employee's or vehicle's list ends the import here.
        if (StopHere()) break;
        if (h_.Progress) h_.Progress(k + 1, n);
        ImportCompany(k);
      }
    } catch (const StopImport&) {
      Abandon(company_);
      Commit(false);
      throw;
    }
    Commit(false);
  }

 private:
  const ImportChoices& c_;
  const ImportHooks& h_;
  Table co_, cm_, emp_, pl_, car_, an_;
  FirstByKey cmFirst_, plFirst_, anFirst_;
  QHash<NumKey, std::vector<int>> empOf_, carOf_;
  RecordsetPtr company_, employee_, vehicle_;
  std::optional<DestFields> companyFields_, employeeFields_, vehicleFields_;
  const QString curKey_ = kCur.toLower(), planKey_ = kPlan.toLower();
  const QString realKey_ = QStringLiteral("R").toLower(), planTypeKey_ = QStringLiteral("P").toLower();
  int stored_ = 0;
  bool stopping_ = false;  // the user confirmed the cancel: no more records, no more questions

  bool Marked() const { return h_.CancelMarked && h_.CancelMarked(); }

  void Commit(bool reopen) {
    if (!gDatabase->InTransaction()) return;
    gDatabase->CommitTrans();
    if (reopen) gDatabase->BeginTrans();
  }
  void Stored() {
    if (++stored_ % kBatch == 0) Commit(true);
  }
  // Whatever happens next may ask the user: what was stored stays stored.
  void BeforeAsking() { Commit(true); }

  static void Abandon(const RecordsetPtr& rs) {
    try {
      if (rs && rs->EditMode() != dbEditNone) rs->CancelUpdate();
    } catch (const DbError&) {
    }
  }

  void Link(Table& table, const QString& shortName) {
    table.t.reset();
    table.columns.clear();
    const QString file = DosTableFile(c_.directory, shortName);
    if (file.isEmpty())
      throw DbError(3044, QStringLiteral("Could not find file '") + QDir(c_.directory).filePath(
                              QStringLiteral("AT_") + shortName + QStringLiteral(".DBF")) + QStringLiteral("'."));
    table.t = DbfTable::Read(file);
  }

  // The selections of the import, built once instead of a scan per record.
  void Index() {
    auto num = [](const Table& t, int rec, int field) { return KeyNumberAt(*t.t, rec, field); };
    KeyTexts years, types;
    if (cm_.Has()) {
      const int no = cm_.Field("CM_NO"), year = cm_.Field("CM_YEAR");
      cmFirst_.Reserve(cm_.Count());
      for (int r = 0; r < cm_.Count(); ++r)
        if (auto n = num(cm_, r, no)) cmFirst_.Add(*n, 0, years(*cm_.t, r, year), QString(), r);
    }
    if (emp_.Has()) {
      const int co = emp_.Field("EMP_C_NO");
      for (int r = 0; r < emp_.Count(); ++r)
        if (auto n = num(emp_, r, co)) empOf_[*n].push_back(r);
    }
    if (pl_.Has()) {
      const int no = pl_.Field("PL_E_NO"), year = pl_.Field("PL_YEAR");
      plFirst_.Reserve(pl_.Count());
      for (int r = 0; r < pl_.Count(); ++r)
        if (auto n = num(pl_, r, no)) plFirst_.Add(*n, 0, years(*pl_.t, r, year), QString(), r);
    }
    if (car_.Has()) {
      const int e = car_.Field("CAR_E_NO");
      for (int r = 0; r < car_.Count(); ++r)
        if (auto n = num(car_, r, e)) carOf_[*n].push_back(r);
    }
    if (an_.Has()) {
      const int e = an_.Field("AN_E_NO"), v = an_.Field("AN_C_NO"), year = an_.Field("AN_YEAR"), type = an_.Field("AN_TYPE");
      anFirst_.Reserve(an_.Count());
      for (int r = 0; r < an_.Count(); ++r) {
        auto en = num(an_, r, e), vn = num(an_, r, v);
        if (en && vn)
          anFirst_.Add(*en, *vn, years(*an_.t, r, year), types(*an_.t, r, type), r);
      }
    }
  }

  // The first record of a key; c and d in lower case.
  static std::optional<int> First(const FirstByKey& index, double a, double b, const QString& c, const QString& d) {
    return index.First(a, b, c, d);
  }

  // A step of ImportDOS: 3265 goes on; other errors ask whether to go on (No stops the import).
  template <class Fn>
  void DosStep(Fn&& fn) {
    try {
      fn();
    } catch (const DbError& e) {
      if (e.number == 3265) return;
      BeforeAsking();
      const QString text = QStringLiteral("The following error has occured: ") + kCrLf + kCrLf + e.description +
                           QStringLiteral(" (") + QString::number(e.number) + QStringLiteral(")") + kCrLf + kCrLf +
                           QStringLiteral("You may ignore the error and continue the import by clicking 'YES', or ") +
                           QStringLiteral("stop the import by clicking 'NO'.");
      if (!Confirm(text, QStringLiteral("Error in Import.  Continue?"))) {
        if (h_.SetCancelMark) h_.SetCancelMark(true);
        throw StopImport{};
      }
    }
  }

  // A step of ImportEmployee or ImportVehicle: a value that is missing, too long or too large for its
  // field is left out; any other error is reported and ends the procedure.
  template <class Fn>
  void ListStep(const QString& procedure, Fn&& fn) {
    try {
      fn();
    } catch (const DbError& e) {
      if (e.number == 94 || e.number == 3163 || e.number == 3265 || e.number == 3349) return;
      BeforeAsking();
      ErrSet(e.number, e.description);
      ShowError(procedure);
      throw EndProcedure{};
    }
  }

  // The cancel mark between records: Yes ends the list and, once back at the companies, the import (the
  // mark stays); No clears it.
  bool StopHere() {
    if (stopping_) return true;
    if (!Marked()) return false;
    BeforeAsking();
    if (ConfirmNo(QStringLiteral("Cancel the import?"), QStringLiteral("Import"))) return stopping_ = true;
    if (h_.SetCancelMark) h_.SetCancelMark(false);
    return false;
  }

  // dest.field = source value of rec, as one step.
  template <typename Step>
  void Copy(Step step, DestFields& rs, const char* field, const Table& t, int rec, const char* source) {
    step([&] {
      Field& dest = rs[field];
      const int col = t.Column(source);
      // Numbers and texts go in as they are read, without a QVariant between (the same values).
      switch (col < 0 ? 0 : t.t->FieldType(col)) {
        case 'N':
        case 'F':
          if (const std::optional<double> n = t.t->Number(rec, col)) dest.SetNumber(*n);
          else dest.SetValue(QVariant());
          return;
        case 'L':
        case 'D':
        case 0:
          dest.SetValue(t.t->Value(rec, col));  // a field the table lacks: 3265
          return;
        default:
          dest.SetText(t.t->Text(rec, col));
      }
    });
  }

  // The number the new record was given: as the engine knows it from the insert, else read back.
  static long NewNumber(Recordset& rs, DestFields& fields, const char* key) {
    const QVariant given = rs.AddedAutoNumber(QString::fromLatin1(key));
    if (given.typeId() == QMetaType::Int) return given.toInt();  // what CLngX gives of it
    rs.SetBookmark(rs.LastModified());
    return CLngX(fields[key].Value());
  }

  static const std::vector<int>& ListOf(const QHash<NumKey, std::vector<int>>& lists, double key) {
    static const std::vector<int> none;
    auto it = lists.constFind(key);
    return it == lists.constEnd() ? none : it.value();
  }

  void ImportCompany(int r) {
    Recordset& rs = *company_;
    DestFields& f = *companyFields_;
    auto step = [this](auto&& fn) { DosStep(fn); };
    std::optional<double> coNo;
    long number = 0;
    DosStep([&] { coNo = co_.Key(r, "CO_NO"); });
    DosStep([&] { rs.AddNew(); });
    Copy(step, f, "FileNumber", co_, r, "CO_FILE");
    Copy(step, f, "Name1", co_, r, "CO_NAME");
    Copy(step, f, "Name2", co_, r, "CO_CONT");
    Copy(step, f, "Address1", co_, r, "CO_ADR1");
    Copy(step, f, "Address2", co_, r, "CO_ADR2");
    Copy(step, f, "City", co_, r, "CO_VIL");
    DosStep([&] {
      const QVariant prov = ConvertProv(co_.Get(r, "CO_PROV"));
      if (!prov.isNull()) f["Prov"].SetValue(prov);
    });
    Copy(step, f, "Postal", co_, r, "CO_CP");
    DosStep([&] { f["Dealership"].SetValue(CStrX(co_.Get(r, "CO_CONC")) != QLatin1String("N")); });
    Copy(step, f, "PayPeriods", co_, r, "CO_PAIE");
    for (const auto& cost : {std::pair{&curKey_, "AveCostCurr"}, std::pair{&planKey_, "AveCostPlan"}}) {
      DosStep([&] {
        if (!cm_.Has() || !coNo) return;
        if (auto m = First(cmFirst_, *coNo, 0, *cost.first, QString())) f[cost.second].SetValue(cm_.Get(*m, "CM_COST"));
      });
    }
    bool stored = false;
    DosStep([&] {
      if (rs.EditMode() == dbEditNone) return;
      FixNullFlds(rs);
      rs.Update();
      stored = true;
      Stored();
      number = NewNumber(rs, f, "CompanyNumber");
    });
    if (!stored) {
      Abandon(company_);
      return;
    }
    if (!coNo || !emp_.Has()) return;
    ImportEmployee(number, ListOf(empOf_, *coNo));
  }

  void ImportEmployee(long company, const std::vector<int>& records) {
    const QString proc = QStringLiteral("Import.ImportEmployee");
    auto step = [&](auto&& fn) { ListStep(proc, fn); };
    Recordset& rs = *employee_;
    DestFields& f = *employeeFields_;
    try {
      for (int r : records) {
        if (StopHere()) return;
        long number = 0;
        std::optional<double> empNo;
        step([&] { rs.AddNew(); });
        step([&] { empNo = emp_.Key(r, "EMP_NO"); });
        step([&] { f["CompanyNumber"].SetValue(static_cast<int>(company)); });
        Copy(step, f, "Name", emp_, r, "EMP_NAME");
        Copy(step, f, "FileNumber", emp_, r, "EMP_FILE");
        step([&] {
          const QVariant prov = ConvertProv(emp_.Get(r, "EMP_PROV"));
          if (!prov.isNull()) f["Prov"].SetValue(prov);
        });
        step([&] { f["Salesperson"].SetValue(CStrX(emp_.Get(r, "EMP_VEND")) != QLatin1String("N")); });
        Copy(step, f, "PayPeriods", emp_, r, "EMP_PAIE");
        step([&] { f["UseOptionalCalc"].SetValue(true); });
        struct Year {
          bool wanted;
          const QString& year;
          const char *toDate, *incl, *inclQ;
        } years[] = {{c_.thisYear, curKey_, "PayPeriodsToDateCur", "TBIncludedCur", "TBIncludedQCur"},
                     {c_.nextYear, planKey_, "PayPeriodsToDatePlan", "TBIncludedPlan", "TBIncludedQPlan"}};
        for (const Year& y : years) {
          if (!y.wanted || !pl_.Has() || !empNo) continue;
          std::optional<int> p;
          step([&] { p = First(plFirst_, *empNo, 0, y.year, QString()); });
          if (!p) continue;
          Copy(step, f, y.toDate, pl_, *p, "PL_DATE");
          Copy(step, f, y.incl, pl_, *p, "PL_INCL");
          Copy(step, f, y.inclQ, pl_, *p, "PL_INCLP");
        }
        step([&] {
          FixNullFlds(rs);
          rs.Update();
          Stored();
          number = NewNumber(rs, f, "EmployeeNumber");
        });
        if (empNo && car_.Has()) ImportVehicle(company, number, *empNo, ListOf(carOf_, *empNo));
      }
    } catch (const EndProcedure&) {
      Abandon(employee_);
      Abandon(vehicle_);
    }
    gDatabase->Idle(1);
  }

  void ImportVehicle(long company, long employee, double empNo, const std::vector<int>& records) {
    const QString proc = QStringLiteral("Import.ImportVehicle");
    auto step = [&](auto&& fn) { ListStep(proc, fn); };
    Recordset& rs = *vehicle_;
    DestFields& f = *vehicleFields_;
    struct Year {
      bool wanted;
      const QString &year, &type;
      const char* fields[6];
    } const years[] = {{c_.thisYear, curKey_, c_.realData ? realKey_ : planTypeKey_,
                        {"DaysAvailableCur", "TotalKmCur", "PersonalKmCur", "SBCReimbCur", "OpCostReimbCur", "ActualCostCur"}},
                       {c_.nextYear, planKey_, planTypeKey_,
                        {"DaysAvailablePlan", "TotalKmPlan", "PersonalKmPlan", "SBCReimbPlan", "OpCostReimbPlan", "ActualCostPlan"}}};
    try {
      for (int r : records) {
        if (StopHere()) return;
        step([&] { rs.AddNew(); });
        step([&] { f["CompanyNumber"].SetValue(static_cast<int>(company)); });
        step([&] { f["EmployeeNumber"].SetValue(static_cast<int>(employee)); });
        Copy(step, f, "Description", car_, r, "CAR_DESC");
        Copy(step, f, "SerialNumber", car_, r, "CAR_SN");
        step([&] { f["DateAvailable"].SetValue(YMD2Date(car_.Get(r, "CAR_DT_A"))); });
        step([&] { f["DateReturned"].SetValue(YMD2Date(car_.Get(r, "CAR_DT_R"))); });
        bool leased = false;
        step([&] {
          leased = CStrX(car_.Get(r, "CAR_STA")) == QLatin1String("L");
          f["Leased"].SetValue(leased);
        });
        Copy(step, f, "Cost", car_, r, "CAR_COST");
        step([&] { f["CostType"].SetValue(leased ? car_.Get(r, "CAR_TLOC") : QVariant(QStringLiteral("C"))); });
        Copy(step, f, "PST", car_, r, "CAR_TVP");
        Copy(step, f, "GST", car_, r, "CAR_GST");
        std::optional<double> carNo;
        step([&] { carNo = car_.Key(r, "CAR_NO"); });
        static const char* const kSource[6] = {"AN_D_AV", "AN_KMT", "AN_KMP", "AN_R_D", "AN_R_F", "AN_R_FR"};
        for (const Year& y : years) {
          if (!y.wanted || !an_.Has() || !carNo) continue;
          std::optional<int> a;
          step([&] { a = First(anFirst_, empNo, *carNo, y.year, y.type); });
          if (!a) continue;
          for (int i = 0; i < 6; ++i) Copy(step, f, y.fields[i], an_, *a, kSource[i]);
        }
        step([&] {
          // The dates are read when a day count needs them.
          std::optional<std::pair<QVariant, QVariant>> read;
          auto dates = [&]() -> const std::pair<QVariant, QVariant>& {
            if (!read) {
              QVariant from = f["DateAvailable"].Value();
              read.emplace(std::move(from), f["DateReturned"].Value());
            }
            return *read;
          };
          if (IsZero(f["DaysAvailableCur"].Value())) {
            const auto& [from, to] = dates();
            f["DaysAvailableCur"].SetValue(DaysAvailCur(from, to));
          }
          if (IsZero(f["DaysAvailablePlan"].Value())) {
            const auto& [from, to] = dates();
            f["DaysAvailablePlan"].SetValue(DaysAvailNext(from, to));
          }
        });
        step([&] {
          FixNullFlds(rs);
          rs.Update();
          Stored();
        });
      }
    } catch (const EndProcedure&) {
      Abandon(vehicle_);
    }
    gDatabase->Idle(1);
  }
};

}  // namespace

QVariant ConvertProv(const QVariant& letter) {
  static const char* const kCodes[] = {"BC", "AB", "SK", "MB", "NT", "ON", "QC", "NB", "PE", "NS", "NF", "YT"};
  const QString s = CStrX(letter);
  if (s.size() != 1 || s[0] < QLatin1Char('A') || s[0] > QLatin1Char('L')) return QVariant();
  return QString::fromLatin1(kCodes[s[0].unicode() - 'A']);
}

QVariant YMD2Date(const QVariant& text) {
  const QString s = CStrX(text).trimmed();
  if (s.isEmpty()) return DateValue(kNoDate);
  const QStringView v(s);
  const int yy = LeadingNumber(v.mid(0, 2)), mm = LeadingNumber(v.mid(2, 2)), dd = LeadingNumber(v.mid(4, 2));
  // Month 13 is January of the next year, month 0 December of the last; day 0 the month's eve.
  int year = yy < 50 ? 2000 + yy : 1900 + yy;
  int month0 = mm - 1;
  year += month0 >= 0 ? month0 / 12 : -((11 - month0) / 12);
  month0 = ((month0 % 12) + 12) % 12;
  return DateValue(QDate(year, month0 + 1, 1).addDays(dd - 1));
}

QString DosTableFile(const QString& directory, const QString& shortName) {
  const QString wanted = QStringLiteral("AT_") + shortName + QStringLiteral(".DBF");
  const QStringList files = QDir(directory).entryList(QDir::Files | QDir::Hidden);
  for (const QString& f : files)
    if (f.compare(wanted, Qt::CaseInsensitive) == 0) return QDir(directory).filePath(f);
  return QString();
}

bool ImportTables(const ImportChoices& choices, const ImportHooks& hooks) {
  Importer importer(choices, hooks);
  try {
    importer.Run();
  } catch (const StopImport&) {
    return false;
  }
  return true;
}

}  // namespace kbl
