/*
 * The vehicle edit window for the current employee, with the main window's vehicle New and Edit
 * commands. Nineteen text fields are indexed by control number and mapped to record fields through
 * kFieldOf; they sit with a leased box, two cost-type options and a tax button. EditMechanics
 * calls back into the window through the EditOps hooks to load, configure, format, check, save and
 * add records. The bLoading and bFormatting flags tell the text handlers that a change came from
 * code. bNeedDateCalc carries a typed date to the moment a date field is left, where the days are
 * recomputed. Saving writes rsVehicle and then the employee's CurrentVehicleNumber.
 */
#include "screens/vehicle.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolBar>
#include <QVBoxLayout>

#include "calc/benefit.h"
#include "calc/taxrules.h"
#include "screens/employee.h"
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

// Put into an empty description when a record loads and again before it is saved, so no vehicle is
// stored without a name.
const QString kUnnamed = QStringLiteral("(Unnamed vehicle)");

// Fields by what they hold.
constexpr int kDateAvailable = 2, kDateReturned = 3;
// Control numbers of the currency fields: cost, PST and GST, then the standby, operating and
// actual cost fields of each year.
constexpr int kAmounts[] = {4, 5, 6, 10, 11, 12, 16, 17, 18};
// Control numbers of the kilometre fields, total and personal for each year; each must stay below
// 1,000,000.
constexpr int kKms[] = {8, 9, 14, 15};
// The current-year row of each of the six rows; the planning year is six further.
constexpr int kDaysCur = 7, kTotalKmCur = 8, kPersonalKmCur = 9, kOpCostReimbCur = 11, kActualCostCur = 12;
// Offset from a current-year field to its planning-year field, e.g. kTotalKmCur 8 + 6 = 14, which
// kFieldOf maps to "TotalKmPlan".
constexpr int kPlan = 6;

// The record field of each text field, by control number.
const char* const kFieldOf[19] = {"Description",      "SerialNumber",   "DateAvailable",  "DateReturned",
                                  "Cost",             "PST",            "GST",            "DaysAvailableCur",
                                  "TotalKmCur",       "PersonalKmCur",  "SBCReimbCur",    "OpCostReimbCur",
                                  "ActualCostCur",    "DaysAvailablePlan", "TotalKmPlan", "PersonalKmPlan",
                                  "SBCReimbPlan",     "OpCostReimbPlan", "ActualCostPlan"};

const QString kDateExample =
    QStringLiteral(". For example, enter May 31, 1999 as 5-31-99, 5/31/99, 31-may-99 or 31/may/99");

bool IsTrue(const QVariant& v) { return CB2Chk(v) == 1; }

// An employee counts only when its level has records and a current position, so an empty or
// unpositioned recordset is never read.
bool HasEmployee() { return LevelCount(EditLevel::Employee) > 0 && LevelPosition(EditLevel::Employee) >= 0; }
bool HasCompany() { return LevelCount(EditLevel::Company) > 0 && LevelPosition(EditLevel::Company) >= 0; }

bool IsSalesperson() { return HasEmployee() && IsTrue(rsEmployee->Value(QStringLiteral("Salesperson"))); }

// Empty when there is no employee; the province then drives the tax captions and the tax
// calculation.
QString EmployeeProv() { return HasEmployee() ? CStrX(rsEmployee->Value(QStringLiteral("Prov"))) : QString(); }

bool IsDate(const QString& text) { return ReadDate(text).has_value(); }

}  // namespace

