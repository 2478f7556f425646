/*
 * Keeps the window for one company record. Its constructor gives EditMechanics callbacks into this
 * class, so the mechanics' moves, saves and new-record command always run LoadFields,
 * ConfigureForm, FormatData, EditsOK and UpdateCompany through the mechanics. All fields read and
 * write the shared current row of rsCompany. Before the company row is written, a save first
 * changes the employee and vehicle rows that depend on the company's stored Dealership and
 * AveCostCurr values. The other windows reach this one through the free functions at the end.
 */
#include "screens/company.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "calc/taxrules.h"
#include "screens/maincommands.h"
#include "screens/records.h"
#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include <QCloseEvent>  // before the main window header, which uses it
#include "shell/mainscrn.h"
#include "shell/placement.h"
#include "shell/qtdialogs.h"
#include "store/schema.h"

namespace kbl {

namespace {

// Put into the name field when it is blank, both on load and before a save, so a company never
// shows or saves an empty name.
const QString kUnnamed = QStringLiteral("(Unnamed company)");

// A number as a statement carries it: decimal point, no grouping, a blank before a value that is not negative.
QString Str(const Currency& c) { return (c.Raw() >= 0 ? QStringLiteral(" ") : QString()) + c.ToString(); }
// The number goes straight into an SQL statement, so it needs no quotes. For example, 7 gives " 7"
// and -3 gives "-3".
QString Str(long n) { return (n >= 0 ? QStringLiteral(" ") : QString()) + QString::number(n); }

bool IsTrue(const QVariant& v) { return CB2Chk(v) == 1; }

// Remembers a record set's current record and goes back to it.
class KeepPlace {
 public:
  // A bookmark is only taken when the set has a current record (position 0 or more). A null set,
  // or one with no current record, makes Restore do nothing.
  explicit KeepPlace(RecordsetPtr rs) : rs_(std::move(rs)) {
    if (rs_ && rs_->AbsolutePosition() >= 0) bookmark_ = rs_->GetBookmark(), has_ = true;
  }
  void Restore() {
    if (has_) rs_->SetBookmark(bookmark_);
  }

