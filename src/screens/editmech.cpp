#include "screens/editmech.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QValidator>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>

#include "calc/taxrules.h"
#include "screens/maincommands.h"
#include "screens/records.h"
#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"
#include "shell/qtdialogs.h"
#include "shell/values.h"

namespace kbl {

namespace {

const char* const kModules[] = {"Company", "Employee", "Vehicle"};

// The edit windows alive, by level. Every move asks which windows are open (the save prompts, the
// vehicle list, the Vehicle window's refresh); the one window of a level is found here without going
// through all the program's widgets.
std::vector<QPointer<EditMechanics>>& Alive(EditLevel level) {
  static std::vector<QPointer<EditMechanics>> alive[3];
  return alive[static_cast<int>(level)];
}

struct ToolDef {
  EditCommand command;
  const char* text;
  const char* tip;
};

// The toolbar of each window, buttons in order with their tool tips.
const std::vector<ToolDef>& Tools(EditLevel level) {
  static const std::vector<ToolDef> company = {
      {EditCommand::New, "New", "New (Ctrl + N)"},
      {EditCommand::Save, "Save", "Save (Ctrl + S)"},
      {EditCommand::Print, "Print", "Print company reports (Ctrl + P)"},
      {EditCommand::Employees, "Employees", "Employee edit window (Alt + E)"},
      {EditCommand::Vehicles, "Vehicles", "Vehicle edit window (Alt+V)"},
      {EditCommand::Delete, "Delete", "Delete company (Ctrl + D)"},
      {EditCommand::First, "First", "First company (Ctrl + F)"},
      {EditCommand::Previous, "Previous", "Previous company (Ctrl + <)"},
      {EditCommand::Next, "Next", "Next company (Ctrl + >)"},
      {EditCommand::Last, "Last", "Last company (Ctrl + L)"}};
  static const std::vector<ToolDef> employee = {
      {EditCommand::New, "New", "New employee (Ctrl+N)"},
      {EditCommand::Save, "Save", "Save (Ctrl+S)"},
      {EditCommand::Print, "Print", "Print reports (Ctrl+P)"},
      {EditCommand::Companies, "Companies", "Company edit window (Alt+C)"},
      {EditCommand::Vehicles, "Vehicles", "Vehicle edit window (Alt+V)"},
      {EditCommand::Delete, "Delete", "Delete this employee (Ctrl+D)"},
      {EditCommand::First, "First", "First employee (Ctrl+F)"},
      {EditCommand::Previous, "Previous", "Previous employee (Ctrl+<)"},
      {EditCommand::Next, "Next", "Next employee (Ctrl+>)"},
      {EditCommand::Last, "Last", "Last employee (Ctrl+L)"}};
  static const std::vector<ToolDef> vehicle = {
      {EditCommand::New, "New", "New (Ctrl+N)"},
      {EditCommand::Save, "Save", "Save (Ctrl+S)"},
      {EditCommand::Print, "Print", "Print report (Ctrl+P)"},
      {EditCommand::Companies, "Companies", "Company edit window (Alt+C)"},
      {EditCommand::Employees, "Employees", "Employee edit window (Alt+E)"},
      {EditCommand::Delete, "Delete", "Delete this vehicle (Ctrl+D)"},
      {EditCommand::First, "First", "First vehicle (Ctrl+F)"},
      {EditCommand::Previous, "Previous", "Previous vehicle (Ctrl+<)"},
      {EditCommand::Next, "Next", "Next vehicle (Ctrl+>)"},
      {EditCommand::Last, "Last", "Last vehicle (Ctrl+L)"}};
  switch (level) {
    case EditLevel::Company: return company;
    case EditLevel::Employee: return employee;
    default: return vehicle;
  }
}

std::optional<QStyle::StandardPixmap> MoveIcon(EditCommand c) {
  switch (c) {
    case EditCommand::First: return QStyle::SP_MediaSkipBackward;
    case EditCommand::Previous: return QStyle::SP_MediaSeekBackward;
    case EditCommand::Next: return QStyle::SP_MediaSeekForward;
    case EditCommand::Last: return QStyle::SP_MediaSkipForward;
    default: return std::nullopt;
  }
}

// Default place of each window, in twips.
Placement DefaultPlace(EditLevel level) {
  switch (level) {
    case EditLevel::Company: return {0, 0, 7000, 4800};
    case EditLevel::Employee: return {0, 0, 7300, 6600};
    default: return {0, 0, 6500, 6900};
  }
}

const char* MoveName(EditCommand c) {
  switch (c) {
    case EditCommand::First: return "MoveFirst";
    case EditCommand::Previous: return "MovePrevious";
    case EditCommand::Next: return "MoveNext";
    default: return "MoveLast";
  }
}

// A focus change that the user made inside the window (not a switch of windows or a popup).
bool IsFieldLeave(Qt::FocusReason r) { return r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason; }

}  // namespace

EditWindowLinks& Links() {
  static EditWindowLinks links;
  return links;
}

EditMechanics::EditMechanics(QWidget* window, EditLevel level, EditOps o)
    : QObject(window), ops(std::move(o)), window_(window), level_(level) {
  setObjectName(QStringLiteral("EditMechanics"));
  window_->setObjectName(Module());
  Alive(level).push_back(this);
  // Open until closed, also while hidden; closing deletes the window.
  window_->setAttribute(Qt::WA_DeleteOnClose);
  toolbar_ = new QToolBar(window_);
  toolbar_->setObjectName(QStringLiteral("tbEdit"));
  // The moves show arrows, the other buttons their names (a button without a picture shows its text).
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar_->setFocusPolicy(Qt::NoFocus);
  toolbar_->setIconSize(QSize(16, 16));
  for (const ToolDef& t : Tools(level)) {
    QAction* a = toolbar_->addAction(QString::fromLatin1(t.text));
    a->setToolTip(QString::fromLatin1(t.tip));
    if (const auto icon = MoveIcon(t.command)) a->setIcon(window_->style()->standardIcon(*icon));
    const EditCommand c = t.command;
    connect(a, &QAction::triggered, this, [this, c] { Run(c); });
    actions_[c] = a;
  }
}

QString EditMechanics::Module() const { return QString::fromLatin1(kModules[static_cast<int>(level_)]); }

bool EditMechanics::IsChanged() const { return changed.compare(QStringLiteral("X"), Qt::CaseInsensitive) == 0; }

void EditMechanics::MarkChanged(QObject* by) {
  if (bLoading || bFormatting) return;
  changed = QStringLiteral("X");
  if (by) touched_.insert(by);
}

namespace {

const QString kCrLf = QStringLiteral("\r\n");

bool IsTextValue(const QVariant& v) { return v.typeId() == QMetaType::QString; }

// Two values of one field, the screen's and the record's: Null text is the empty text, a Null number 0,
// amounts equal to the fourth decimal.
bool SameValue(const QVariant& a, const QVariant& b) {
  if (a.isNull() && b.isNull()) return true;
  if (IsTextValue(a) || IsTextValue(b)) return CStrX(a) == CStrX(b);
  if (a.typeId() == QMetaType::QDate || b.typeId() == QMetaType::QDate) return a.toDate() == b.toDate();
  bool okA = false, okB = false;
  const double x = a.isNull() ? 0.0 : a.toDouble(&okA), y = b.isNull() ? 0.0 : b.toDouble(&okB);
  if ((okA || a.isNull()) && (okB || b.isNull())) return std::fabs(x - y) < 0.00005;
  return a == b;
}

QString ValueText(const BoundField& f, const QVariant& v) {
  QString t;
  if (f.text)
    t = f.text(v);
  else if (v.typeId() == QMetaType::Bool)
    t = v.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
  else
    t = CStrX(v);
  return IsEmptyString(t) ? QStringLiteral("(blank)") : t;
}

struct Conflict {
  const BoundField* f;
  QVariant stored, mine;
};

// The record's bound fields as stored now (read afresh, not from the set's current values).
QVariantMap ReadStored(const RecordsetPtr& rs, const std::vector<BoundField>& bound) {
  rs->Edit();
  QVariantMap m;
  for (const BoundField& f : bound) m.insert(f.field, rs->Value(f.field));
  rs->CancelUpdate();
  return m;
}

}  // namespace

void EditMechanics::Bind(BoundField f) { bound_.push_back(std::move(f)); }

void EditMechanics::RememberLoaded() {
  loaded_.clear();
  touched_.clear();
  RecordsetPtr rs = LevelRecords(level_);
  if (!rs || !rs->IsOpen() || rs->AbsolutePosition() < 0) return;
  for (const BoundField& f : bound_) loaded_.insert(f.field, rs->Value(f.field));
}

bool EditMechanics::Touched(const BoundField& f) const {
  for (QObject* c : f.controls)
    if (touched_.count(c)) return true;
  return false;
}

bool EditMechanics::WillWrite(const QString& field) const {
  for (const BoundField& f : bound_) {
    if (f.field.compare(field, Qt::CaseInsensitive) != 0) continue;
    auto was = loaded_.constFind(f.field);
    return was == loaded_.constEnd() || !SameValue(f.read(), *was);
  }
  return false;
}

int EditMechanics::CheckAgainstStored(const QVariantMap& stored, std::vector<const BoundField*>* writes) {
  std::vector<Conflict> conflicts;
  for (const BoundField& f : bound_) {
    const QVariant mine = f.read(), now = stored.value(f.field);
    auto was = loaded_.constFind(f.field);
    // The screen still holds what was loaded: nothing of this user's to write.
    if (was != loaded_.constEnd() && SameValue(mine, *was)) continue;
    // Nobody else touched it since the load (or made the same change): the screen's value goes in.
    if (was == loaded_.constEnd() || SameValue(now, *was) || SameValue(now, mine)) {
      if (writes) writes->push_back(&f);
      continue;
    }
    if (Touched(f)) {
      conflicts.push_back({&f, now, mine});
      continue;
    }
    // Only the window's own reformatting differs from the load, and another workstation changed the
    // field: theirs stands, and shows.
    loaded_.insert(f.field, now);
    if (f.show) {
      const bool keep = bLoading;
      bLoading = true;
      f.show(now);
      bLoading = keep;
    }
  }
  if (conflicts.empty()) return 1;
  const QString record = Module().toLower();
  for (const Conflict& c : conflicts) {
    const int answer = MsgBox(
        QStringLiteral("Another workstation changed the ") + c.f->caption + QStringLiteral(" of this ") + record +
            QStringLiteral(" since you opened it.") + kCrLf + kCrLf + QStringLiteral("Saved there:  ") +
            ValueText(*c.f, c.stored) + kCrLf + QStringLiteral("Yours:  ") + ValueText(*c.f, c.mine) + kCrLf + kCrLf +
            QStringLiteral("Click Yes to save yours, No to keep the one saved there, Cancel to save nothing."),
        vbYesNoCancel, vbExclamation, QStringLiteral("Record Changed at Another Workstation"));
    if (answer != vbYes && answer != vbNo) return 0;
    // Either way this user has now seen the stored value: it is what the window stands for.
    loaded_.insert(c.f->field, c.stored);
    if (answer == vbNo && c.f->show) {
      const bool keep = bLoading;
      bLoading = true;
      c.f->show(c.stored);
      bLoading = keep;
    }
  }
  return -1;
}

bool EditMechanics::ResolveConflicts() {
  RecordsetPtr rs = LevelRecords(level_);
  for (;;) {
    const int r = CheckAgainstStored(ReadStored(rs, bound_), nullptr);
    if (r >= 0) return r == 1;
  }
}

bool EditMechanics::WriteChanged() {
  RecordsetPtr rs = LevelRecords(level_);
  std::vector<const BoundField*> writes;
  for (int attempt = 0;; ++attempt) {
    writes.clear();
    const int r = CheckAgainstStored(ReadStored(rs, bound_), &writes);
    if (r == 0) return false;
    if (r < 0) continue;
    // No question between reading the record and writing it.
    rs->Edit();
    for (const BoundField* f : writes) rs->SetValue(f->field, f->read());
    try {
      rs->Update();
    } catch (const DbError& e) {
      // Another workstation saved in the moment between: look again.
      if (e.number == 3197 && attempt < 20) continue;
      throw;
    }
    break;
  }
  rs->SetBookmark(rs->LastModified());
  // The fields left alone show what is stored now, others' changes included.
  const bool keep = bLoading;
  bLoading = true;
  for (const BoundField& f : bound_) {
    if (std::find(writes.begin(), writes.end(), &f) != writes.end() || !f.show) continue;
    const QVariant now = rs->Value(f.field);
    auto was = loaded_.constFind(f.field);
    if (was != loaded_.constEnd() && !SameValue(now, *was)) f.show(now);
  }
  bLoading = keep;
  RememberLoaded();
  return true;
}

void EditMechanics::WatchText(QLineEdit* edit) {
  connect(edit, &QLineEdit::textChanged, this, [this, edit] { MarkChanged(edit); });
}

void EditMechanics::WatchCombo(QComboBox* combo) {
  // The box holds what was typed: a completion would turn a stray "N" into a valid code unseen.
  combo->setCompleter(nullptr);
  connect(combo, &QComboBox::editTextChanged, this, [this, combo] { MarkChanged(combo); });
  // Picking the code already shown changes no text but is still a change.
  connect(combo, &QComboBox::activated, this, [this, combo] { MarkChanged(combo); });
}

void EditMechanics::WatchButton(QAbstractButton* b) {
  connect(b, &QAbstractButton::toggled, this, [this, b] { MarkChanged(b); });
}

void EditMechanics::SetKeyFilter(QWidget* w, const QString& filter) { keyFilters_[w] = filter; }

void EditMechanics::SetUpperCase(QWidget* w) { upper_[w] = true; }

void EditMechanics::SetNumberMessage(QWidget* w, const QString& message) { numberMessages_[w] = message; }

bool EditMechanics::NumberOK(QObject* field) {
  auto* edit = qobject_cast<QLineEdit*>(field);
  if (!edit || !keyFilters_.count(field)) return true;
  const QString text = edit->text();
  if (IsEmptyString(text) || ReadNumber(text)) return true;
  auto m = numberMessages_.find(field);
  ErrorSound();
  MsgBox(m != numberMessages_.end() ? m->second : QStringLiteral("Enter a number, for example 30 000 or 30,000."),
         vbOKOnly, vbExclamation, QStringLiteral("Invalid Entry"));
  edit->setFocus(Qt::OtherFocusReason);
  return false;
}

bool EditMechanics::FieldsOK() {
  // In tab order, so that the first field at fault is the one shown.
  int guard = 0;
  for (QWidget* w = window_->nextInFocusChain(); w && w != window_ && ++guard < 10000; w = w->nextInFocusChain())
    if (w->window() == window_ && !NumberOK(w)) return false;
  return !ops.EditsOK || ops.EditsOK();
}

namespace {
// What a figure field takes, however the text arrives (typed, pasted by keyboard, menu or middle button,
// dropped): the characters of its key filter, and no more than its length. What the program's own
// formats add stays editable: the thousands commas, and the parentheses of a negative amount in a
// signed field. Only the user's edits are refused with the error sound: a text the program puts in
// (a stored amount with cents in a whole-dollar field, a negative or long amount shown whole) is shown
// as it is, silently.
class FigureValidator : public QValidator {
 public:
  FigureValidator(int most, const QString& filter, QObject* parent)
      : QValidator(parent), most_(most), signed_(filter == QLatin1String("N")), any_(filter.isEmpty()), keys_(filter) {}
  State validate(QString& input, int&) const override {
    was_ = now_;
    now_ = Judge(input);
    return now_;
  }
  // After a refusal: true when the text before it passed, which is when the edit is undone. An edit to a
  // text that already did not pass (one the program put in) stays, as the keys typed passed their filter.
  bool UndoesEdit() const { return was_ != Invalid; }

