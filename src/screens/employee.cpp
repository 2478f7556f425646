#include "screens/employee.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <optional>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "calc/employeetb.h"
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

const QString kUnnamed = QStringLiteral("(Unnamed employee)");

bool IsTrue(const QVariant& v) { return CB2Chk(v) == 1; }

QString Whole(Currency c) { return FormatCur(QVariant::fromValue(c)); }

bool IsQuebec() {
  return CStrX(rsEmployee->Value(QStringLiteral("Prov"))).compare(QLatin1String("QC"), Qt::CaseInsensitive) == 0;
}

// Courier New for the list, so that its columns and the header's line up; here that is Liberation Mono,
// which has the same widths.
QFont ListFont() {
  QFont f;
  f.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  f.setPointSize(10);
  return f;
}

// A read-only figure of the benefit panels.
QLabel* Figure(QWidget* parent, const QString& name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Hidden cells keep their place, so that the others do not move.
  QSizePolicy p = l->sizePolicy();
  p.setRetainSizeWhenHidden(true);
  l->setSizePolicy(p);
  return l;
}

QLabel* Head(QWidget* parent, const QString& name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setAlignment(Qt::AlignCenter);
  QSizePolicy p = l->sizePolicy();
  p.setRetainSizeWhenHidden(true);
  l->setSizePolicy(p);
  return l;
}

// Loading the next employee and formatting right after a load find many fields already holding their
// text: a field holding exactly that text, untouched since it was set, is left alone, as setting the same
// text again would leave it (the cursor at the end, nothing selected, no undo), without laying it out once
// more.
void SetIfChanged(QLineEdit* edit, const QString& text) {
  if (edit->text() == text && !edit->isModified() && !edit->isUndoAvailable() && !edit->isRedoAvailable() &&
      !edit->hasSelectedText() && edit->cursorPosition() == text.size())
    return;
  edit->setText(text);
}

// Available in the current or the planning year.
bool AvailableInEitherYear(const RecordsetPtr& rs) {
  const QVariant from = rs->Value(QStringLiteral("DateAvailable")), to = rs->Value(QStringLiteral("DateReturned"));
  return DaysAvailCur(from, to) > 0 || DaysAvailNext(from, to) > 0;
}

}  // namespace

void VehicleListBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Delete && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    if (onDelete) onDelete();
    return;
  }
  // Moving to another entry with the keys picks it, as a click does.
  const int before = currentRow();
  QListWidget::keyPressEvent(e);
  if (currentRow() != before && currentRow() >= 0 && onClick) onClick(currentRow());
}