Vehicle::Vehicle(QWidget* parent) : QWidget(parent, Qt::Window) {
  EditOps ops;
  ops.LoadFields = [this] { return LoadFields(); };
  ops.ConfigureForm = [this] { ConfigureForm(); };
  ops.FormatData = [this] { FormatData(); };
  ops.EditsOK = [this] { return EditsOK(); };
  ops.Update = [this] { UpdateVehicle(); };
  ops.New = [this] { NewVehicle(); };
  // The Employee window's list marks the vehicle the move made current.
  ops.AfterMove = [] { MoveInVehicleList(); };
  // The mechanics are built first, because every field below is created through AddField and
  // registered with them.
  mech = new EditMechanics(this, EditLevel::Vehicle, ops);
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(9.75);
  // Said outright, so that the controls inside the frames do not take the frames' bold captions.
  font.setWeight(QFont::Normal);
  setFont(font);
  QFont small = font;
  small.setPointSizeF(9);
  QFont bold = font;
  bold.setBold(true);

  // Longest entry per control number; the 0s of the two date fields are not used, because the
  // dates get 32767 below.
  const int maxLength[19] = {40, 20, 0, 0, 10, 10, 10, 3, 9, 9, 10, 10, 10, 3, 9, 9, 10, 10, 10};
  for (int i = 0; i < 19; ++i) {
    // Text fields align left, dates centre, and all numeric fields right.
    Qt::Alignment align = Qt::AlignRight;
    if (i < 2) align = Qt::AlignLeft;
    if (i == kDateAvailable || i == kDateReturned) align = Qt::AlignHCenter;
    if (i < 2) {
      txt[i] = mech->AddField(i, maxLength[i], align);
    } else if (i < 4) {
      // The dates: any key, any length; they are read and reformatted on leaving.
      txt[i] = mech->AddField(i, 32767, align);
    } else {
      txt[i] = mech->AddField(i, maxLength[i], align, "NZ+");
    }
  }
  for (int i : {kDateAvailable, kDateReturned})
    connect(txt[i], &QLineEdit::textChanged, this, [this] {
      // Only a date the user types asks for the days to be recomputed; loading and Reformat set
      // their flags and are ignored here.
      if (!mech->bLoading && !mech->bFormatting) bNeedDateCalc = true;
    });
  for (int i : {kOpCostReimbCur, kOpCostReimbCur + kPlan})
    connect(txt[i], &QLineEdit::textChanged, this, [this] {
      // Typing an operating-cost reimbursement reconfigures at once, so its year's actual cost
      // field is enabled, or disabled and zeroed, while the user types.
      if (!mech->bLoading && !mech->bFormatting) ConfigureForm();
    });

  chkLeased = new QCheckBox(QStringLiteral("Vehicle is leased"), this);
  chkLeased->setObjectName(QStringLiteral("chkLeased"));
  mech->WatchButton(chkLeased);
  // The options and the cost caption follow the box at once, also while loading.
  connect(chkLeased, &QCheckBox::toggled, this, [this] { ConfigureForm(); });
  // Option 0 is stored as cost type "M" and option 1 as "P"; see LoadFields and UpdateVehicle.
  const char* const optText[2] = {"Monthly payment", "Period payment"};
  for (int i = 0; i < 2; ++i) {
    optCostType[i] = new QRadioButton(QString::fromLatin1(optText[i]), this);
    optCostType[i]->setObjectName(QStringLiteral("optCostType%1").arg(i));
    mech->WatchButton(optCostType[i]);
    connect(optCostType[i], &QRadioButton::toggled, this, [this] { ConfigureForm(); });
  }
  cmdCalcTax = new QPushButton(QStringLiteral("Calc&Tax"), this);
  cmdCalcTax->setObjectName(QStringLiteral("cmdCalcTax"));
  cmdCalcTax->setAutoDefault(false);
  connect(cmdCalcTax, &QPushButton::clicked, this, [this] { cmdCalcTax_Click(); });

  // Leaving rules: amounts and kilometres must be in range before the focus may go; dates reformat.
  for (int i : kAmounts) mech->OnLeave(txt[i], [this, i] { return AmountLeave(i); });
  for (int i : kKms) mech->OnLeave(txt[i], [this, i] { return KmLeave(i); });
  // A date field always lets the focus go, even when its text is unreadable; EditsOK refuses an
  // unreadable date only at save time.
  for (int i : {kDateAvailable, kDateReturned})
    mech->OnLeave(txt[i], [this, i] {
      DateLeave(i);
      return true;
    });

  auto label = [this](const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    return l;
  };

  // Top of the window.
  auto* top = new QGridLayout;
  top->setVerticalSpacing(1);
  top->addWidget(label(QStringLiteral("Description"), this), 0, 0);
  top->addWidget(txt[0], 0, 1);
  lblSerial = label(QStringLiteral("Serial number"), this);
  lblSerial->setObjectName(QStringLiteral("lblSerial"));
  top->addWidget(lblSerial, 1, 0);
  top->addWidget(txt[1], 1, 1);
  top->setColumnStretch(1, 1);
  txt[1]->setMaximumWidth(txt[1]->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 14);

  // Frame "Vehicle Cost".
  fraCost = new QGroupBox(QStringLiteral("Vehicle Cost"), this);
  fraCost->setObjectName(QStringLiteral("fraCost"));
  fraCost->setFont(bold);
  lblCost = label(QString(), fraCost);
  lblCost->setObjectName(QStringLiteral("lblCost"));
  lblGSTHST = label(QStringLiteral("GST"), fraCost);
  lblGSTHST->setObjectName(QStringLiteral("lblGSTHST"));
  lblPST = label(QStringLiteral("PST"), fraCost);
  lblPST->setObjectName(QStringLiteral("lblPST"));
  // The cost widgets are moved into the frame before the fonts are reset below, so that the
  // frame's children include them.
  for (QWidget* w : std::initializer_list<QWidget*>{chkLeased, optCostType[0], optCostType[1], txt[4], txt[5], txt[6],
                                                   cmdCalcTax})
    w->setParent(fraCost);
  // Every child of the bold frame is set back to the normal font, leaving only the frame caption
  // bold.
  for (QWidget* w : fraCost->findChildren<QWidget*>()) w->setFont(font);
  {
    auto* g = new QGridLayout(fraCost);
    g->setContentsMargins(6, 2, 6, 3);
    g->setVerticalSpacing(1);
    g->setHorizontalSpacing(6);
    g->addWidget(chkLeased, 0, 0);
    g->addWidget(lblCost, 0, 1, Qt::AlignRight);
    g->addWidget(txt[4], 0, 2);
    g->addWidget(cmdCalcTax, 0, 3);
    g->addWidget(optCostType[0], 1, 0);
    g->addWidget(lblGSTHST, 1, 1, Qt::AlignRight);
    g->addWidget(txt[6], 1, 2);
    g->addWidget(optCostType[1], 2, 0);
    g->addWidget(lblPST, 2, 1, Qt::AlignRight);
    g->addWidget(txt[5], 2, 2);
    g->setColumnStretch(1, 1);
    // Room for the longest cost caption, so that the fields do not move when it changes.
    lblCost->setMinimumWidth(lblCost->fontMetrics().horizontalAdvance(QStringLiteral("Acquisition cost")) + 4);
  }

  // Frame "Usage and Reimbursements".
  fraUsage = new QGroupBox(QStringLiteral("Usage and Reimbursements"), this);
  fraUsage->setObjectName(QStringLiteral("fraUsage"));
  fraUsage->setFont(bold);
  lblCurYear = label(QString(), fraUsage);
  lblCurYear->setObjectName(QStringLiteral("lblCurYear"));
  lblPlanYear = label(QString(), fraUsage);
  lblPlanYear->setObjectName(QStringLiteral("lblPlanYear"));
  for (QLabel* l : {lblCurYear, lblPlanYear}) l->setAlignment(Qt::AlignCenter);
  // The dates and the year fields (controls 2, 3 and 7 to 18) go into the usage frame; controls 4
  // to 6 stay in the cost frame.
  for (int i = 2; i <= 18; ++i)
    if (i < 4 || i > 6) txt[i]->setParent(fraUsage);
  lblActualOpCost = label(QStringLiteral("Actual operating cost"), fraUsage);
  lblActualOpCost->setObjectName(QStringLiteral("lblActualOpCost"));
  QLabel* rowCaption[6] = {label(QStringLiteral("Number of days available"), fraUsage),
                           label(QStringLiteral("Total kilometres driven"), fraUsage),
                           label(QStringLiteral("Personal kilometres driven"), fraUsage),
                           label(QStringLiteral("Reimbursements re. standby charge"), fraUsage),
                           label(QStringLiteral("Reimbursements re. operating cost"), fraUsage),
                           lblActualOpCost};
  QLabel* dateCaption[2] = {label(QStringLiteral("Date available"), fraUsage),
                            label(QStringLiteral("Date returned"), fraUsage)};
  for (QWidget* w : fraUsage->findChildren<QWidget*>()) w->setFont(font);
  // Rows 3 and 4 are the two reimbursement captions, the longest ones, so they take the smaller
  // font.
  for (int r : {3, 4}) rowCaption[r]->setFont(small);
  {
    auto* g = new QGridLayout(fraUsage);
    g->setContentsMargins(6, 2, 6, 3);
    g->setVerticalSpacing(1);
    g->setHorizontalSpacing(6);
    for (int d = 0; d < 2; ++d) {
      g->addWidget(dateCaption[d], d, 0);
      // Each date field spans both year columns.
      g->addWidget(txt[kDateAvailable + d], d, 1, 1, 2);
    }
    g->addWidget(lblCurYear, 2, 1);
    g->addWidget(lblPlanYear, 2, 2);
    for (int r = 0; r < 6; ++r) {
      g->addWidget(rowCaption[r], 3 + r, 0);
      // Row r puts the current year at kDaysCur + r and the planning year six further, e.g. r = 2
      // places txt[9] PersonalKmCur and txt[15] PersonalKmPlan.
      g->addWidget(txt[kDaysCur + r], 3 + r, 1);
      g->addWidget(txt[kDaysCur + kPlan + r], 3 + r, 2);
    }
    g->setColumnStretch(0, 1);
    // One width, wide enough for the largest formatted amount plus padding, is shared by both year
    // columns and the three cost fields, so their figures line up.
    const int column = txt[4]->fontMetrics().horizontalAdvance(QStringLiteral("999,999,999")) + 14;
    for (int c : {1, 2}) g->setColumnMinimumWidth(c, column);
    for (int i = kDaysCur; i <= 18; ++i) txt[i]->setFixedWidth(column);
    for (int i : {4, 5, 6}) txt[i]->setFixedWidth(column);
  }

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // The toolbar in the small dialog font, so that all its buttons fit the window's default width.
  QFont toolFont = font;
  toolFont.setPointSizeF(8.25);
  mech->Toolbar()->setFont(toolFont);
  outer->addWidget(mech->Toolbar());
  auto* body = new QVBoxLayout;
  body->setContentsMargins(6, 2, 6, 4);
  body->setSpacing(3);
  body->addLayout(top);
  body->addWidget(fraCost);
  body->addWidget(fraUsage);
  body->addStretch(1);
  outer->addLayout(body, 1);

  // As a clerk enters a vehicle: the cost block, the dates, then one year's column at a time, top to bottom.
  QWidget* order[] = {txt[0],  txt[1],  chkLeased, optCostType[0], optCostType[1], txt[4],  cmdCalcTax,
                      txt[6],  txt[5],  txt[2],    txt[3],         txt[7],         txt[8],  txt[9],
                      txt[10], txt[11], txt[12],   txt[13],        txt[14],        txt[15], txt[16],
                      txt[17], txt[18]};
  // Each entry is chained to the one before it, so Tab follows the array from start to end.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // Captions and enabled states before any record; an empty window is no change.
  mech->bLoading = true;
  ConfigureForm();
  mech->bLoading = false;
  mech->Install();
}