 private:
  State Judge(const QString& input) const {
    if (input.size() > most_) return Invalid;
    for (QChar c : input) {
      if (c.unicode() < 32) return Invalid;
      if (c == ',' || (signed_ && (c == '(' || c == ')'))) continue;
      if (!any_ && !keys_.Allows(c.unicode())) return Invalid;
    }
    return Acceptable;
  }

  int most_;
  bool signed_, any_;
  KeyFilter keys_;
  // The judgement of the text before the last one and of the last one (Qt judges each text it takes).
  mutable State was_ = Acceptable, now_ = Acceptable;
};
}  // namespace

QLineEdit* EditMechanics::AddField(int index, int maxLength, Qt::Alignment align, const char* filter, bool upper) {
  auto* edit = new QLineEdit(window_);
  edit->setObjectName(QStringLiteral("txt%1").arg(index));
  if (filter) {
    auto* validator = new FigureValidator(maxLength, QString::fromLatin1(filter), edit);
    edit->setValidator(validator);
    // A paste or drop refused sounds as a refused key does (as does a key past the field's length). A text
    // set by the program has no undo step; its refusal is no user's and changes nothing.
    connect(edit, &QLineEdit::inputRejected, this, [edit, validator] {
      if (edit->isUndoAvailable() && validator->UndoesEdit()) ErrorSound();
    });
  } else {
    edit->setMaxLength(maxLength);
  }
  edit->setAlignment(align | Qt::AlignVCenter);
  if (filter) SetKeyFilter(edit, QString::fromLatin1(filter));
  if (upper) SetUpperCase(edit);
  WatchText(edit);
  return edit;
}

QComboBox* EditMechanics::AddProvinceBox() {
  auto* box = new QComboBox(window_);
  box->setObjectName(QStringLiteral("comProv"));
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->lineEdit()->setMaxLength(2);
  // Room for two capitals beside the arrow, whatever the font.
  box->setMinimumContentsLength(3);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  SetUpperCase(box);
  WatchCombo(box);
  return box;
}

void EditMechanics::SetTypedLength(QLineEdit* edit, int most) {
  edit->setValidator(new FigureValidator(most, QString(), edit));
}

void EditMechanics::OnLeave(QWidget* w, std::function<bool()> rule) { leave_[w] = std::move(rule); }

QAction* EditMechanics::Action(EditCommand c) const {
  auto it = actions_.find(c);
  return it == actions_.end() ? nullptr : it->second;
}

void EditMechanics::Install() {
  window_->installEventFilter(this);
  for (QWidget* w : window_->findChildren<QWidget*>()) w->installEventFilter(this);
}

void EditMechanics::Run(EditCommand c) {
  auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  switch (c) {
    case EditCommand::New: call(ops.New); break;
    case EditCommand::Save: Save(); break;
    case EditCommand::Print:
      if (Links().printStart) Links().printStart(level_ == EditLevel::Company ? 1 : 2);
      break;
    case EditCommand::Companies: call(Links().companyEdit); break;
    case EditCommand::Employees: call(Links().employeeEdit); break;
    case EditCommand::Vehicles: call(Links().vehicleEdit); break;
    case EditCommand::Delete:
      call(level_ == EditLevel::Company    ? Links().companyDelete
           : level_ == EditLevel::Employee ? Links().employeeDelete
                                           : Links().vehicleDelete);
      break;
    case EditCommand::First:
    case EditCommand::Previous:
    case EditCommand::Next:
    case EditCommand::Last: Move(c); break;
    case EditCommand::Close: window_->close(); break;
  }
}

void EditMechanics::Save() {
  try {
    if (!FieldsOK()) return;
    if (ops.Update) ops.Update();
  } catch (...) {
    ReportError(Module() + QStringLiteral(".cmdSave_Click"));
  }
}

void EditMechanics::Move(EditCommand c) {
  const bool back = c == EditCommand::First || c == EditCommand::Previous;
  // First and Previous stop on the first record, Next and Last on the last.
  auto atBoundary = [&] {
    const long count = LevelCount(level_);
    if (count == 0) return true;
    const long pos = LevelPosition(level_);
    return back ? pos == 0 : pos + 1 == count;
  };
  try {
    if (atBoundary()) return;
    const bool company = level_ == EditLevel::Company;
    const bool employee = level_ != EditLevel::Vehicle;
    if (AskSavePrompts(true, employee, company) == vbCancel) return;
    // A save re-reads the vehicles and may move them; a silent delete may empty any level.
    if (level_ == EditLevel::Vehicle && atBoundary()) return;
    if (LevelCount(level_) == 0) return;
    RecordsetPtr rs = LevelRecords(level_);
    switch (c) {
      case EditCommand::First: rs->MoveFirst(); break;
      case EditCommand::Previous: rs->MovePrevious(); break;
      case EditCommand::Next: rs->MoveNext(); break;
      default: rs->MoveLast(); break;
    }
    if (company) {
      if (c == EditCommand::Previous && rs->BOF()) {
        rs->MoveFirst();
        Beep();
      } else if (c == EditCommand::Next && rs->EOF_()) {
        rs->MoveLast();
        Beep();
      }
    } else if (rs->BOF() || rs->EOF_()) {
      // Only a deletion behind the window's back gets here; stay on a record.
      back ? rs->MoveFirst() : rs->MoveLast();
    }
    if (ops.AfterMove) ops.AfterMove();
    if (ops.LoadFields) ops.LoadFields();
    if (ops.ConfigureForm) ops.ConfigureForm();
    if (ops.FormatData) ops.FormatData();
  } catch (...) {
    ReportError(Module() + '.' + QString::fromLatin1(MoveName(c)));
  }
}

void EditMechanics::Refresh(bool closeWhenEmpty) {
  if (!ops.LoadFields || !ops.LoadFields()) {
    // The record the fields stood for is gone: nothing is left to save, so no prompt asks about it.
    changed.clear();
    if (closeWhenEmpty)
      window_->close();
    else
      window_->hide();
    return;
  }
  if (ops.ConfigureForm) ops.ConfigureForm();
  if (ops.FormatData) ops.FormatData();
}

void EditMechanics::RestorePlace() {
  RestorePlacement(window_, Module(), DefaultPlace(level_));
  FixPosition(window_, 1000, 1000);
}

void EditMechanics::CloseSilently() {
  silentClose_ = true;
  window_->close();
}

bool EditMechanics::CommandForKey(const QKeyEvent* k, EditCommand* c) const {
  const Qt::KeyboardModifiers m = k->modifiers();
  if (m & Qt::ControlModifier) {
    switch (k->key()) {
      case Qt::Key_N: *c = EditCommand::New; return true;
      case Qt::Key_S: *c = EditCommand::Save; return true;
      case Qt::Key_P: *c = EditCommand::Print; return true;
      case Qt::Key_D: *c = EditCommand::Delete; return true;
      case Qt::Key_F: *c = EditCommand::First; return true;
      case Qt::Key_L: *c = EditCommand::Last; return true;
      // The comma and full-stop keys, also when Shift turns them into "<" and ">".
      case Qt::Key_Comma:
      case Qt::Key_Less: *c = EditCommand::Previous; return true;
      case Qt::Key_Period:
      case Qt::Key_Greater: *c = EditCommand::Next; return true;
      default: break;
    }
  }
  if (m & Qt::AltModifier) {
    switch (k->key()) {
      case Qt::Key_X: *c = EditCommand::Close; return true;
      case Qt::Key_C:
        if (level_ == EditLevel::Company) return false;
        *c = EditCommand::Companies;
        return true;
      case Qt::Key_E:
        if (level_ == EditLevel::Employee) return false;
        *c = EditCommand::Employees;
        return true;
      case Qt::Key_V:
        if (level_ == EditLevel::Vehicle) return false;
        *c = EditCommand::Vehicles;
        return true;
      default: break;
    }
  }
  if (k->key() == Qt::Key_Escape) {
    *c = EditCommand::Close;
    return true;
  }
  return false;
}

bool EditMechanics::HandleKey(QObject* obj, QKeyEvent* k) {
  EditCommand c;
  if (CommandForKey(k, &c)) {
    Run(c);
    return true;
  }
  const Qt::KeyboardModifiers m = k->modifiers() & ~Qt::KeypadModifier;
  if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(m & (Qt::ControlModifier | Qt::AltModifier))) {
    if (auto* button = qobject_cast<QPushButton*>(obj)) {
      button->click();
      return true;
    }
    // Enter moves on as Tab does.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QCoreApplication::sendEvent(obj, &tab);
    return true;
  }
  const QString text = k->text();
  if (text.isEmpty() || (m & (Qt::ControlModifier | Qt::AltModifier))) return false;
  const QChar ch = text.at(0);
  if (ch.unicode() < 32 && ch.unicode() != 8) return false;
  auto f = keyFilters_.find(obj);
  if (f != keyFilters_.end() && !IsValidKey(ch == QChar(0x7f) ? 8 : ch.unicode(), f->second)) return true;
  if (upper_.count(obj) && text != text.toUpper()) {
    QKeyEvent up(QEvent::KeyPress, k->key(), k->modifiers(), text.toUpper(), k->isAutoRepeat(), k->count());
    QCoreApplication::sendEvent(obj, &up);
    return true;
  }
  return false;
}