Employee::Employee(QWidget* parent) : QWidget(parent, Qt::Window) {
  EditOps ops;
  ops.LoadFields = [this] { return LoadFields(); };
  ops.ConfigureForm = [this] { ConfigureForm(); };
  ops.FormatData = [this] { FormatData(); };
  ops.EditsOK = [this] { return EditsOK(); };
  ops.Update = [this] { UpdateEmployee(); };
  ops.New = [this] { NewEmployee(); };
  // Closing undoes what an unsaved name showed in the main window.
  ops.AfterClose = [] { kbl::ShowCurrentEmployeeName(); };
  mech = new EditMechanics(this, EditLevel::Employee, ops);
  setWindowTitle(QStringLiteral("Employee Information"));
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(9);
  setFont(font);

  struct FieldDef {
    int maxLength;
    Qt::Alignment align;
    const char* filter;  // IsValidKey filter; null for any key
    bool upper;
  };
  const FieldDef defs[10] = {
      {15, Qt::AlignLeft, nullptr, false},  {30, Qt::AlignLeft, nullptr, false},   // file number, name
      {2, Qt::AlignHCenter, "NZ+", false},  {6, Qt::AlignLeft, nullptr, true},     // pay periods, department
      {2, Qt::AlignHCenter, "NZ+", false},                                          // to date, current year
      {9, Qt::AlignRight, "NZ+", false},    {9, Qt::AlignRight, "NZ+", false},     // included, current year
      {9, Qt::AlignRight, "NZ+", false},    {9, Qt::AlignRight, "NZ+", false},     // included, planning year
      {2, Qt::AlignHCenter, "NZ+", false}};                                         // to date, planning year
  for (int i = 0; i < 10; ++i)
    txt[i] = mech->AddField(i, defs[i].maxLength, defs[i].align, defs[i].filter, defs[i].upper);
  comProv = mech->AddProvinceBox();

  chkSalesperson = new QCheckBox(QStringLiteral("Salesperson"), this);
  chkSalesperson->setObjectName(QStringLiteral("chkSalesperson"));
  chkUseOptionalCalc = new QCheckBox(QStringLiteral("Use optional calculation, if beneficial"), this);
  chkUseOptionalCalc->setObjectName(QStringLiteral("chkUseOptionalCalc"));
  chkMultipleVehicle = new QCheckBox(QStringLiteral("Show combined vehicles"), this);
  chkMultipleVehicle->setObjectName(QStringLiteral("chkMultipleVehicle"));
  mech->WatchButton(chkSalesperson);
  mech->WatchButton(chkUseOptionalCalc);
  mech->WatchButton(chkMultipleVehicle);
  connect(chkSalesperson, &QCheckBox::toggled, this, [this] { CheckBoxClick("chkSalesPerson_Click"); });
  connect(chkUseOptionalCalc, &QCheckBox::toggled, this, [this] { CheckBoxClick("chkUseOptionalCalc_Click"); });
  connect(chkMultipleVehicle, &QCheckBox::toggled, this, [this] { CheckBoxClick("chkMultipleVehicle_Click"); });

  // Frame "Taxable Benefit".
  fraTB = new QGroupBox(QStringLiteral("Taxable Benefit"), this);
  fraTB->setObjectName(QStringLiteral("fraTB"));
  lblTB[0] = nullptr;
  lblTBHead[0] = nullptr;
  for (int i = 1; i <= 8; ++i) lblTB[i] = Figure(fraTB, QStringLiteral("lblTB%1").arg(i));
  lblTBHead[1] = Head(fraTB, QStringLiteral("lblTBHead1"), QStringLiteral("Federal"));
  lblTBHead[2] = Head(fraTB, QStringLiteral("lblTBHead2"), QStringLiteral("Quebec"));
  lblTBHead[3] = Head(fraTB, QStringLiteral("lblTBHead3"), QStringLiteral("Federal"));
  lblTBHead[4] = Head(fraTB, QStringLiteral("lblTBHead4"), QStringLiteral("Quebec"));
  lblTBHead[5] = Head(fraTB, QStringLiteral("lblTBHead5"), QStringLiteral("Single Vehicle"));
  lblTBHead[6] = Head(fraTB, QStringLiteral("lblTBHead6"), QStringLiteral("Combined Vehicles"));
  lblCurYear = new QLabel(fraTB);
  lblCurYear->setObjectName(QStringLiteral("lblCurYear"));
  lblPlanYear = new QLabel(fraTB);
  lblPlanYear->setObjectName(QStringLiteral("lblPlanYear"));
  {
    auto* g = new QGridLayout(fraTB);
    g->setContentsMargins(6, 2, 6, 4);
    g->setVerticalSpacing(2);
    g->addWidget(lblTBHead[5], 0, 1, 1, 2);
    g->addWidget(lblTBHead[6], 0, 3, 1, 2);
    for (int c = 1; c <= 4; ++c) g->addWidget(lblTBHead[c == 1 ? 1 : c == 2 ? 2 : c], 1, c);
    g->addWidget(lblCurYear, 2, 0);
    g->addWidget(lblPlanYear, 3, 0);
    // Columns: single federal, single Quebec, combined federal, combined Quebec; rows: current, planning.
    const int cells[2][4] = {{1, 3, 5, 7}, {2, 4, 6, 8}};
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c) g->addWidget(lblTB[cells[r][c]], 2 + r, 1 + c);
    g->setColumnStretch(0, 1);
  }

  // Frame "Taxable Benefit Per Pay Period".
  fraPerPay = new QGroupBox(QStringLiteral("Taxable Benefit Per Pay Period"), this);
  fraPerPay->setObjectName(QStringLiteral("fraPerPay"));
  {
    // A bold caption over figures in the window's own font.
    QFont bold = fraPerPay->font();
    bold.setBold(true);
    fraPerPay->setFont(bold);
  }
  lblThisYear = Head(fraPerPay, QStringLiteral("lblThisYear"), QString());
  lblNextYear = Head(fraPerPay, QStringLiteral("lblNextYear"), QString());
  lblEstFederalCur = Head(fraPerPay, QStringLiteral("lblEstFederalCur"), QStringLiteral("Federal"));
  lblEstQuebecCur = Head(fraPerPay, QStringLiteral("lblEstQuebecCur"), QStringLiteral("Quebec"));
  lblEstFederalPlan = Head(fraPerPay, QStringLiteral("lblEstFederalPlan"), QStringLiteral("Federal"));
  lblEstQuebecPlan = Head(fraPerPay, QStringLiteral("lblEstQuebecPlan"), QStringLiteral("Quebec"));
  lblTBTotalCur = Figure(fraPerPay, QStringLiteral("lblTBTotalCur"));
  lblTBTotalQCur = Figure(fraPerPay, QStringLiteral("lblTBTotalQCur"));
  lblTBTotalPlan = Figure(fraPerPay, QStringLiteral("lblTBTotalPlan"));
  lblTBTotalQPlan = Figure(fraPerPay, QStringLiteral("lblTBTotalQPlan"));
  lblTBPerPdCur = Figure(fraPerPay, QStringLiteral("lblTBPerPdCur"));
  lblTBPerPdQCur = Figure(fraPerPay, QStringLiteral("lblTBPerPdQCur"));
  lblTBPerPdPlan = Figure(fraPerPay, QStringLiteral("lblTBPerPdPlan"));
  lblTBPerPdQPlan = Figure(fraPerPay, QStringLiteral("lblTBPerPdQPlan"));
  for (int i : {2, 4, 5, 6, 7, 8, 9}) txt[i]->setParent(fraPerPay);
  for (int i : {6, 8}) {
    QSizePolicy p = txt[i]->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    txt[i]->setSizePolicy(p);
  }
  {
    auto* g = new QGridLayout(fraPerPay);
    g->setContentsMargins(6, 2, 6, 4);
    g->setVerticalSpacing(2);
    auto caption = [&](const char* text) { return new QLabel(QString::fromLatin1(text), fraPerPay); };
    auto* perYear = new QHBoxLayout;
    perYear->setSpacing(6);
    perYear->addWidget(caption("Pay periods per year"));
    perYear->addWidget(txt[2]);
    perYear->addStretch(1);
    g->addLayout(perYear, 0, 0);
    g->addWidget(lblThisYear, 0, 1, 1, 2);
    g->addWidget(lblNextYear, 0, 3, 1, 2);
    g->addWidget(caption("Pay periods to date"), 1, 0);
    g->addWidget(txt[4], 1, 1, 1, 2, Qt::AlignHCenter);
    g->addWidget(txt[9], 1, 3, 1, 2, Qt::AlignHCenter);
    g->addWidget(lblEstFederalCur, 2, 1);
    g->addWidget(lblEstQuebecCur, 2, 2);
    g->addWidget(lblEstFederalPlan, 2, 3);
    g->addWidget(lblEstQuebecPlan, 2, 4);
    g->addWidget(caption("Amount for the year (all vehicles)"), 3, 0);
    g->addWidget(lblTBTotalCur, 3, 1);
    g->addWidget(lblTBTotalQCur, 3, 2);
    g->addWidget(lblTBTotalPlan, 3, 3);
    g->addWidget(lblTBTotalQPlan, 3, 4);
    g->addWidget(caption("Amount included to date"), 4, 0);
    for (int c = 0; c < 4; ++c) g->addWidget(txt[5 + c], 4, 1 + c);
    g->addWidget(caption("Amount per remaining pay period"), 5, 0);
    g->addWidget(lblTBPerPdCur, 5, 1);
    g->addWidget(lblTBPerPdQCur, 5, 2);
    g->addWidget(lblTBPerPdPlan, 5, 3);
    g->addWidget(lblTBPerPdQPlan, 5, 4);
    g->setColumnStretch(0, 1);
    // Only the frame's caption is bold.
    QFont plain = font;
    plain.setBold(false);
    for (QWidget* w : fraPerPay->findChildren<QWidget*>()) w->setFont(plain);
  }
  // Every figure cell and amount field holds the widest amount it can show, a nine-digit negative
  // "(999,999,999)", in the font it is drawn in; a narrower cell would cut the leading digits.
  {
    const QString widest = QStringLiteral("(000,000,000)");
    // A framed label indents its text by half an "x".
    auto fit = [&](QLabel* l) {
      l->setMinimumWidth(l->fontMetrics().horizontalAdvance(widest) + 2 * l->frameWidth() +
                         l->fontMetrics().horizontalAdvance(QLatin1Char('x')) + 4);
    };
    for (int i = 1; i <= 8; ++i) fit(lblTB[i]);
    for (QLabel* l : {lblTBTotalCur, lblTBTotalQCur, lblTBTotalPlan, lblTBTotalQPlan, lblTBPerPdCur, lblTBPerPdQCur,
                      lblTBPerPdPlan, lblTBPerPdQPlan})
      fit(l);
    for (int i = 5; i <= 8; ++i)
      txt[i]->setMinimumWidth(txt[i]->fontMetrics().horizontalAdvance(widest) +
                              2 * txt[i]->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, txt[i]) + 8);
  }
  // Two-digit fields need little room.
  for (int i : {2, 4, 9}) txt[i]->setFixedWidth(txt[i]->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 16);

  // The vehicle list and its header.
  lblVehicles = new QLabel(this);
  lblVehicles->setObjectName(QStringLiteral("lblVehicles"));
  lstVehicles = new VehicleListBox(this);
  lstVehicles->setObjectName(QStringLiteral("lstVehicles"));
  lstVehicles->setToolTip(QStringLiteral("Click to select vehicle"));
  lstVehicles->setFont(ListFont());
  lstVehicles->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  lstVehicles->onClick = [this](int row) { lstVehicles_Click(row); };
  lstVehicles->onDoubleClick = [this] { lstVehicles_DblClick(); };
  lstVehicles->onDelete = [this] { lstVehicles_Delete(); };
  connect(lstVehicles, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { lstVehicles_Click(lstVehicles->row(item)); });
  connect(lstVehicles, &QListWidget::itemDoubleClicked, this, [this] { lstVehicles_DblClick(); });
  lblVehicles->setFont(ListFont());
  // The header's text starts where the entries' text starts.
  lblVehicles->setIndent(lstVehicles->frameWidth() +
                         lstVehicles->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lstVehicles) + 1);

  // The record's fields as the window shows and saves them.
  auto bindText = [this](const char* field, const char* caption, int i) {
    mech->Bind({QLatin1String(field), QLatin1String(caption), {txt[i]}, [this, i] { return QVariant(txt[i]->text()); },
                [this, i](const QVariant& v) { txt[i]->setText(CStrX(v)); }, {}});
  };
  auto bindWhole = [this](const char* field, const char* caption, int i) {
    mech->Bind({QLatin1String(field), QLatin1String(caption), {txt[i]},
                [this, i] { return QVariant(static_cast<int>(CIntX(txt[i]->text()))); },
                [this, i](const QVariant& v) { txt[i]->setText(i == 2 ? CStrX(v) : FormatLong(v)); }, {}});
  };
  auto bindAmount = [this](const char* field, const char* caption, int i) {
    mech->Bind({QLatin1String(field), QLatin1String(caption), {txt[i]},
                [this, i] { return QVariant(CCurX(txt[i]->text()).ToDouble()); },
                [this, i](const QVariant& v) { txt[i]->setText(FormatCur(v)); },
                [](const QVariant& v) { return FormatCur(v); }});
  };
  auto bindBox = [this](const char* field, const char* caption, QCheckBox* box) {
    mech->Bind({QLatin1String(field), QLatin1String(caption), {box}, [box] { return QVariant(box->isChecked()); },
                [box](const QVariant& v) { box->setChecked(IsTrue(v)); }, {}});
  };
  bindText("FileNumber", "employee file number", 0);
  bindText("Name", "name", 1);
  bindWhole("PayPeriods", "pay periods per year", 2);
  bindText("Department", "department", 3);
  mech->Bind({QStringLiteral("Prov"), QStringLiteral("province of employment"), {comProv},
              [this] { return QVariant(comProv->currentText()); },
              [this](const QVariant& v) { SetComboText(comProv, CStrX(v)); }, {}});
  bindBox("Salesperson", "salesperson box", chkSalesperson);
  bindBox("UseOptionalCalc", "optional operating cost calculation box", chkUseOptionalCalc);
  bindBox("MultipleVehicle", "multiple vehicle box", chkMultipleVehicle);
  bindWhole("PayPeriodsToDateCur", "pay periods to date (current year)", 4);
  bindWhole("PayPeriodsToDatePlan", "pay periods to date (planning year)", 9);
  bindAmount("TBIncludedCur", "benefit included in pay to date (current year)", 5);
  bindAmount("TBIncludedQCur", "Quebec benefit included in pay to date (current year)", 6);
  bindAmount("TBIncludedPlan", "benefit included in pay to date (planning year)", 7);
  bindAmount("TBIncludedQPlan", "Quebec benefit included in pay to date (planning year)", 8);

  // Leaving rules.
  mech->OnLeave(txt[1], [this] {
    // The name shows in the main window before it is saved.
    if (gMainScrn) gMainScrn->lblEmployee->setText(txt[1]->text());
    return true;
  });
  for (int i : {2, 4, 9})
    mech->OnLeave(txt[i], [this] {
      ConfigureForm();
      return true;
    });
  for (int i : {5, 6, 7, 8})
    mech->OnLeave(txt[i], [this, i] {
      FormatAmount(txt[i]);
      ConfigureForm();
      return true;
    });
  mech->OnLeave(comProv, [this] { return IsProv(comProv->currentText()); });

  // Upper part.
  auto* upper = new QGridLayout;
  upper->setVerticalSpacing(3);
  upper->addWidget(new QLabel(QStringLiteral("Employee file number"), this), 0, 0);
  upper->addWidget(txt[0], 0, 1);
  upper->addWidget(new QLabel(QStringLiteral("Department"), this), 0, 2, Qt::AlignRight);
  upper->addWidget(txt[3], 0, 3);
  upper->addWidget(new QLabel(QStringLiteral("Employee name"), this), 1, 0);
  upper->addWidget(txt[1], 1, 1, 1, 3);
  upper->addWidget(new QLabel(QStringLiteral("Province of employment"), this), 2, 0);
  upper->addWidget(comProv, 2, 1, Qt::AlignLeft);
  upper->addWidget(chkSalesperson, 2, 2, 1, 2);
  upper->addWidget(chkUseOptionalCalc, 3, 0, 1, 2);
  upper->addWidget(chkMultipleVehicle, 3, 2, 1, 2);
  upper->setColumnStretch(1, 1);
  txt[3]->setFixedWidth(txt[3]->fontMetrics().horizontalAdvance(QStringLiteral("WWWWWW")) + 12);
  comProv->setFixedWidth(qMax(comProv->minimumSizeHint().width(),
                              comProv->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 40));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(mech->Toolbar());
  auto* body = new QVBoxLayout;
  body->setContentsMargins(8, 4, 8, 6);
  body->setSpacing(4);
  body->addLayout(upper);
  body->addWidget(fraTB);
  body->addWidget(fraPerPay);
  body->addSpacing(2);
  auto* list = new QVBoxLayout;
  list->setSpacing(0);
  list->addWidget(lblVehicles);
  list->addWidget(lstVehicles, 1);
  body->addLayout(list, 1);
  outer->addLayout(body, 1);

  // The upper fields in the order of the employee's record; then the pay periods per year and one year's
  // column at a time: its pay periods to date, then the amounts included to date (federal, Quebec).
  QWidget* order[] = {txt[0], txt[1], txt[3], comProv, chkSalesperson, chkUseOptionalCalc, chkMultipleVehicle,
                      txt[2], txt[4], txt[5], txt[6], txt[9], txt[7], txt[8], lstVehicles};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  lblCurYear->setText(QStringLiteral("Current year (%1)").arg(kCurYear));
  lblPlanYear->setText(QStringLiteral("Planning year (%1)").arg(kPlanYear));
  lblThisYear->setText(QString::number(kCurYear));
  lblNextYear->setText(QString::number(kPlanYear));
  lblVehicles->setText(PadR(QStringLiteral("Vehicles"), 36) + PadR(QStringLiteral("Available"), 11) +
                       QStringLiteral("Returned"));
  mech->Install();
}

