#include "transfer/importdos.h"

#include <QDate>
#include <QDir>
#include <QHash>
#include <QStringList>
#include <cctype>
#include <map>
#include <optional>
#include <tuple>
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
int LeadingNumber(const QString& s) {
  int n = 0, i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  for (; i < s.size() && s[i].isDigit() && n < 100000; ++i) n = n * 10 + s[i].digitValue();
  return n;
}

// A key field's value as a number; nullopt for Null or text that is not a number.
std::optional<double> KeyNumber(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  if (auto d = ReadNumber(v)) return d->ToDouble();
  return std::nullopt;
}

QString KeyText(const QVariant& v) { return CStrX(v).trimmed().toLower(); }

// A DOS table read into memory with the look-ups the import makes on it, each keeping the first record of
// a key (the selections' first-record rule) or all of them in file order.
struct Table {
  std::optional<DbfTable> t;
  bool Has() const { return t.has_value(); }
  int Count() const { return t ? t->RecordCount() : 0; }
  QVariant Get(int rec, const char* field) const { return t->Value(rec, QString::fromLatin1(field)); }
  // Every record's key as a tuple of number and text parts; throws 3061 when the table lacks a key field
  // (the selection cannot run).
  int Field(const char* name) const {
    const int i = t->FieldIndex(QString::fromLatin1(name));
    if (i < 0) throw DbError(3061, QStringLiteral("Too few parameters. Expected 1."));
    return i;
  }
};