// With no current employee the title is the prefix alone.
void Vehicle::ShowCaption() {
  setWindowTitle(QStringLiteral("Vehicle Information - ") +
                 (HasEmployee() ? CStrX(rsEmployee->Value(QStringLiteral("Name"))) : QString()));
}

// which is 0 or 1 to check one option, or -1 to clear both. The window is marked changed and
// reconfigured only when the choice really differs.
void Vehicle::ChooseCostType(int which) {
  const int before = ChosenCostType();
  {
    // Both options are set before anybody looks, so that no handler sees them half-way.
    const QSignalBlocker b0(optCostType[0]), b1(optCostType[1]);
    // An exclusive radio group refuses to uncheck its checked button, so exclusivity is switched
    // off to let -1 clear both options, then switched back on.
    for (QRadioButton* o : optCostType) o->setAutoExclusive(false);
    for (int i = 0; i < 2; ++i) optCostType[i]->setChecked(i == which);
    for (QRadioButton* o : optCostType) o->setAutoExclusive(true);
  }
  if (ChosenCostType() == before) return;
  mech->MarkChanged();
  ConfigureForm();
}

// -1 when neither option is checked, as for a vehicle that is not leased.
int Vehicle::ChosenCostType() const {
  if (optCostType[0]->isChecked()) return 0;
  if (optCostType[1]->isChecked()) return 1;
  return -1;
}