bool Employee::LoadFields() {
  try {
    mech->changed.clear();
    if (!rsEmployee || LevelCount(EditLevel::Employee) == 0) return false;
    RecordsetPtr rs = rsEmployee;
    auto value = [&](const char* name) { return CStrX(rs->Value(QLatin1String(name))); };
    mech->bLoading = true;
    SetIfChanged(txt[0], value("FileNumber"));
    SetIfChanged(txt[1], value("Name"));
    SetIfChanged(txt[2], value("PayPeriods"));
    SetIfChanged(txt[3], value("Department"));
    SetComboText(comProv, value("Prov"));
    chkSalesperson->setChecked(IsTrue(rs->Value(QStringLiteral("Salesperson"))));
    chkUseOptionalCalc->setChecked(IsTrue(rs->Value(QStringLiteral("UseOptionalCalc"))));
    chkMultipleVehicle->setChecked(IsTrue(rs->Value(QStringLiteral("MultipleVehicle"))));
    // The counts and amounts go in as FormatData formats them, so that a move lays each out once; until
    // FormatData the figures still come from the text as loaded (see LoadedText). A value that is not a
    // plain number goes in as it is, for FormatData to format as always.
    for (int i : {4, 9, 5, 6, 7, 8}) loaded_[i].formatted = false;  // a field not reached keeps its text
    loadedPending_ = true;
    for (const auto& [i, name, amount] : {std::tuple{4, "PayPeriodsToDateCur", false},
                                          std::tuple{9, "PayPeriodsToDatePlan", false},
                                          std::tuple{5, "TBIncludedCur", true}, std::tuple{6, "TBIncludedQCur", true},
                                          std::tuple{7, "TBIncludedPlan", true}, std::tuple{8, "TBIncludedQPlan", true}}) {
      const QVariant v = rs->Value(QLatin1String(name));
      Loaded& l = loaded_[i];
      l.raw = CStrX(v).left(txt[i]->maxLength());
      l.formatted = amount ? v.typeId() == QMetaType::Double && std::fabs(v.toDouble()) < 1e12
                           : v.typeId() == QMetaType::Int;
      if (l.formatted) l.shown = amount ? FormatCur(l.raw) : FormatLong(l.raw);
      SetIfChanged(txt[i], l.formatted ? l.shown : l.raw);
    }
    mech->RememberLoaded();
    // Still loading: an employee without a name is not a change (the next save stores the name shown).
    if (IsEmptyString(txt[1]->text())) txt[1]->setText(kUnnamed);
    kbl::ShowCurrentEmployeeName();
    OpenVehicleRecordset();
    mech->bLoading = false;
    return true;
  } catch (...) {
    mech->bLoading = false;
    ReportError(QStringLiteral("Employee.LoadFields"));
    return false;
  }
}