bool EditMechanics::HandleClose(QCloseEvent* e) {
  if (silentClose_) return false;
  try {
    if (AskSave(level_) == vbCancel) {
      e->ignore();
      return true;
    }
    SavePlacement(window_, Module());
  } catch (...) {
    ReportError(Module() + QStringLiteral(".Form_Unload"));
  }
  if (ops.AfterClose) ops.AfterClose();
  return false;
}

bool EditMechanics::eventFilter(QObject* obj, QEvent* e) {
  switch (e->type()) {
    case QEvent::ShortcutOverride: {
      // The window's keys come first, whatever control has the focus.
      EditCommand c;
      if (CommandForKey(static_cast<QKeyEvent*>(e), &c)) {
        e->accept();
        return true;
      }
      break;
    }
    case QEvent::KeyPress: {
      // An open drop-down list is a window of its own and takes its own keys: Esc closes the list, not the window.
      auto* w = qobject_cast<QWidget*>(obj);
      if (w && w->window() != window_) break;
      return HandleKey(obj, static_cast<QKeyEvent*>(e));
    }
    case QEvent::FocusIn: {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
      // A field given the focus while a message box was up gets it only when the window is active again:
      // that is an entry too, not a return to the field the user was in.
      const bool movedMeanwhile = reason == Qt::ActiveWindowFocusReason && obj != entered_;
      if (!IsFieldLeave(reason) && !movedMeanwhile) break;
      entered_ = obj;
      auto* edit = qobject_cast<QLineEdit*>(obj);
      if (edit && !qobject_cast<QComboBox*>(edit->parentWidget())) {
        SelectedText(edit);
        // The click that gave the focus then puts the cursor where it landed: select again after it.
        if (reason == Qt::MouseFocusReason)
          QMetaObject::invokeMethod(edit, [edit] { SelectedText(edit); }, Qt::QueuedConnection);
      }
      break;
    }
    case QEvent::FocusOut: {
      if (!IsFieldLeave(static_cast<QFocusEvent*>(e)->reason())) break;
      // Only a control that really had the focus is left (not one the focus passed over).
      if (obj != entered_) break;
      entered_ = nullptr;
      // A figure that is not a number is refused before the field's own rule.
      if (!NumberOK(obj)) {
        entered_ = obj;
        break;
      }
      auto it = leave_.find(obj);
      if (it == leave_.end() || !it->second) break;
      const bool ok = it->second();
      if (!ok) {
        auto* w = static_cast<QWidget*>(obj);
        w->setFocus(Qt::OtherFocusReason);
        entered_ = obj;
      }
      break;
    }
    case QEvent::Close:
      if (obj == window_) return HandleClose(static_cast<QCloseEvent*>(e));
      break;
    default: break;
  }
  return QObject::eventFilter(obj, e);
}