// Returns false, with the fields left as they were, when the vehicle level has no records or no
// current row. The text handlers stay quiet while bLoading is set.
bool Vehicle::LoadFields() {
  try {
    mech->changed.clear();
    ShowCaption();
    if (LevelCount(EditLevel::Vehicle) == 0 || LevelPosition(EditLevel::Vehicle) < 0) return false;
    RecordsetPtr rs = rsVehicle;
    auto value = [&](int i) { return rs->Value(QLatin1String(kFieldOf[i])); };
    mech->bLoading = true;
    txt[0]->setText(CStrX(value(0)));
    txt[1]->setText(CStrX(value(1)));
    txt[kDateAvailable]->setText(FormatDate(value(kDateAvailable)));
    txt[kDateReturned]->setText(FormatDate(value(kDateReturned)));
    // Checking the box runs ConfigureForm at once, which may pick option 0 before ChooseCostType
    // sets the stored option.
    chkLeased->setChecked(IsTrue(rs->Value(QStringLiteral("Leased"))));
    for (int i : {4, 5, 6}) txt[i]->setText(CStrX(value(i)));
    for (int i = kDaysCur; i <= 18; ++i) txt[i]->setText(CStrX(value(i)));
    // Worked case: leased with a CostType other than M or P gives -1. That clears the option
    // ConfigureForm had picked, and the change then reconfigures back to option 0, so the vehicle
    // loads as monthly.
    int option = -1;
    if (chkLeased->isChecked()) {
      const QString type = CStrX(rs->Value(QStringLiteral("CostType")));
      if (type.compare(QLatin1String("M"), Qt::CaseInsensitive) == 0) option = 0;
      if (type.compare(QLatin1String("P"), Qt::CaseInsensitive) == 0) option = 1;
    }
    ChooseCostType(option);
    mech->bLoading = false;
    // A calculation flagged on the previous record must not run against this one.
    bNeedDateCalc = false;
    // A vehicle without a description shows as a change, so that leaving it asks about it.
    if (IsEmptyString(txt[0]->text())) txt[0]->setText(kUnnamed);
    return true;
  } catch (...) {
    mech->bLoading = false;
    ReportError(QStringLiteral("Vehicle.LoadFields"));
    return false;
  }
}