 private:
  RecordsetPtr rs_;
  Bookmark bookmark_ = 0;
  bool has_ = false;
};

}  // namespace

// Each callback calls back into this window, so the mechanics drive the load, check and save order
// without knowing the fields.
Company::Company(QWidget* parent) : QWidget(parent, Qt::Window) {
  EditOps ops;
  ops.LoadFields = [this] { return LoadFields(); };
  ops.ConfigureForm = [this] { ConfigureForm(); };
  ops.FormatData = [this] { FormatData(); };
  ops.EditsOK = [this] { return EditsOK(); };
  ops.Update = [this] { UpdateCompany(); };
  ops.New = [this] { NewCompany(); };
  // Closing undoes what an unsaved name showed in the main window's caption.
  ops.AfterClose = [] { ShowCurrentCompanyName(); };
  // The mechanics must exist before any field, because they create the edit boxes, the province
  // box and the toolbar.
  mech = new EditMechanics(this, EditLevel::Company, ops);
  setWindowTitle(QStringLiteral("Company Information"));
  // Captions in the small dialog font; the fields in their own font below.
  QFont captionFont(QStringLiteral("Arial"));
  captionFont.setPointSizeF(8.25);
  setFont(captionFont);

  QFont fieldFont(QStringLiteral("Arial"));
  fieldFont.setPointSizeF(9.75);

  struct FieldDef {
    int maxLength;
    Qt::Alignment align;
    const char* filter;  // IsValidKey filter; null for any key
    bool upper;
  };
  // One entry per txt index. The two average costs (8, 9) take the "N" filter, which
  // FigureValidator treats as signed, so parentheses are allowed. Pay periods (7) has its own
  // filter and a length of 2. The postal code (6) is typed in upper case.
  const FieldDef defs[12] = {
      {15, Qt::AlignLeft, nullptr, false},   {40, Qt::AlignLeft, nullptr, false},
      {40, Qt::AlignLeft, nullptr, false},   {30, Qt::AlignLeft, nullptr, false},
      {30, Qt::AlignLeft, nullptr, false},   {30, Qt::AlignLeft, nullptr, false},
      {10, Qt::AlignLeft, nullptr, true},    {2, Qt::AlignHCenter, "NZ+", false},
      {12, Qt::AlignRight, "N", false},      {12, Qt::AlignRight, "N", false},
      {2, Qt::AlignHCenter, nullptr, false}, {2, Qt::AlignHCenter, nullptr, false}};
  for (int i = 0; i < 12; ++i) {
    // A field with a filter gets a validator that enforces the length. A field without one gets a
    // plain maximum length. AddField makes every field mark the record as changed when its text
    // changes.
    txt[i] = mech->AddField(i, defs[i].maxLength, defs[i].align, defs[i].filter, defs[i].upper);
    txt[i]->setFont(fieldFont);
  }
  comProv = mech->AddProvinceBox();
  comProv->setFont(fieldFont);
  chkDealership = new QCheckBox(QStringLiteral("Auto dealership or leasing business"), this);
  chkDealership->setObjectName(QStringLiteral("chkDealership"));
  mech->WatchButton(chkDealership);
  connect(chkDealership, &QCheckBox::toggled, this, [this] { chkDealership_Click(); });
  for (int i = 0; i < 2; ++i) {
    lblAveCost[i] = new QLabel(this);
    lblAveCost[i]->setObjectName(QStringLiteral("lblAveCost%1").arg(i));
    lblPayPdsToDate[i] = new QLabel(this);
    lblPayPdsToDate[i]->setObjectName(QStringLiteral("lblPayPdsToDate%1").arg(i));
  }

  // Leaving rules.
  mech->OnLeave(txt[1], [this] {
    // The caption follows the typed name before any save. AfterClose puts the saved name back.
    ShowCurrentCompanyName(txt[1]->text());
    return true;
  });
  // The rule always returns true, so leaving these fields is never refused. They are only
  // reformatted.
  for (int i : {8, 9})
    mech->OnLeave(txt[i], [this, i] {
      FormatAveCost(txt[i]);
      return true;
    });
  // Returning false sends the focus back to the box, so the user cannot leave a province that is
  // not a valid code.
  mech->OnLeave(comProv, [this] { return IsProv(comProv->currentText()); });

  // Layout: the fields top to bottom, the province with the postal code to its right, the pay periods
  // with the dealership box to its right, then one row per year.
  auto* grid = new QGridLayout;
  auto label = [this](const char* text) { return new QLabel(QString::fromLatin1(text), this); };
  int row = 0;
  grid->addWidget(label("Company File Number"), row, 0);
  grid->addWidget(txt[0], row++, 1, 1, 2);
  grid->addWidget(label("Name"), row, 0);
  grid->addWidget(txt[1], row++, 1, 1, 3);
  grid->addWidget(txt[2], row++, 1, 1, 3);
  grid->addWidget(label("Address"), row, 0);
  grid->addWidget(txt[3], row++, 1, 1, 3);
  grid->addWidget(txt[4], row++, 1, 1, 3);
  grid->addWidget(label("City"), row, 0);
  grid->addWidget(txt[5], row++, 1, 1, 3);
  grid->addWidget(label("Province"), row, 0);
  grid->addWidget(comProv, row, 1);
  grid->addWidget(label("Postal Code"), row, 2, Qt::AlignRight);
  grid->addWidget(txt[6], row++, 3);
  grid->addWidget(label("Pay periods per year"), row, 0);
  grid->addWidget(txt[7], row, 1);
  grid->addWidget(chkDealership, row++, 2, 1, 2);
  for (int y = 0; y < 2; ++y) {
    grid->addWidget(lblPayPdsToDate[y], row, 0);
    grid->addWidget(txt[10 + y], row, 1);
    grid->addWidget(lblAveCost[y], row, 2, Qt::AlignRight);
    grid->addWidget(txt[8 + y], row++, 3);
  }
  grid->setVerticalSpacing(3);
  grid->setHorizontalSpacing(5);
  grid->setColumnStretch(3, 1);
  // Wide enough for three digits plus 14 pixels for the frame.
  const int narrow = txt[7]->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 14;
  for (int i : {7, 10, 11}) txt[i]->setFixedWidth(narrow);
  comProv->setFixedWidth(comProv->fontMetrics().horizontalAdvance(QStringLiteral("WW")) + 30);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(mech->Toolbar());
  auto* body = new QVBoxLayout;
  body->setContentsMargins(6, 2, 6, 4);
  body->addLayout(grid);
  body->addStretch(1);
  outer->addLayout(body, 1);

  // Tab order follows the fields as they stand, top to bottom and left to right; in the lower block the
  // pay periods to date of both years (every company has them) come before the dealership's average costs.
  QWidget* order[] = {txt[0], txt[1], txt[2], txt[3],        txt[4],  txt[5], comProv,
                      txt[6], txt[7], chkDealership, txt[10], txt[11], txt[8], txt[9]};
  // Each call chains one widget to the next, so the pairs (0,1), (1,2) and onward give the full
  // order.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // Install adds its event filter only to the children that exist when it is called. Every widget
  // must therefore be created before this point, or it misses the key and leave handling.
  ConfigureForm();
  mech->Install();
}

bool Company::LoadFields() {
  try {
    // False when there is no company to show. Refresh then hides or closes the window.
    if (!rsCompany || LevelCount(EditLevel::Company) == 0) return false;
    RecordsetPtr rs = rsCompany;
    // Stops the setText calls below from setting the changed marker.
    mech->bLoading = true;
    txt[0]->setText(CStrX(rs->Value(QStringLiteral("FileNumber"))));
    txt[1]->setText(CStrX(rs->Value(QStringLiteral("Name1"))));
    txt[2]->setText(CStrX(rs->Value(QStringLiteral("Name2"))));
    txt[3]->setText(CStrX(rs->Value(QStringLiteral("Address1"))));
    txt[4]->setText(CStrX(rs->Value(QStringLiteral("Address2"))));
    txt[5]->setText(CStrX(rs->Value(QStringLiteral("City"))));
    SetComboText(comProv, CStrX(rs->Value(QStringLiteral("Prov"))));
    txt[6]->setText(CStrX(rs->Value(QStringLiteral("Postal"))));
    txt[7]->setText(CStrX(rs->Value(QStringLiteral("PayPeriods"))));
    chkDealership->setChecked(IsTrue(rs->Value(QStringLiteral("Dealership"))));
    txt[8]->setText(CStrX(rs->Value(QStringLiteral("AveCostCurr"))));
    txt[9]->setText(CStrX(rs->Value(QStringLiteral("AveCostPlan"))));
    txt[10]->setText(CStrX(rs->Value(QStringLiteral("PayPeriodsToDateCur"))));
    txt[11]->setText(CStrX(rs->Value(QStringLiteral("PayPeriodsToDatePlan"))));
    mech->bLoading = false;
    mech->changed.clear();
    // Shown as a change, so that leaving a company without a name asks about it.
    if (IsEmptyString(txt[1]->text())) txt[1]->setText(kUnnamed);
    ShowCurrentCompanyName(txt[1]->text());
    OpenEmployeeRecordset();
    return true;
  } catch (...) {
    // Cleared here too, or every later edit would be ignored after an error.
    mech->bLoading = false;
    ReportError(QStringLiteral("Company.LoadFields"));
    return false;
  }
}

void Company::ConfigureForm() {
  try {
    // The average costs can only be edited for a dealership.
    const bool dealer = chkDealership->isChecked();
    for (int i = 0; i < 2; ++i) {
      txt[8 + i]->setEnabled(dealer);
      lblAveCost[i]->setEnabled(dealer);
    }
    lblPayPdsToDate[0]->setText(QStringLiteral("Pay periods to date (%1)").arg(kCurYear));
    lblPayPdsToDate[1]->setText(QStringLiteral("Pay periods to date (%1)").arg(kPlanYear));
    lblAveCost[0]->setText(QStringLiteral("Average cost (%1)").arg(kCurYear));
    lblAveCost[1]->setText(QStringLiteral("Average cost (%1)").arg(kPlanYear));
  } catch (...) {
    ReportError(QStringLiteral("Company.ConfigureForm"));
  }
}

void Company::FormatAveCost(QLineEdit* edit) {
  // FormatCur's new text fires textChanged, which would set the marker to "X". Putting back the
  // saved value means reformatting alone never counts as an edit.
  const QString keep = mech->changed;
  edit->setText(FormatCur(edit->text()));
  mech->changed = keep;
}

void Company::FormatData() {
  try {
    FormatAveCost(txt[8]);
    FormatAveCost(txt[9]);
  } catch (...) {
    ReportError(QStringLiteral("Company.FormatData"));
  }
}

bool Company::EditsOK() {
  try {
    // FieldsOK calls this only after every figure field has passed its number check.
    return IsProv(comProv->currentText());
  } catch (...) {
    ReportError(QStringLiteral("Company.EditsOK"));
    return false;
  }
}

void Company::chkDealership_Click() {
  // The marker is set by the mechanics' watch; the average costs follow the box at once.
  ConfigureForm();
}

void Company::UpdateCompany() {
  try {
    if (IsEmptyString(txt[1]->text())) txt[1]->setText(kUnnamed);
    // These run before the company row is edited, because they compare the stored Dealership and
    // AveCostCurr with the screen. After the Update below, the two would already match.
    FixEmployeeRecords();
    FixVehicleRecords();
    RecordsetPtr rs = rsCompany;
    rs->Edit();
    rs->SetValue(QStringLiteral("FileNumber"), txt[0]->text());
    rs->SetValue(QStringLiteral("Name1"), txt[1]->text());
    rs->SetValue(QStringLiteral("Name2"), txt[2]->text());
    rs->SetValue(QStringLiteral("Address1"), txt[3]->text());
    rs->SetValue(QStringLiteral("Address2"), txt[4]->text());
    rs->SetValue(QStringLiteral("City"), txt[5]->text());
    rs->SetValue(QStringLiteral("Prov"), comProv->currentText());
    rs->SetValue(QStringLiteral("Postal"), txt[6]->text());
    rs->SetValue(QStringLiteral("Dealership"), chkDealership->isChecked());
    rs->SetValue(QStringLiteral("PayPeriods"), static_cast<int>(CIntX(txt[7]->text())));
    rs->SetValue(QStringLiteral("AveCostCurr"), CCurX(txt[8]->text()).ToDouble());
    rs->SetValue(QStringLiteral("AveCostPlan"), CCurX(txt[9]->text()).ToDouble());
    // Read as an amount, kept in the field's whole-number type.
    rs->SetValue(QStringLiteral("PayPeriodsToDateCur"), RoundHalfEven(CCurX(txt[10]->text()).ToDouble()));
    rs->SetValue(QStringLiteral("PayPeriodsToDatePlan"), RoundHalfEven(CCurX(txt[11]->text()).ToDouble()));
    rs->Update();
    // Keeps the saved row current.
    rs->SetBookmark(rs->LastModified());
    // Only reached when no exception was thrown. AskSave treats a marker still set after Update as
    // a failed save and cancels.
    mech->changed.clear();
    // The caption shows the name as saved, also when the name field was never left (a blank name
    // is saved as "(Unnamed company)").
    kbl::ShowCurrentCompanyName();
    // An open Employee window is reconfigured to match the newly saved company.
    if (EditMechanics* employee = OpenEditWindow(EditLevel::Employee))
      if (employee->ops.ConfigureForm) employee->ops.ConfigureForm();
  } catch (...) {
    ReportError(QStringLiteral("Company.UpdateCompany"));
  }
}

void Company::FixEmployeeRecords() {
  try {
    // Goes on only when the stored company is a dealership, the box is now cleared, and employees
    // exist. In other words, the box was turned off during this edit.
    if (!IsTrue(rsCompany->Value(QStringLiteral("Dealership"))) || chkDealership->isChecked() ||
        LevelCount(EditLevel::Employee) == 0)
      return;
    RecordsetPtr rs = rsEmployee;
    KeepPlace place(rs);
    bool any = false;
    // The loop stops at the first salesperson found.
    for (rs->MoveFirst(); !rs->EOF_() && !any; rs->MoveNext()) any = IsTrue(rs->Value(QStringLiteral("Salesperson")));
    if (any) {
      const int answer = MsgBox(
          QStringLiteral("Because this company is no longer an auto dealership or leasing business, employees must "
                         "be changed to non-salespeople.  Click Yes to accept this change, No to leave this company "
                         "as a dealership/leasing business."),
          vbYesNo, vbQuestion, QStringLiteral("Fire All Salespeople?"), vbNo);
      if (answer == vbYes) {
        for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) {
          if (!IsTrue(rs->Value(QStringLiteral("Salesperson")))) continue;
          rs->Edit();
          rs->SetValue(QStringLiteral("Salesperson"), false);
          rs->Update();
        }
      } else {
        MsgBox(QStringLiteral("Company will remain a dealership/leasing business."), vbOKOnly);
        // Turning the box back on means the Dealership value saved next is still true. Its toggled
        // handler also re-enables the average costs.
        chkDealership->setChecked(true);
      }
    }
    // The employee set goes back to the record it was on, which both loops moved away from.
    place.Restore();
  } catch (...) {
    ReportError(QStringLiteral("Company.FixEmployeeRecords"));
  }
}