void Employee::ConfigureForm(int vCalcMode) {
  try {
    const bool dealer =
        LevelCount(EditLevel::Company) > 0 && IsTrue(rsCompany->Value(QStringLiteral("Dealership")));
    chkSalesperson->setEnabled(dealer);
    // Unchecking runs the box's own handler: a change outside loading, and this again.
    if (!dealer) chkSalesperson->setChecked(false);
    ShowTB(vCalcMode);
  } catch (...) {
    ReportError(QStringLiteral("Employee.ConfigureForm"));
  }
}

void Employee::CheckBoxClick(const char* handler) {
  try {
    if (mech->bLoading || mech->bFormatting) return;
    ConfigureForm();
  } catch (...) {
    ReportError(QStringLiteral("Employee.") + QLatin1String(handler));
  }
}

void Employee::FormatAmount(QLineEdit* edit) {
  const bool keep = mech->bFormatting;
  mech->bFormatting = true;
  edit->setText(FormatCur(edit->text()));
  mech->bFormatting = keep;
}

void Employee::FormatData() {
  try {
    mech->bFormatting = true;
    // A field still showing what LoadFields formatted keeps it.
    auto format = [&](int i, QString (*fn)(const QVariant&)) {
      SetIfChanged(txt[i], Untouched(i) ? loaded_[i].shown : fn(txt[i]->text()));
    };
    format(4, FormatLong);
    format(9, FormatLong);
    for (int i = 5; i <= 8; ++i) format(i, FormatCur);
    loadedPending_ = false;
    mech->bFormatting = false;
  } catch (...) {
    mech->bFormatting = false;
    loadedPending_ = false;
    ReportError(QStringLiteral("Employee.FormatData"));
  }
}

