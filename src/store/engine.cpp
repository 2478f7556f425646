#include "store/engine.h"

#include "shell/errors.h"

namespace kbl {

namespace {
[[noreturn]] void NotYet() { throw DbError(3000, QStringLiteral("Reserved error.")); }
}  // namespace

struct Database::Impl {};
struct Recordset::Impl {};

FieldDef TableDef::CreateField(const QString& name, int type, int size) const {
  FieldDef f;
  f.Name = name;
  f.Type = type;
  f.Size = size;
  return f;
}
const FieldDef& TableDef::Field(const QString& name) const {
  for (const auto& f : Fields)
    if (f.Name.compare(name, Qt::CaseInsensitive) == 0) return f;
  throw DbError(3265, QStringLiteral("Item not found in this collection."));
}

QString Field::Name() const { return rs_->FieldName(index_); }
int Field::Type() const { return rs_->FieldType(index_); }
int Field::Size() const { return rs_->FieldSize(index_); }
QVariant Field::Value() const { return rs_->FieldValue(index_); }
void Field::SetValue(const QVariant& v) { rs_->SetFieldValue(index_, v); }

DatabasePtr OpenDatabase(const QString&, bool, bool) { NotYet(); }
DatabasePtr CreateDatabase(const QString&, const QString&) { NotYet(); }
void CompactDatabase(const QString&, const QString&) { NotYet(); }
void RepairDatabase(const QString&) { NotYet(); }

Database::Database() = default;
Database::~Database() = default;
QString Database::Name() const { return {}; }
bool Database::IsOpen() const { return false; }
bool Database::IsExclusive() const { return false; }
long Database::Execute(const QString&, int) { NotYet(); }
long Database::RecordsAffected() const { return 0; }
RecordsetPtr Database::OpenRecordset(const QString&, int, int) { NotYet(); }
std::vector<TableDef> Database::TableDefs() const { return {}; }
int Database::TableDefCount() const { return 0; }
TableDef Database::TableDefItem(int) const { NotYet(); }
TableDef Database::TableDefItem(const QString&) const { NotYet(); }
bool Database::TableExists(const QString&) const { return false; }
TableDef Database::CreateTableDef(const QString& name) const {
  TableDef t;
  t.Name = name;
  return t;
}
void Database::AppendTableDef(const TableDef&) { NotYet(); }
void Database::DeleteTableDef(const QString&) { NotYet(); }
void Database::RenameTableDef(const QString&, const QString&) { NotYet(); }
void Database::BeginTrans() {}
void Database::CommitTrans() {}
void Database::Rollback() {}
bool Database::InTransaction() const { return false; }
void Database::Idle(int) {}
void Database::Close() {}

Recordset::Recordset() = default;
Recordset::~Recordset() = default;
int Recordset::Type() const { return dbOpenDynaset; }
bool Recordset::Updatable() const { return false; }
long Recordset::RecordCount() const { return 0; }
bool Recordset::EOF_() const { return true; }
bool Recordset::BOF() const { return true; }
void Recordset::MoveFirst() {}
void Recordset::MoveLast() {}
void Recordset::MoveNext() {}
void Recordset::MovePrevious() {}
void Recordset::Move(long) {}
long Recordset::AbsolutePosition() const { return -1; }
void Recordset::SetAbsolutePosition(long) {}
Bookmark Recordset::GetBookmark() const { NotYet(); }
void Recordset::SetBookmark(Bookmark) {}
Bookmark Recordset::LastModified() const { NotYet(); }
RecordsetPtr Recordset::Clone() { NotYet(); }
void Recordset::FindFirst(const QString&) {}
void Recordset::FindNext(const QString&) {}
void Recordset::FindLast(const QString&) {}
void Recordset::FindPrevious(const QString&) {}
bool Recordset::NoMatch() const { return true; }
void Recordset::AddNew() { NotYet(); }
void Recordset::Edit() { NotYet(); }
void Recordset::Update() { NotYet(); }
void Recordset::CancelUpdate() {}
int Recordset::EditMode() const { return dbEditNone; }
void Recordset::Delete() { NotYet(); }
void Recordset::Requery() {}
void Recordset::Close() {}
bool Recordset::IsOpen() const { return false; }
int Recordset::FieldCount() const { return 0; }
Field Recordset::Fields(int index) { return Field(this, index); }
Field Recordset::Fields(const QString&) { NotYet(); }
bool Recordset::HasField(const QString&) const { return false; }
QVariant Recordset::Value(const QString&) const { NotYet(); }
void Recordset::SetValue(const QString&, const QVariant&) { NotYet(); }
QString Recordset::FieldName(int) const { return {}; }
int Recordset::FieldType(int) const { return 0; }
int Recordset::FieldSize(int) const { return 0; }
QVariant Recordset::FieldValue(int) const { return {}; }
void Recordset::SetFieldValue(int, const QVariant&) { NotYet(); }

QString SqlQuote(const QString& text) {
  QString t = text;
  t.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + t + QLatin1Char('\'');
}

}  // namespace kbl