void SetComboText(QComboBox* combo, const QString& text) {
  const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  combo->setCurrentIndex(index);
  // The text already there, untouched, stays: setting it again would leave it so, laid out once more.
  if (const QLineEdit* e = combo->lineEdit(); e && e->text() == text && !e->isModified() && !e->isUndoAvailable() &&
                                              !e->isRedoAvailable() && !e->hasSelectedText() &&
                                              e->cursorPosition() == text.size())
    return;
  combo->setEditText(text);
}

EditMechanics* OpenEditWindow(EditLevel level) {
  const QString module = QString::fromLatin1(kModules[static_cast<int>(level)]);
  // Every mechanics is registered at its level, its window named after the level: the open window is
  // among them, found without walking every widget of the program (this runs on every move).
  auto& alive = Alive(level);
  alive.erase(std::remove(alive.begin(), alive.end(), nullptr), alive.end());
  for (const QPointer<EditMechanics>& m : alive)
    if (IsLoadedWindow(m->Window(), module)) return m;
  return nullptr;
}

void ShowEditWindow(EditLevel level, const std::function<EditMechanics*(QWidget* parent)>& make,
                    const std::function<void()>& load) {
  const QString module = QString::fromLatin1(kModules[static_cast<int>(level)]);
  if (OpenEditWindow(level)) {
    SetFocusTo(module);
    return;
  }
  EditMechanics* m = make(gMainScrn);
  try {
    m->RestorePlace();
    if (load) load();
  } catch (...) {
    ReportError(module + QStringLiteral(".Form_Load"));
  }
  m->Window()->show();
  m->Window()->activateWindow();
}