using NumKey = double;
using FirstByKey = std::map<std::tuple<double, double, QString, QString>, int>;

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
    const QString file = DosTableFile(c_.directory, shortName);
    if (file.isEmpty())
      throw DbError(3044, QStringLiteral("Could not find file '") + QDir(c_.directory).filePath(
                              QStringLiteral("AT_") + shortName + QStringLiteral(".DBF")) + QStringLiteral("'."));
    table.t = DbfTable::Read(file);
  }

  // The selections of the import, built once instead of a scan per record.
  void Index() {
    auto num = [](const Table& t, int rec, int field) { return KeyNumber(t.t->Value(rec, field)); };
    if (cm_.Has()) {
      const int no = cm_.Field("CM_NO"), year = cm_.Field("CM_YEAR");
      for (int r = 0; r < cm_.Count(); ++r)
        if (auto n = num(cm_, r, no)) cmFirst_.emplace(std::make_tuple(*n, 0.0, KeyText(cm_.t->Value(r, year)), QString()), r);
    }
    if (emp_.Has()) {
      const int co = emp_.Field("EMP_C_NO");
      for (int r = 0; r < emp_.Count(); ++r)
        if (auto n = num(emp_, r, co)) empOf_[*n].push_back(r);
    }
    if (pl_.Has()) {
      const int no = pl_.Field("PL_E_NO"), year = pl_.Field("PL_YEAR");
      for (int r = 0; r < pl_.Count(); ++r)
        if (auto n = num(pl_, r, no)) plFirst_.emplace(std::make_tuple(*n, 0.0, KeyText(pl_.t->Value(r, year)), QString()), r);
    }
    if (car_.Has()) {
      const int e = car_.Field("CAR_E_NO");
      for (int r = 0; r < car_.Count(); ++r)
        if (auto n = num(car_, r, e)) carOf_[*n].push_back(r);
    }
    if (an_.Has()) {
      const int e = an_.Field("AN_E_NO"), v = an_.Field("AN_C_NO"), year = an_.Field("AN_YEAR"), type = an_.Field("AN_TYPE");
      for (int r = 0; r < an_.Count(); ++r) {
        auto en = num(an_, r, e), vn = num(an_, r, v);
        if (en && vn)
          anFirst_.emplace(std::make_tuple(*en, *vn, KeyText(an_.t->Value(r, year)), KeyText(an_.t->Value(r, type))), r);
      }
    }
  }

  static std::optional<int> First(const FirstByKey& index, double a, double b, const QString& c, const QString& d) {
    auto it = index.find(std::make_tuple(a, b, c.toLower(), d.toLower()));
    if (it == index.end()) return std::nullopt;
    return it->second;
  }

  // A step of ImportDOS: 3265 goes on; other errors ask whether to go on (No stops the import).
  void DosStep(const std::function<void()>& fn) {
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
  void ListStep(const QString& procedure, const std::function<void()>& fn) {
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
  void Copy(Step step, Recordset& rs, const char* field, const Table& t, int rec, const char* source) {
    step([&] { rs.SetValue(QString::fromLatin1(field), t.Get(rec, source)); });
  }

  static long NewNumber(Recordset& rs, const char* key) {
    rs.SetBookmark(rs.LastModified());
    return CLngX(rs.Value(QString::fromLatin1(key)));
  }

  void ImportCompany(int r) {
    Recordset& rs = *company_;
    auto step = [this](const std::function<void()>& fn) { DosStep(fn); };
    std::optional<double> coNo;
    long number = 0;
    DosStep([&] { coNo = KeyNumber(co_.Get(r, "CO_NO")); });
    DosStep([&] { rs.AddNew(); });
    Copy(step, rs, "FileNumber", co_, r, "CO_FILE");
    Copy(step, rs, "Name1", co_, r, "CO_NAME");
    Copy(step, rs, "Name2", co_, r, "CO_CONT");
    Copy(step, rs, "Address1", co_, r, "CO_ADR1");
    Copy(step, rs, "Address2", co_, r, "CO_ADR2");
    Copy(step, rs, "City", co_, r, "CO_VIL");
    DosStep([&] {
      const QVariant prov = ConvertProv(co_.Get(r, "CO_PROV"));
      if (!prov.isNull()) rs.SetValue(QStringLiteral("Prov"), prov);
    });
    Copy(step, rs, "Postal", co_, r, "CO_CP");
    DosStep([&] { rs.SetValue(QStringLiteral("Dealership"), CStrX(co_.Get(r, "CO_CONC")) != QLatin1String("N")); });
    Copy(step, rs, "PayPeriods", co_, r, "CO_PAIE");
    for (const auto& cost : {std::pair{kCur, "AveCostCurr"}, std::pair{kPlan, "AveCostPlan"}}) {
      DosStep([&] {
        if (!cm_.Has() || !coNo) return;
        if (auto m = First(cmFirst_, *coNo, 0, cost.first, QString()))
          rs.SetValue(QString::fromLatin1(cost.second), cm_.Get(*m, "CM_COST"));
      });
    }
    bool stored = false;
    DosStep([&] {
      if (rs.EditMode() == dbEditNone) return;
      FixNullFlds(rs);
      rs.Update();
      stored = true;
      Stored();
      number = NewNumber(rs, "CompanyNumber");
    });
    if (!stored) {
      Abandon(company_);
      return;
    }
    if (!coNo || !emp_.Has()) return;
    ImportEmployee(number, empOf_.value(*coNo));
  }

  void ImportEmployee(long company, const std::vector<int>& records) {
    const QString proc = QStringLiteral("Import.ImportEmployee");
    auto step = [&](const std::function<void()>& fn) { ListStep(proc, fn); };
    Recordset& rs = *employee_;
    try {
      for (int r : records) {
        if (StopHere()) return;
        long number = 0;
        std::optional<double> empNo;
        step([&] { rs.AddNew(); });
        step([&] { empNo = KeyNumber(emp_.Get(r, "EMP_NO")); });
        step([&] { rs.SetValue(QStringLiteral("CompanyNumber"), static_cast<int>(company)); });
        Copy(step, rs, "Name", emp_, r, "EMP_NAME");
        Copy(step, rs, "FileNumber", emp_, r, "EMP_FILE");
        step([&] {
          const QVariant prov = ConvertProv(emp_.Get(r, "EMP_PROV"));
          if (!prov.isNull()) rs.SetValue(QStringLiteral("Prov"), prov);
        });
        step([&] { rs.SetValue(QStringLiteral("Salesperson"), CStrX(emp_.Get(r, "EMP_VEND")) != QLatin1String("N")); });
        Copy(step, rs, "PayPeriods", emp_, r, "EMP_PAIE");
        step([&] { rs.SetValue(QStringLiteral("UseOptionalCalc"), true); });
        struct Year {
          bool wanted;
          QString year;
          const char *toDate, *incl, *inclQ;
        } years[] = {{c_.thisYear, kCur, "PayPeriodsToDateCur", "TBIncludedCur", "TBIncludedQCur"},
                     {c_.nextYear, kPlan, "PayPeriodsToDatePlan", "TBIncludedPlan", "TBIncludedQPlan"}};
        for (const Year& y : years) {
          if (!y.wanted || !pl_.Has() || !empNo) continue;
          std::optional<int> p;
          step([&] { p = First(plFirst_, *empNo, 0, y.year, QString()); });
          if (!p) continue;
          Copy(step, rs, y.toDate, pl_, *p, "PL_DATE");
          Copy(step, rs, y.incl, pl_, *p, "PL_INCL");
          Copy(step, rs, y.inclQ, pl_, *p, "PL_INCLP");
        }
        step([&] {
          FixNullFlds(rs);
          rs.Update();
          Stored();
          number = NewNumber(rs, "EmployeeNumber");
        });
        if (empNo && car_.Has()) ImportVehicle(company, number, *empNo, carOf_.value(*empNo));
      }
    } catch (const EndProcedure&) {
      Abandon(employee_);
      Abandon(vehicle_);
    }
    gDatabase->Idle(1);
  }

  void ImportVehicle(long company, long employee, double empNo, const std::vector<int>& records) {
    const QString proc = QStringLiteral("Import.ImportVehicle");
    auto step = [&](const std::function<void()>& fn) { ListStep(proc, fn); };
    Recordset& rs = *vehicle_;
    try {
      for (int r : records) {
        if (StopHere()) return;
        step([&] { rs.AddNew(); });
        step([&] { rs.SetValue(QStringLiteral("CompanyNumber"), static_cast<int>(company)); });
        step([&] { rs.SetValue(QStringLiteral("EmployeeNumber"), static_cast<int>(employee)); });
        Copy(step, rs, "Description", car_, r, "CAR_DESC");
        Copy(step, rs, "SerialNumber", car_, r, "CAR_SN");
        step([&] { rs.SetValue(QStringLiteral("DateAvailable"), YMD2Date(car_.Get(r, "CAR_DT_A"))); });
        step([&] { rs.SetValue(QStringLiteral("DateReturned"), YMD2Date(car_.Get(r, "CAR_DT_R"))); });
        bool leased = false;
        step([&] {
          leased = CStrX(car_.Get(r, "CAR_STA")) == QLatin1String("L");
          rs.SetValue(QStringLiteral("Leased"), leased);
        });
        Copy(step, rs, "Cost", car_, r, "CAR_COST");
        step([&] { rs.SetValue(QStringLiteral("CostType"), leased ? car_.Get(r, "CAR_TLOC") : QVariant(QStringLiteral("C"))); });
        Copy(step, rs, "PST", car_, r, "CAR_TVP");
        Copy(step, rs, "GST", car_, r, "CAR_GST");
        std::optional<double> carNo;
        step([&] { carNo = KeyNumber(car_.Get(r, "CAR_NO")); });
        struct Year {
          bool wanted;
          QString year, type;
          const char* fields[6];
        } years[] = {{c_.thisYear, kCur, c_.realData ? QStringLiteral("R") : QStringLiteral("P"),
                      {"DaysAvailableCur", "TotalKmCur", "PersonalKmCur", "SBCReimbCur", "OpCostReimbCur", "ActualCostCur"}},
                     {c_.nextYear, kPlan, QStringLiteral("P"),
                      {"DaysAvailablePlan", "TotalKmPlan", "PersonalKmPlan", "SBCReimbPlan", "OpCostReimbPlan", "ActualCostPlan"}}};
        static const char* const kSource[6] = {"AN_D_AV", "AN_KMT", "AN_KMP", "AN_R_D", "AN_R_F", "AN_R_FR"};
        for (const Year& y : years) {
          if (!y.wanted || !an_.Has() || !carNo) continue;
          std::optional<int> a;
          step([&] { a = First(anFirst_, empNo, *carNo, y.year, y.type); });
          if (!a) continue;
          for (int i = 0; i < 6; ++i) Copy(step, rs, y.fields[i], an_, *a, kSource[i]);
        }
        step([&] {
          const QVariant from = rs.Value(QStringLiteral("DateAvailable")), to = rs.Value(QStringLiteral("DateReturned"));
          if (CIntX(rs.Value(QStringLiteral("DaysAvailableCur"))) == 0)
            rs.SetValue(QStringLiteral("DaysAvailableCur"), DaysAvailCur(from, to));
          if (CIntX(rs.Value(QStringLiteral("DaysAvailablePlan"))) == 0)
            rs.SetValue(QStringLiteral("DaysAvailablePlan"), DaysAvailNext(from, to));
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
  const int yy = LeadingNumber(s.mid(0, 2)), mm = LeadingNumber(s.mid(2, 2)), dd = LeadingNumber(s.mid(4, 2));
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