void Company::FixVehicleRecords() {
  try {
    const Currency cost = CCurX(txt[8]->text());
    // Only a change to the current-year average cost is copied to vehicles. For example, stored
    // 25000 and typed 27000 sets each salesperson's vehicles to 27000. Equal amounts skip the
    // loop.
    if (LevelCount(EditLevel::Employee) == 0 || cost == CCurX(rsCompany->Value(QStringLiteral("AveCostCurr")))) return;
    RecordsetPtr rs = rsEmployee;
    KeepPlace place(rs);
    for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) {
      if (!IsTrue(rs->Value(QStringLiteral("Salesperson")))) continue;
      // Updates every vehicle of this salesperson, matched by employee and company number, with
      // one statement per salesperson.
      gDatabase->Execute(QStringLiteral("UPDATE Vehicle SET Cost=") + Str(cost) + QStringLiteral(" WHERE EmployeeNumber=") +
                         Str(static_cast<long>(CLngX(rs->Value(QStringLiteral("EmployeeNumber"))))) +
                         QStringLiteral(" AND CompanyNumber=") +
                         Str(static_cast<long>(CLngX(rs->Value(QStringLiteral("CompanyNumber"))))));
    }
    place.Restore();
    // An open Vehicle window shows the new costs.
    if (Chain().RefreshVehicleForm) Chain().RefreshVehicleForm();
  } catch (...) {
    ReportError(QStringLiteral("Company.FixVehicleRecords"));
  }
}