void LoadProvinceBox(EditMechanics* m, QComboBox* box) {
  m->bLoading = true;
  LoadComboProv(box);
  SetComboText(box, QString());
  m->bLoading = false;
  FitProvinceList(box);
}

void FitProvinceList(QComboBox* box) {
  // Every code in view at once, none cut by the scroll bar or the list's edge.
  box->setMaxVisibleItems(qMax(box->count(), 1));
  const QFontMetrics fm(box->view()->font());
  int widest = fm.horizontalAdvance(QStringLiteral("WW"));
  for (int i = 0; i < box->count(); ++i) widest = qMax(widest, fm.horizontalAdvance(box->itemText(i)));
  box->view()->setMinimumWidth(widest + 2 * fm.averageCharWidth() +
                               box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box) + 8);
  box->setMinimumWidth(qMax(box->minimumWidth(), box->minimumSizeHint().width()));
}

void EditCurrentRecord(EditMechanics* m) {
  if (LevelCount(m->Level()) == 0) {
    m->ops.New();
    return;
  }
  // Unsaved changes stay as they are.
  if (!m->IsChanged()) {
    m->ops.LoadFields();
    m->ops.ConfigureForm();
    m->ops.FormatData();
  }
  QWidget* w = m->Window();
  w->show();
  w->raise();
  w->activateWindow();
}