bool Employee::EditsOK() {
  try {
    if (IsProv(comProv->currentText())) return true;
    comProv->setFocus(Qt::OtherFocusReason);
    return false;
  } catch (...) {
    ReportError(QStringLiteral("Employee.EditsOK"));
    return false;
  }
}

void Employee::UpdateEmployee() {
  try {
    if (IsEmptyString(txt[1]->text())) txt[1]->setText(kUnnamed);
    // Another workstation's change to a field changed here is settled first: the salesperson rule acts
    // only on what this save will write.
    if (!mech->ResolveConflicts()) return;
    FixVehicleRecords();
    if (!mech->WriteChanged()) return;
    mech->changed.clear();
    // The main window shows the name as saved, also when the name field was never left.
    kbl::ShowCurrentEmployeeName();
    ConfigureForm();
    // The salesperson flag and the province govern the Vehicle window.
    if (EditMechanics* vehicle = OpenEditWindow(EditLevel::Vehicle))
      if (vehicle->ops.ConfigureForm) vehicle->ops.ConfigureForm();
  } catch (...) {
    ReportError(QStringLiteral("Employee.UpdateEmployee"));
  }
}

void Employee::FixVehicleRecords() {
  try {
    if (!mech->WillWrite(QStringLiteral("Salesperson")) || IsTrue(rsEmployee->Value(QStringLiteral("Salesperson"))) ||
        !chkSalesperson->isChecked())
      return;
    RecordsetPtr rs = rsVehicle;
    const bool hasPlace = rs && rs->IsOpen() && rs->AbsolutePosition() >= 0;
    const Bookmark place = hasPlace ? rs->GetBookmark() : 0;
    bool any = false;
    if (rs && rs->IsOpen() && rs->RecordCount() > 0) {
      for (rs->MoveFirst(); !rs->EOF_() && !any; rs->MoveNext()) any = AvailableInEitherYear(rs);
      // Back on a record before anything can redraw the figures: unticking the box below recomputes
      // them from the current vehicle, and a scan that ran off the end leaves none.
      if (hasPlace) rs->SetBookmark(place);
      else rs->MoveFirst();
    }
    if (any) {
      const int answer = MsgBox(
          QStringLiteral("You are changing this employee to a salesperson. Vehicle costs and other vehicle information "
                         "must be updated.  Click Yes to make the changes, No to leave this employee as a "
                         "non-salesperson."),
          vbYesNo, vbQuestion, QStringLiteral("Update Vehicle Information for Salesperson?"), vbNo);
      if (answer == vbYes) {
        const double aveCost = CCurX(rsCompany->Value(QStringLiteral("AveCostCurr"))).ToDouble();
        for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) {
          if (!AvailableInEitherYear(rs)) continue;
          rs->Edit();
          rs->SetValue(QStringLiteral("Description"), QStringLiteral("Vehicle at average cost"));
          rs->SetValue(QStringLiteral("SerialNumber"), QString());
          rs->SetValue(QStringLiteral("Leased"), false);
          rs->SetValue(QStringLiteral("CostType"), QStringLiteral("C"));
          rs->SetValue(QStringLiteral("Cost"), aveCost);
          rs->SetValue(QStringLiteral("GST"), 0);
          rs->SetValue(QStringLiteral("PST"), 0);
          rs->Update();
        }
        if (hasPlace) rs->SetBookmark(place);
        else rs->MoveFirst();
      } else {
        MsgBox(QStringLiteral("Employee NOT changed to salesperson."), vbOKOnly);
        chkSalesperson->setChecked(false);
      }
    }
    ShowVehicleList();
    if (hasPlace) {
      rs->SetBookmark(place);
      // The list marked the remembered vehicle; it must show the one that stays current.
      MarkEntry(static_cast<int>(rs->AbsolutePosition()));
    }
    RefreshVehicleForm();
  } catch (...) {
    ReportError(QStringLiteral("Employee.FixVehicleRecords"));
  }
}