void Company::NewCompany() {
  try {
    // Asks about unsaved vehicle, employee and company changes, in that order. Cancel at any of
    // them stops the new record.
    if (AskSavePrompts(true, true, true) == vbCancel) return;
    RecordsetPtr rs = rsCompany;
    // An empty row is stored at once and made current. Its name is blank, so LoadFields shows it
    // as unnamed and marked changed. If the user then answers No to saving, AskSave deletes it.
    rs->AddNew();
    rs->Update();
    rs->SetBookmark(rs->LastModified());
    LoadFields();
    ConfigureForm();
    FormatData();
    txt[0]->setFocus(Qt::OtherFocusReason);
    SelectedText(txt[0]);
  } catch (...) {
    ReportError(QStringLiteral("Company.NewCompany"));
  }
}

Company* CompanyWindow() { return EditWindowOf<Company>(EditLevel::Company); }

Company* ShowCompanyWindow() {
  return ShowEditWindowOf<Company>(EditLevel::Company, [](Company* c) { LoadProvinceBox(c->mech, c->comProv); });
}

void mnuCompanyNew_Click() {
  try {
    Company* c = ShowCompanyWindow();
    // A new record is started even when the window was already open.
    c->NewCompany();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuCompanyNew_Click"));
  }
}

void mnuCompanyEdit_Click() {
  try {
    // The company's own changes are not asked about. EditCurrentRecord leaves a changed window as
    // it is, without reloading it.
    if (AskSavePrompts(true, true, false) == vbCancel) return;
    EditCurrentRecord(ShowCompanyWindow()->mech);
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuCompanyEdit_Click"));
  }
}

}  // namespace kbl