void Vehicle::ConfigureForm() {
  try {
    const bool leased = chkLeased->isChecked();
    for (QRadioButton* o : optCostType) o->setEnabled(leased);
    // A leased vehicle always has a cost type; monthly is the default.
    if (leased && ChosenCostType() < 0) ChooseCostType(0);

    const bool salesperson = IsSalesperson();
    lblCost->setText(leased         ? QStringLiteral("Lease cost")
                     : salesperson ? QStringLiteral("Average cost")
                                   : QStringLiteral("Acquisition cost"));
    // A salesperson's vehicle is carried at the company's average cost; the fields keep their values.
    for (QWidget* w : std::initializer_list<QWidget*>{lblSerial, txt[1], lblCost, txt[4], lblGSTHST, txt[6], lblPST,
                                                     txt[5], chkLeased, cmdCalcTax})
      w->setEnabled(!salesperson);

    lblCurYear->setText(QStringLiteral("Current year\n%1").arg(kCurYear));
    lblPlanYear->setText(QStringLiteral("Planning year\n%1").arg(kPlanYear));

    // With no employee the province is empty; PSTStr, GSTStr and IsHSTProv then get an empty
    // string.
    const QString prov = EmployeeProv();
    const bool hst = IsHSTProv(prov);
    const QString tax = hst ? QStringLiteral("HST") : QStringLiteral("GST");
    cmdCalcTax->setToolTip(QStringLiteral("Calculate PST at ") + PSTStr(prov) + QStringLiteral(" and ") + tax +
                           QStringLiteral(" at ") + GSTStr(prov));
    lblGSTHST->setText(tax);

    // The actual operating cost counts only where the employee reimburses operating costs.
    bool any = false;
    for (int year : {0, kPlan}) {
      // A year's actual cost is enabled only when its reimbursement is above the default Currency
      // value; otherwise it is disabled and forced to "0".
      const bool enable = CCurX(txt[kOpCostReimbCur + year]->text()) > Currency();
      QLineEdit* actual = txt[kActualCostCur + year];
      actual->setEnabled(enable);
      // The text is compared first, so an already zeroed field is not rewritten.
      if (!enable && actual->text() != QLatin1String("0")) actual->setText(QStringLiteral("0"));
      any = any || enable;
    }
    // The shared caption is enabled while either year's field is enabled.
    lblActualOpCost->setEnabled(any);
  } catch (...) {
    ReportError(QStringLiteral("Vehicle.ConfigureForm"));
  }
}

// Sets bFormatting so that the text handlers ignore this change. The previous flag is restored
// rather than cleared, so a Reformat nested inside another formatting pass keeps the outer pass
// flagged.
void Vehicle::Reformat(QLineEdit* edit, const QString& text) {
  const bool keep = mech->bFormatting;
  mech->bFormatting = true;
  if (edit->text() != text) edit->setText(text);
  mech->bFormatting = keep;
}

// Unreadable dates are left as typed, for EditsOK to report; amounts and kilometres are always
// rewritten in their display format.
void Vehicle::FormatData() {
  try {
    for (int i : {kDateAvailable, kDateReturned})
      if (IsDate(txt[i]->text())) Reformat(txt[i], FormatDate(txt[i]->text()));
    for (int i : kAmounts) Reformat(txt[i], FormatCur(txt[i]->text()));
    for (int i : kKms) Reformat(txt[i], FormatLong(txt[i]->text()));
  } catch (...) {
    ReportError(QStringLiteral("Vehicle.FormatData"));
  }
}