void Employee::NewEmployee() {
  try {
    if (AskSavePrompts(true, true, false) == vbCancel) return;
    RecordsetPtr company = rsCompany;
    RecordsetPtr rs = rsEmployee;
    rs->AddNew();
    for (const char* name : {"CompanyNumber", "Prov", "PayPeriods", "PayPeriodsToDateCur", "PayPeriodsToDatePlan"})
      rs->SetValue(QLatin1String(name), company->Value(QLatin1String(name)));
    rs->SetValue(QStringLiteral("Salesperson"), IsTrue(company->Value(QStringLiteral("Dealership"))));
    rs->SetValue(QStringLiteral("UseOptionalCalc"), true);
    rs->SetValue(QStringLiteral("MultipleVehicle"), false);
    rs->Update();
    rs->SetBookmark(rs->LastModified());
    LoadFields();
    ConfigureForm();
    FormatData();
    show();
    raise();
    activateWindow();
    txt[1]->setFocus(Qt::OtherFocusReason);
    SelectedText(txt[1]);
  } catch (...) {
    ReportError(QStringLiteral("Employee.NewEmployee"));
  }
}

void Employee::ShowTB(int vCalcMode) {
  try {
    if (LevelCount(EditLevel::Employee) == 0) return;
    const bool quebec = IsQuebec();
    const long count = LevelCount(EditLevel::Vehicle);
    unsigned long shown = ErrorsShown();
    RecordsetPtr copy;  // the per-pay figures walk the copy IsCombined made, if it made one
    const bool combinable = IsCombined(&copy);
    // Told once: the per-pay figures below take it as it is unless telling it showed an error.
    const int known = ErrorsShown() == shown ? combinable : -1;
    if (combinable) {
      chkMultipleVehicle->setEnabled(true);
    } else {
      chkMultipleVehicle->setEnabled(false);
      // Clearing a ticked box runs its handler: a change outside loading, and the figures again.
      chkMultipleVehicle->setChecked(false);
    }
    const bool combined = chkMultipleVehicle->isChecked();
    for (int i : {1, 2}) lblTB[i]->setVisible(count > 0);
    for (QLabel* l : {lblTB[3], lblTB[4], lblTBHead[1], lblTBHead[2]}) l->setVisible(count > 0 && quebec);
    for (QLabel* l : {lblTB[5], lblTB[6], lblTBHead[5], lblTBHead[6]}) l->setVisible(combined);
    for (QLabel* l : {lblTB[7], lblTB[8], lblTBHead[3], lblTBHead[4]}) l->setVisible(combined && quebec);
    if (count == 0) {
      // Nothing to compute, but the per-pay-period figures of the employee shown before must go too.
      if (vCalcMode == 0) PerPay(known, nullptr);
      return;
    }
    Shown single;
    shown = ErrorsShown();
    single.figure[0] = CalcTB(rsVehicle, true, &single.read[0]);
    const QString current = Whole(single.figure[0]);
    lblTB[1]->setText(current);
    lblTB[3]->setText(current);
    single.figure[1] = CalcTB(rsVehicle, false, &single.read[1]);
    const QString planning = Whole(single.figure[1]);
    lblTB[2]->setText(planning);
    lblTB[4]->setText(planning);
    if (vCalcMode != 0) return;
    try {
      single.position = rsVehicle->AbsolutePosition();
      if (single.position >= 0) single.bookmark = rsVehicle->GetBookmark();
    } catch (...) {
      single.position = -1;  // the sum finds out for itself
    }
    // Computed without an error shown, the same inputs give the same figure again without one.
    single.reusable = single.position >= 0 && ErrorsShown() == shown;
    PerPay(known, &single, copy);
  } catch (...) {
    ReportError(QStringLiteral("Employee.ShowTB"));
  }
}

void Employee::ShowPerPay(int) { PerPay(-1, nullptr); }

namespace {

bool SameInput(const VehicleYearInput& a, const VehicleYearInput& b) {
  return a.costBasis.Raw() == b.costBasis.Raw() && a.costType == b.costType && a.salesperson == b.salesperson &&
         a.days == b.days && a.totalKm == b.totalKm && a.personalKm == b.personalKm &&
         a.sbcReimb.Raw() == b.sbcReimb.Raw() && a.opCostReimb.Raw() == b.opCostReimb.Raw() &&
         a.actualCost.Raw() == b.actualCost.Raw() && a.useOptional == b.useOptional && a.bCurr == b.bCurr;
}

bool SameRead(const VehicleTBRead& a, const VehicleTBRead& b) {
  return a.valid && b.valid && a.inYear == b.inYear && (!a.inYear || SameInput(a.in, b.in));
}

// CalcTB of one vehicle of the sum, with the employee and company read once (ctx); known: the
// figure of the same record computed before and what it was computed from.
Currency SumTB(const RecordsetPtr& rs, bool bCurr, const std::optional<EmployeeTBContext>& ctx,
               const VehicleTBRead* knownRead, Currency knownFigure) {
  if (!ctx) return CalcTB(rs, bCurr);
  try {
    const VehicleTBRead read = ReadVehicleTB(rs, bCurr, *ctx);
    if (knownRead && SameRead(*knownRead, read)) return knownFigure;
    return BenefitOf(read);
  } catch (...) {
    ReportError(QStringLiteral("Employee.CalcTB"));
    return Currency();
  }
}

}  // namespace

