#pragma once
// The one way all three edit windows (Company, Employee, Vehicle) work: the changed marker and the
// loading/formatting flags, the save prompts, the four moves, the refresh of a lower window, the
// toolbar and the keys, Enter as Tab, text selected on entry, leaving rules, closing and placement.
// A window builds its controls, hands its own operations over in an EditOps and calls Install().
#include <QObject>
#include <QString>
#include <functional>
#include <map>

class QAction;
class QCloseEvent;
class QKeyEvent;
class QComboBox;
class QAbstractButton;
class QLineEdit;
class QToolBar;
class QWidget;

namespace kbl {

// The three levels of the record chain, in the order the save prompts are asked from the bottom up.
enum class EditLevel { Company = 0, Employee = 1, Vehicle = 2 };

// The commands every edit window has (its toolbar buttons and keys).
enum class EditCommand { New, Save, Print, Companies, Employees, Vehicles, Delete, First, Previous, Next, Last, Close };

// What a window plugs into the mechanics.
struct EditOps {
  std::function<bool()> LoadFields;     // true when a record was loaded
  std::function<void()> ConfigureForm;  // captions, enabled states, figures
  std::function<void()> FormatData;     // reformats the displayed amounts
  std::function<bool()> EditsOK;        // true when the fields may be saved
  std::function<void()> Update;         // UpdateCompany, UpdateEmployee, UpdateVehicle
  std::function<void()> New;            // NewCompany, NewEmployee, NewVehicle
  std::function<void()> AfterMove;      // between the move and the load (Vehicle: MoveInVehicleList)
  std::function<void()> AfterClose;     // restores the main window's display after a close
};

// The commands of other windows that the edit windows run: the main window's edit and delete commands
// and the report selection. Filled in by the main window (and the report selection) when they start.
struct EditWindowLinks {
  std::function<void()> companyEdit, employeeEdit, vehicleEdit;
  std::function<void()> companyDelete, employeeDelete, vehicleDelete;
  std::function<void(int)> printStart;  // report selection's Start(1 or 2)
};
EditWindowLinks& Links();

class EditMechanics : public QObject {
  Q_OBJECT
 public:
  // The mechanics become a child of the window; the window's objectName is set to the level's module name.
  EditMechanics(QWidget* window, EditLevel level, EditOps ops);

  EditLevel Level() const { return level_; }
  QWidget* Window() const { return window_; }
  QString Module() const;  // "Company", "Employee", "Vehicle"
  EditOps ops;

  // Window state.
  QString changed;  // the changed marker: "X" while the window holds unsaved changes
  bool bLoading = false;
  bool bFormatting = false;
  bool IsChanged() const;
  // A change by the user: sets the marker unless the window is loading or formatting.
  void MarkChanged();

  // Field wiring. Each call sets the marker on the control's user-visible changes.
  void WatchText(QLineEdit* edit);
  void WatchCombo(QComboBox* combo);     // typing and picking from the list; typing is not completed
  void WatchButton(QAbstractButton* b);  // check boxes and options
  // Typed characters must pass IsValidKey with this filter; refused keys sound the error sound.
  void SetKeyFilter(QWidget* w, const QString& filter);
  // Typed letters become capitals.
  void SetUpperCase(QWidget* w);
  // A text field of the window's field table, named "txt<index>" and watched for changes: figures (those
  // with a key filter) limit what is typed, texts are cut to maxLength.
  QLineEdit* AddField(int index, int maxLength, Qt::Alignment align, const char* filter = nullptr, bool upper = false);
  // The editable province box "comProv": two capitals, nothing completed, changes watched.
  QComboBox* AddProvinceBox();
  // The most characters a field takes from the keyboard. Text the program shows is never cut, so a
  // figure typed with all its digits still shows whole with its thousands separators.
  static void SetTypedLength(QLineEdit* edit, int most);
  // Runs when the focus leaves w for another control of the window; false puts the focus back into w.
  void OnLeave(QWidget* w, std::function<bool()> rule);

  // The toolbar along the window's top edge (buttons in order, with their tool tips).
  QToolBar* Toolbar() const { return toolbar_; }
  QAction* Action(EditCommand c) const;
  // Installs the key handling and field conveniences on every control; call once the controls exist.
  void Install();

  // The commands.
  void Run(EditCommand c);
  void Save();                // runs Update when EditsOK allows it
  void Move(EditCommand c);   // First, Previous, Next, Last
  // Refresh after the current record of this level was replaced from outside the window: loads it,
  // or hides the window (closes it when closeWhenEmpty) when the level has no record.
  void Refresh(bool closeWhenEmpty = false);

  // Opening: restores the stored place (defaults per window) and keeps it on the screen.
  void RestorePlace();
  // Closes the window without its prompt and without storing its place (program end).
  void CloseSilently();

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  bool HandleKey(QObject* obj, QKeyEvent* k);
  bool HandleClose(QCloseEvent* e);
  bool CommandForKey(const QKeyEvent* k, EditCommand* c) const;

  QWidget* window_;
  EditLevel level_;
  QToolBar* toolbar_;
  std::map<EditCommand, QAction*> actions_;
  std::map<QObject*, QString> keyFilters_;
  std::map<QObject*, bool> upper_;
  std::map<QObject*, std::function<bool()>> leave_;
  QObject* entered_ = nullptr;  // the control that last got the focus
  bool silentClose_ = false;
};

// Shows a text in an editable drop-down list, with the list's matching entry current, so that the
// box does not later "pick" that entry by itself when the focus leaves it.
void SetComboText(QComboBox* combo, const QString& text);

// The open edit window of a level (open also while hidden), or null.
EditMechanics* OpenEditWindow(EditLevel level);

// The open window of a level as its own class; null when none is open.
template <class W>
W* EditWindowOf(EditLevel level) {
  EditMechanics* m = OpenEditWindow(level);
  return m ? qobject_cast<W*>(m->Window()) : nullptr;
}

// Opens a level's window: an open one is brought to the front; otherwise make() builds it, its place
// is restored and load() runs its own opening steps (errors reported as "<Module>.Form_Load").
void ShowEditWindow(EditLevel level, const std::function<EditMechanics*(QWidget* parent)>& make,
                    const std::function<void()>& load);
template <class W>
W* ShowEditWindowOf(EditLevel level, const std::function<void(W*)>& load = {}) {
  W* made = nullptr;
  ShowEditWindow(
      level,
      [&](QWidget* parent) {
        made = new W(parent);
        return made->mech;
      },
      [&] {
        if (load) load(made);
      });
  return EditWindowOf<W>(level);
}

// Fills a province box with the codes on opening; no change by the user, and the box starts empty.
void LoadProvinceBox(EditMechanics* m, QComboBox* box);
// Sizes a province list so that all its codes show at once, each whole.
void FitProvinceList(QComboBox* box);

// The rest of the main window's Edit command for an open window: with records, the current one is
// loaded unless the window holds unsaved changes; with none, a new record is started.
void EditCurrentRecord(EditMechanics* m);

// The save prompts. -99 when nothing was asked; otherwise 6 Yes, 7 No, 2 Cancel, with a Yes whose save
// EditsOK refused returned as 2.
int AskSaveCompany();
int AskSaveEmployee();
int AskSaveVehicle();
int AskSave(EditLevel level);
// Asks the chosen prompts in the order vehicle, employee, company and stops at the first 2; returns 2
// when one was cancelled, else -99.
int AskSavePrompts(bool vehicle, bool employee, bool company);

// Closes every open edit window without prompts (the program is ending).
void CloseEditWindowsSilently();

}  // namespace kbl