void Vehicle::DateLeave(int index) {
  try {
    const QString text = txt[index]->text();
    if (IsDate(text)) Reformat(txt[index], FormatDate(text));
    else if (index == kDateReturned && IsEmptyString(text)) Reformat(txt[index], QString());
    const QString from = txt[kDateAvailable]->text(), to = txt[kDateReturned]->text();
    // The days are recomputed only after a typed date change, with a readable date available and a
    // returned date that is readable or empty; both years are written together.
    if (bNeedDateCalc && IsDate(from) && (IsDate(to) || IsEmptyString(to))) {
      Reformat(txt[kDaysCur], FormatInt(DaysAvailCur(from, to)));
      Reformat(txt[kDaysCur + kPlan], FormatInt(DaysAvailNext(from, to)));
      bNeedDateCalc = false;
    }
  } catch (...) {
    ReportError(QStringLiteral("Vehicle.txt_LostFocus"));
  }
}

bool Vehicle::AmountLeave(int index) {
  try {
    // An invalid amount keeps the focus in the field; an error below lets the focus go rather than
    // trap it.
    if (!IsValidCur(txt[index]->text())) return false;
    Reformat(txt[index], FormatCur(txt[index]->text()));
    return true;
  } catch (...) {
    ReportError(QStringLiteral("Vehicle.txt_Validate"));
    return true;
  }
}

bool Vehicle::KmLeave(int index) {
  try {
    // 999,999 passes and 1,000,000 is refused with a message; the focus then stays in the field.
    if (CLngX(txt[index]->text()) >= 1000000) {
      ErrorSound();
      MsgBox(QStringLiteral("Kilometres must be from 0 to 999,999"), vbOKOnly, vbExclamation,
             QStringLiteral("Invalid Entry"));
      return false;
    }
    Reformat(txt[index], FormatLong(txt[index]->text()));
    return true;
  } catch (...) {
    ReportError(QStringLiteral("Vehicle.txt_Validate"));
    return true;
  }
}

// Always false, so each check in EditsOK can return its result directly.
bool Vehicle::Refuse(const QString& text, const QString& caption, QLineEdit* focus) {
  MsgBox(text, vbOKOnly, vbExclamation, caption);
  focus->setFocus(Qt::OtherFocusReason);
  return false;
}

// The checks run in order: date available, date returned, the order of the two dates, the days for
// each year, then kilometres. The first failure shows a message, moves the focus and returns
// false.
bool Vehicle::EditsOK() {
  try {
    const QString from = txt[kDateAvailable]->text(), to = txt[kDateReturned]->text();
    if (!IsDate(from))
      return Refuse(QStringLiteral("Enter a valid date available") + kDateExample, QStringLiteral("Invalid Date"),
                    txt[kDateAvailable]);
    const bool noReturn = IsEmptyString(to);
    if (!noReturn && !IsDate(to))
      return Refuse(QStringLiteral("Enter a valid date returned") + kDateExample, QStringLiteral("Invalid Date"),
                    txt[kDateReturned]);
    // The focus goes to the date available, not to the returned date.
    if (!noReturn && CDateX(to) < CDateX(from))
      return Refuse(QStringLiteral("Date returned may not be earlier than date available."),
                    QStringLiteral("Date Out of Range"), txt[kDateAvailable]);

    // The days typed may be fewer than the dates allow, never more.
    struct YearRule {
      int year, yearDays, field;
      int16_t (*days)(const QVariant&, const QVariant&);
      const char* caption;
    };
    // Each year's days are capped by both the year length and the dates, e.g. dates allowing 400
    // days give a current-year most of 366. A typed 370 is then replaced by 366, and the save is
    // refused.
    const YearRule years[2] = {{kCurYear, 366, kDaysCur, &DaysAvailCur, "Days Available Current Year"},
                               {kPlanYear, 365, kDaysCur + kPlan, &DaysAvailNext, "Days Available Next Year"}};
    for (const YearRule& y : years) {
      const int most = std::min<int>(y.yearDays, y.days(from, to));
      if (most < CIntX(txt[y.field]->text())) {
        MsgBox(QStringLiteral("Based on the dates available and returned, the maximum days available in ") +
                   QString::number(y.year) + QStringLiteral(" is ") + QString::number(most) + QStringLiteral("."),
               vbOKOnly, vbExclamation, QString::fromLatin1(y.caption));
        txt[y.field]->setText(QString::number(most));
        txt[y.field]->setFocus(Qt::OtherFocusReason);
        return false;
      }
    }

    for (int year : {0, kPlan}) {
      QLineEdit* total = txt[kTotalKmCur + year];
      QLineEdit* personal = txt[kPersonalKmCur + year];
      // The focus goes to the personal field unless the total is 0, e.g. a total of 0 with 50
      // personal sends the user to the total.
      if (CLngX(total->text()) < CLngX(personal->text()))
        return Refuse(QStringLiteral("Personal kilometres may not be more than total kilometres."),
                      QStringLiteral("Personal Kilometres"), CLngX(total->text()) != 0 ? personal : total);
    }
    return true;
  } catch (...) {
    ReportError(QStringLiteral("Vehicle.EditsOK"));
    return false;
  }
}