void Employee::PerPay(int combinable, const Shown* single, RecordsetPtr copy) {
  try {
    if (LevelCount(EditLevel::Employee) == 0) return;
    const bool quebec = IsQuebec();
    const long count = LevelCount(EditLevel::Vehicle);
    for (QLabel* l : {lblTBTotalCur, lblTBTotalPlan, lblTBPerPdCur, lblTBPerPdPlan}) l->setVisible(count > 0);
    for (QWidget* w : std::initializer_list<QWidget*>{lblEstFederalCur, lblEstQuebecCur, lblEstFederalPlan,
                                                     lblEstQuebecPlan, lblTBTotalQCur, lblTBPerPdQCur,
                                                     lblTBTotalQPlan, lblTBPerPdQPlan, txt[6], txt[8]})
      w->setVisible(count > 0 && quebec);
    if (count == 0) return;

    // A copy, so that the selected vehicle stays current.
    if (!copy) copy = rsVehicle->Clone();
    Currency current, planning;
    if (chkMultipleVehicle->isChecked() && (combinable < 0 ? IsCombined() : combinable != 0)) {
      current = CalcTBCombined(copy, true);
      planning = CalcTBCombined(copy, false);
      lblTB[5]->setText(Whole(current));
      lblTB[7]->setText(Whole(current));
      lblTB[6]->setText(Whole(planning));
      lblTB[8]->setText(Whole(planning));
    } else {
      // The employee and company as CalcTB reads them, once; read this way they are read alike for
      // every vehicle. When they cannot be read, each vehicle's CalcTB reports it as always.
      std::optional<EmployeeTBContext> ctx;
      try {
        ctx = ReadTBContext();
      } catch (const ProgramEnded&) {
        throw;
      } catch (...) {
      }
      long i = 0;
      for (copy->MoveFirst(); !copy->EOF_(); copy->MoveNext(), ++i) {
        bool known = false;
        if (single && single->reusable && i == single->position) {
          try {
            known = copy->GetBookmark() == single->bookmark;
          } catch (...) {
          }
        }
        current += SumTB(copy, true, ctx, known ? &single->read[0] : nullptr, single ? single->figure[0] : Currency());
        planning += SumTB(copy, false, ctx, known ? &single->read[1] : nullptr, single ? single->figure[1] : Currency());
      }
    }
    lblTBTotalCur->setText(Whole(current));
    lblTBTotalQCur->setText(Whole(current));
    lblTBTotalPlan->setText(Whole(planning));
    lblTBTotalQPlan->setText(Whole(planning));

    // What is left of the year's benefit, spread over the pay periods still to come.
    auto perPeriod = [&](Currency total, int toDate, int federal, int quebecIncluded, QLabel* fed, QLabel* qc) {
      const int16_t remaining = static_cast<int16_t>(CIntX(txt[2]->text()) - CIntX(LoadedText(toDate)));
      if (remaining <= 0) {
        fed->setText(QStringLiteral("0"));
        qc->setText(QStringLiteral("0"));
        return;
      }
      fed->setText(FormatCur((total - CCurX(LoadedText(federal))).ToDouble() / remaining));
      qc->setText(FormatCur((total - CCurX(LoadedText(quebecIncluded))).ToDouble() / remaining));
    };
    perPeriod(current, 4, 5, 6, lblTBPerPdCur, lblTBPerPdQCur);
    perPeriod(planning, 9, 7, 8, lblTBPerPdPlan, lblTBPerPdQPlan);
  } catch (...) {
    ReportError(QStringLiteral("Employee.ShowPerPay"));
  }
}

bool Employee::Untouched(int i) const {
  const QLineEdit* e = txt[i];
  return loadedPending_ && loaded_[i].formatted && e->text() == loaded_[i].shown && !e->isModified() &&
         !e->isUndoAvailable() && !e->isRedoAvailable();
}

QString Employee::LoadedText(int i) const { return Untouched(i) ? loaded_[i].raw : txt[i]->text(); }

void Employee::MarkEntry(int row) {
  const QSignalBlocker block(lstVehicles);
  lstVehicles->setCurrentRow(row);
}

void Employee::ShowVehicleList() {
  try {
    // Set once; setting the same font again on every move changes nothing but costs a font resolve.
    static const QFont* const listFont = new QFont(ListFont());  // kept to the end, as fonts go with the program
    if (!lstVehicles->testAttribute(Qt::WA_SetFont) || lstVehicles->font() != *listFont) lstVehicles->setFont(*listFont);
    lstVehicles->clear();
    RecordsetPtr rs = rsVehicle;
    if (rs && rs->IsOpen() && rs->RecordCount() > 0) {
      std::vector<long> numbers;
      for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) {
        auto* item = new QListWidgetItem(PadR(rs->Value(QStringLiteral("Description")), 35) + QStringLiteral(" ") +
                                         PadR(FormatMedDate(rs->Value(QStringLiteral("DateAvailable"))), 11) +
                                         FormatMedDate(rs->Value(QStringLiteral("DateReturned"))));
        const int32_t number = CLngX(rs->Value(QStringLiteral("VehicleNumber")));
        item->setData(Qt::UserRole, number);
        lstVehicles->addItem(item);
        numbers.push_back(number);
      }
      // The vehicle the employee last worked with, else the first (found among the numbers just listed).
      const long remembered = LevelCount(EditLevel::Employee) > 0
                                  ? CLngX(rsEmployee->Value(QStringLiteral("CurrentVehicleNumber")))
                                  : -1;
      const auto found = std::find(numbers.begin(), numbers.end(), remembered);
      const long at = found == numbers.end() ? -1 : static_cast<long>(found - numbers.begin());
      if (at < 0) {
        rs->MoveFirst();
        MarkEntry(0);
      } else {
        rs->SetAbsolutePosition(at);
        MarkEntry(static_cast<int>(at));
      }
    }
    if (!lblVehicles->testAttribute(Qt::WA_SetFont) || lblVehicles->font() != lstVehicles->font())
      lblVehicles->setFont(lstVehicles->font());
    lblVehicles->setText(PadR(QStringLiteral("Vehicles"), 36) + PadR(QStringLiteral("Available"), 11) +
                         QStringLiteral("Returned"));
  } catch (...) {
    ReportError(QStringLiteral("Employee.ShowVehicleList"));
  }
}