int AskSave(EditLevel level) {
  static const char* const kTexts[] = {"Do you want to save changes to Company record?",
                                       "Do you want to save changes to Employee record?",
                                       "Do you want to save changes to Vehicle record?"};
  static const char* const kNames[] = {"KblW.AskSaveCompany", "KblW.AskSaveEmployee", "KblW.AskSaveVehicle"};
  int result = -99;
  try {
    EditMechanics* m = OpenEditWindow(level);
    if (!m || !m->IsChanged()) return -99;
    result = MsgBox(QString::fromLatin1(kTexts[static_cast<int>(level)]), vbYesNoCancel, vbNoIcon, kAppTitle);
    if (result == vbYes) {
      if (!m->FieldsOK()) {
        result = vbCancel;
      } else if (m->ops.Update) {
        m->ops.Update();
        // A save that failed (and was reported) keeps the marker: stop, so the edits are not lost.
        if (m->IsChanged()) result = vbCancel;
      }
    } else if (result == vbNo) {
      // A record that never got a name is a new one nobody wanted: it goes without a question.
      if (LevelCount(level) > 0 && IsEmptyString(StoredName(level))) {
        const std::function<void()>& del = level == EditLevel::Company    ? Links().companyDelete
                                           : level == EditLevel::Employee ? Links().employeeDelete
                                                                          : Links().vehicleDelete;
        gSilentDelete = true;
        try {
          if (del) del();
        } catch (...) {
          gSilentDelete = false;
          throw;
        }
        gSilentDelete = false;
      }
    }
  } catch (...) {
    ReportError(QString::fromLatin1(kNames[static_cast<int>(level)]));
  }
  return result;
}

int AskSaveCompany() { return AskSave(EditLevel::Company); }
int AskSaveEmployee() { return AskSave(EditLevel::Employee); }
int AskSaveVehicle() { return AskSave(EditLevel::Vehicle); }

int AskSavePrompts(bool vehicle, bool employee, bool company) {
  if (vehicle && AskSaveVehicle() == vbCancel) return vbCancel;
  if (employee && AskSaveEmployee() == vbCancel) return vbCancel;
  if (company && AskSaveCompany() == vbCancel) return vbCancel;
  return -99;
}

void CloseEditWindowsSilently() {
  for (EditLevel l : {EditLevel::Vehicle, EditLevel::Employee, EditLevel::Company})
    if (EditMechanics* m = OpenEditWindow(l)) m->CloseSilently();
}

}  // namespace kbl