// Writes every field to the current vehicle row, records it as the employee's current vehicle, and
// then brings an open Employee window and the vehicle recordset back onto the saved vehicle.
void Vehicle::UpdateVehicle() {
  try {
    if (IsEmptyString(txt[0]->text())) txt[0]->setText(kUnnamed);
    RecordsetPtr rs = rsVehicle;
    const bool leased = chkLeased->isChecked();
    rs->Edit();
    rs->SetValue(QStringLiteral("Description"), txt[0]->text());
    rs->SetValue(QStringLiteral("SerialNumber"), txt[1]->text());
    // An empty or unreadable date is stored as the no-date value.
    rs->SetValue(QStringLiteral("DateAvailable"), DateValue(CDateX(txt[kDateAvailable]->text())));
    rs->SetValue(QStringLiteral("DateReturned"), DateValue(CDateX(txt[kDateReturned]->text())));
    rs->SetValue(QStringLiteral("Leased"), leased);
    rs->SetValue(QStringLiteral("Cost"), CCurX(txt[4]->text()).ToDouble());
    // "C" when not leased, otherwise "M" or "P" by the chosen option, the same codes LoadFields
    // reads.
    rs->SetValue(QStringLiteral("CostType"), !leased                    ? QStringLiteral("C")
                                             : optCostType[0]->isChecked() ? QStringLiteral("M")
                                                                           : QStringLiteral("P"));
    rs->SetValue(QStringLiteral("PST"), CCurX(txt[5]->text()).ToDouble());
    rs->SetValue(QStringLiteral("GST"), CCurX(txt[6]->text()).ToDouble());
    for (int year : {0, kPlan}) {
      // field(i) gives the record field for the year, e.g. with year 6 field(kDaysCur) is
      // kFieldOf[13], "DaysAvailablePlan".
      auto field = [&](int i) { return QLatin1String(kFieldOf[i + year]); };
      rs->SetValue(field(kDaysCur), static_cast<int>(CIntX(txt[kDaysCur + year]->text())));
      for (int i : {kTotalKmCur, kPersonalKmCur})
        rs->SetValue(field(i), static_cast<int>(CLngX(txt[i + year]->text())));
      // Control 10 is SBCReimbCur, the standby charge reimbursement.
      for (int i : {10, kOpCostReimbCur, kActualCostCur})
        rs->SetValue(field(i), CCurX(txt[i + year]->text()).ToDouble());
    }
    rs->Update();
    // Keeps the saved row current, so its VehicleNumber can be read next.
    rs->SetBookmark(rs->LastModified());
    const QVariant number = rs->Value(QStringLiteral("VehicleNumber"));

    // The employee comes back to this vehicle next time.
    RecordsetPtr employee = rsEmployee;
    employee->Edit();
    employee->SetValue(QStringLiteral("CurrentVehicleNumber"), number);
    employee->Update();
    employee->SetBookmark(employee->LastModified());

    mech->changed.clear();
    // The days as saved go with the dates as saved: leaving a date field after a save made from inside
    // it must not put other days on a window that shows no changes.
    bNeedDateCalc = false;
    EditMechanics* employeeWindow = OpenEditWindow(EditLevel::Employee);
    // The list shows the vehicles in their new order (a date may have moved this one) and reloads this window.
    if (employeeWindow) OpenVehicleRecordset();
    // rsVehicle is read again because OpenVehicleRecordset may have replaced it. The employee's
    // CurrentVehicleNumber then finds the saved vehicle in the new order.
    rs = rsVehicle;
    rs->FindFirst(QStringLiteral("VehicleNumber=") +
                  QString::number(CLngX(rsEmployee->Value(QStringLiteral("CurrentVehicleNumber")))));
    // The Employee window is reconfigured only when it is open and has that hook.
    if (employeeWindow && employeeWindow->ops.ConfigureForm) employeeWindow->ops.ConfigureForm();
  } catch (...) {
    ReportError(QStringLiteral("Vehicle.UpdateVehicle"));
  }
}