void Employee::lstVehicles_Click(int row) {
  clickCancelled_ = false;
  try {
    if (mech->bLoading || row < 0 || row >= lstVehicles->count()) return;
    const QVariant number = lstVehicles->item(row)->data(Qt::UserRole);
    if (AskSaveVehicle() == vbCancel) {
      clickCancelled_ = true;
      // The list keeps showing the vehicle that stays current.
      if (LevelCount(EditLevel::Vehicle) > 0) MarkEntry(static_cast<int>(rsVehicle->AbsolutePosition()));
      return;
    }
    // A save may have re-read the vehicles in a new order: the clicked vehicle is found by its number.
    int at = -1;
    for (int i = 0; i < lstVehicles->count() && at < 0; ++i)
      if (lstVehicles->item(i)->data(Qt::UserRole) == number) at = i;
    if (at < 0 || at >= LevelCount(EditLevel::Vehicle)) return;
    rsVehicle->SetAbsolutePosition(at);
    MarkEntry(at);
    RefreshVehicleForm();
    ConfigureForm(1);
  } catch (...) {
    ReportError(QStringLiteral("Employee.lstVehicles_Click"));
  }
}

void Employee::lstVehicles_DblClick() {
  try {
    // The click that came with the double click has picked the vehicle, unless its prompt was cancelled.
    if (clickCancelled_) return;
    if (Links().vehicleEdit) Links().vehicleEdit();
  } catch (...) {
    ReportError(QStringLiteral("Employee.lstVehicles_DblClick"));
  }
}

void Employee::lstVehicles_Delete() {
  try {
    if (Links().vehicleDelete) Links().vehicleDelete();
  } catch (...) {
    ReportError(QStringLiteral("Employee.lstVehicles_KeyDown"));
  }
}

Employee* EmployeeWindow() { return EditWindowOf<Employee>(EditLevel::Employee); }

Employee* ShowEmployeeWindow() {
  return ShowEditWindowOf<Employee>(EditLevel::Employee, [](Employee* e) { LoadProvinceBox(e->mech, e->comProv); });
}

namespace {

bool NoCompany() {
  if (LevelCount(EditLevel::Company) > 0) return false;
  MsgBox(QStringLiteral("You must create a company before you can work with employees."), vbOKOnly);
  return true;
}

}  // namespace

void mnuEmployeeNew_Click() {
  try {
    if (!DatabaseOpen()) return;
    if (NoCompany()) return;
    ShowEmployeeWindow()->NewEmployee();
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuEmployeeNew_Click"));
  }
}

void mnuEmployeeEdit_Click() {
  try {
    if (!DatabaseOpen()) return;
    if (NoCompany()) return;
    if (AskSaveVehicle() == vbCancel) return;
    EditCurrentRecord(ShowEmployeeWindow()->mech);
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuEmployeeEdit_Click"));
  }
}

void ShowVehicleList() {
  if (Employee* e = EmployeeWindow()) e->ShowVehicleList();
}

void RefreshVehicleForm() {
  try {
    if (EditMechanics* m = OpenEditWindow(EditLevel::Vehicle)) m->Refresh();
  } catch (...) {
    ReportError(QStringLiteral("Employee.RefreshVehicleForm"));
  }
}

void MoveInVehicleList() {
  try {
    Employee* e = EmployeeWindow();
    if (!e) return;
    if (LevelCount(EditLevel::Vehicle) > 0) {
      const QSignalBlocker block(e->lstVehicles);
      e->lstVehicles->setCurrentRow(static_cast<int>(rsVehicle->AbsolutePosition()));
    }
    e->ConfigureForm(1);
  } catch (...) {
    ReportError(QStringLiteral("Employee.MoveInVehicleList"));
  }
}

void InstallEmployeeWindow() {
  Chain().ShowVehicleList = [] { ShowVehicleList(); };
  Chain().RefreshVehicleForm = [] { RefreshVehicleForm(); };
  MainHooks().ConfigureEmployeeForm = [] {
    if (Employee* e = EmployeeWindow()) e->ConfigureForm();
  };
  if (!gMainScrn || gMainScrn->property("kblEmployeeWindow").toBool()) return;
  gMainScrn->setProperty("kblEmployeeWindow", true);
  // The toolbar's Employees button follows the Edit item.
  for (auto [item, command] : {std::pair{gMainScrn->mnuEmployeeNew, &mnuEmployeeNew_Click},
                               std::pair{gMainScrn->mnuEmployeeEdit, &mnuEmployeeEdit_Click}}) {
    QObject::connect(item, &QAction::triggered, item, [command] { command(); });
    item->setEnabled(true);
  }
}

}  // namespace kbl