// Ends without adding a row when the user cancels the prompt to save the current vehicle.
void Vehicle::NewVehicle() {
  try {
    if (AskSaveVehicle() == vbCancel) return;
    if (!rsVehicle || !rsVehicle->IsOpen()) OpenVehicleRecordset(QString(), false);
    RecordsetPtr rs = rsVehicle;
    rs->AddNew();
    // A salesperson's new vehicle starts with the company's average cost, matching the disabled
    // cost fields in ConfigureForm.
    if (IsSalesperson()) {
      rs->SetValue(QStringLiteral("Description"), QStringLiteral("Vehicle at average cost"));
      rs->SetValue(QStringLiteral("Cost"), CCurX(rsCompany->Value(QStringLiteral("AveCostCurr"))).ToDouble());
    }
    rs->SetValue(QStringLiteral("CompanyNumber"), rsCompany->Value(QStringLiteral("CompanyNumber")));
    rs->SetValue(QStringLiteral("EmployeeNumber"), rsEmployee->Value(QStringLiteral("EmployeeNumber")));
    rs->SetValue(QStringLiteral("CostType"), QStringLiteral("C"));
    // A new vehicle is available from 1 January of the current year, with 366 current-year and 365
    // planning-year days, the caps EditsOK allows.
    rs->SetValue(QStringLiteral("DateAvailable"), QDate(kCurYear, 1, 1));
    rs->SetValue(QStringLiteral("DateReturned"), DateValue(kNoDate));
    rs->SetValue(QStringLiteral("DaysAvailableCur"), 366);
    rs->SetValue(QStringLiteral("DaysAvailablePlan"), 365);
    rs->Update();
    rs->SetBookmark(rs->LastModified());
    // Stored complete and remembered as the employee's vehicle at once, without a question.
    LoadFields();
    UpdateVehicle();
    MoveInVehicleList();
    ConfigureForm();
    FormatData();
    show();
    raise();
    activateWindow();
    txt[0]->setFocus(Qt::OtherFocusReason);
    SelectedText(txt[0]);
  } catch (...) {
    ReportError(QStringLiteral("Vehicle.NewVehicle"));
  }
}

// Taxes are worked out from the cost text and the employee's province; GST or HST goes to txt[6]
// and PST to txt[5].
void Vehicle::cmdCalcTax_Click() {
  try {
    const CalcTaxTexts taxes = CalcTax(txt[4]->text(), EmployeeProv());
    txt[6]->setText(taxes.gst);
    txt[5]->setText(taxes.pst);
    // The figures are kept only when the record is saved.
    mech->MarkChanged();
  } catch (...) {
    ReportError(QStringLiteral("Vehicle.cmdCalcTax_Click"));
  }
}

Vehicle* VehicleWindow() { return EditWindowOf<Vehicle>(EditLevel::Vehicle); }

Vehicle* ShowVehicleWindow() {
  return ShowEditWindowOf<Vehicle>(EditLevel::Vehicle, [](Vehicle* v) { v->ShowCaption(); });
}

namespace {

// True, after telling the user, when there is no current company or no current employee; vehicle
// commands need both.
bool NoEmployee() {
  if (HasCompany() && HasEmployee()) return false;
  MsgBox(QStringLiteral("You must create an employee before you can work with vehicles."), vbOKOnly);
  return true;
}

}  // namespace

// The window is shown first, and then a new vehicle is added to it.
void mnuVehicleNew_Click() {
  try {
    if (NoEmployee()) return;
    ShowVehicleWindow()->NewVehicle();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuVehicleNew_Click"));
  }
}

void mnuVehicleEdit_Click() {
  try {
    if (NoEmployee()) return;
    EditCurrentRecord(ShowVehicleWindow()->mech);
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuVehicleEdit_Click"));
  }
}

// The caption hook is set on every call. The main window property makes sure the menu items are
// connected only once, so a repeated call does not run each command twice, and nothing is
// connected before the main window exists.
void InstallVehicleWindow() {
  MainHooks().ShowVehicleCaption = [] {
    if (Vehicle* v = VehicleWindow()) v->ShowCaption();
  };
  if (!gMainScrn || gMainScrn->property("kblVehicleWindow").toBool()) return;
  gMainScrn->setProperty("kblVehicleWindow", true);
  // The toolbar's Vehicles button and the Employee window's double click follow the Edit item.
  for (auto [item, command] : {std::pair{gMainScrn->mnuVehicleNew, &mnuVehicleNew_Click},
                               std::pair{gMainScrn->mnuVehicleEdit, &mnuVehicleEdit_Click}}) {
    QObject::connect(item, &QAction::triggered, item, [command] { command(); });
    item->setEnabled(true);
  }
}

}  // namespace kbl
