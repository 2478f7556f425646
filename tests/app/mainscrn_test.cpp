// The main window: menus, top bar, closing, the per-km rate commands, printer setup, help and About.
#include <gtest/gtest.h>

#include <QAbstractPrintDialog>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/qtestspontaneevent.h>

#include "calc/taxrules.h"
#include "shell/about.h"
#include "shell/helpview.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "screens/maincommands.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"
#include "shell/settings.h"
#include "store/schema.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

using test::KblTest;

class MainScrnTest : public KblTest {
 protected:
  // Order matters here: the base setup runs first, then the province setup, constants, main window
  // and its commands. m is read from gMainScrn only after the window has been shown and its
  // commands installed.
  void SetUp() override {
    KblTest::SetUp();
    ProvSetup();
    SetConstants();
    ShowMainScrn();
    InstallMainCommands();
    m = gMainScrn;
  }
  // The help viewer is deleted before the main window. gMainScrn is then nulled so no later code
  // reaches a deleted window. Both hooks are reset because later tests share them.
  void TearDown() override {
    if (auto* help = FindLoaded(QStringLiteral("HelpView"))) delete help;
    delete gMainScrn;
    gMainScrn = nullptr;
    Chain() = {};
    // Printer tests install runners whose lambdas capture locals of a finished test, so an empty
    // runner replaces them before the next test.
    SetPrintDialogRunner({});
    KblTest::TearDown();
  }
  // A stand-in for the report preview: an inner window named "Preview".
  QWidget* OpenPreview() {
    // The page has no parent until addSubWindow wraps it in a QMdiSubWindow. To remove the
    // preview, a test deletes that wrapper, page->parentWidget().
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Preview"));
    m->mdiArea->addSubWindow(page)->show();
    return page;
  }
  // The close control: a close request that comes from the window system.
  bool CloseByControl() {
    // A fresh QCloseEvent starts out accepted. Marking it spontaneous makes it look like a
    // window-system close rather than close() from code. notify delivers it at once, so isAccepted
    // reports whether the window allowed the close.
    QCloseEvent e;
    QSpontaneKeyEvent::setSpontaneous(&e);
    QApplication::instance()->notify(m, &e);
    return e.isAccepted();
  }
  // The "<absent>" default lets tests tell a key that was never written from one that was written
  // empty.
  QString Setting(const QString& section, const QString& key) {
    return GetSetting(kAppTitle, section, key, QStringLiteral("<absent>"));
  }
  MainScrn* m = nullptr;
};

// Menu captions in order, "-" for a separator, with the item's enabled state ("+" enabled, "0" disabled).
TEST_F(MainScrnTest, MenusCarryTheirCaptionsAccessKeysAndStates) {
  // Each item is '+' (enabled) or '0' (disabled), followed by the caption with & before the access
  // key. A lone "-" is a separator. The trailing space in "&About " is part of the expected
  // caption.
  const std::vector<std::pair<QString, QStringList>> expected = {
      {"&File",
       {"+&Printer Setup...", "-", "0&Bring Forward Previous Year Data", "0&Import DOS Korbela data",
        "0&Database Repair", "-", "+&Set per km rates for operating cost benefit",
        "+&Reset per km rates to default rates", "-", "+E&xit"}},
      {"&Company", {"0&New", "0&Edit", "0&Select", "+&Delete"}},
      {"&Employee", {"0&New", "0&Edit", "0&Select", "+&Delete"}},
      {"&Vehicles", {"0&New", "0&Edit", "+&Delete"}},
      {"&Reports", {"0&Company Summaries", "0&Employee Detailed Computation", "0&Data Entry Form"}},
      {"&Help", {"+&Contents", "+&Search For Help On...", "-", "+&About "}},
  };
  const auto menus = m->menuBar()->actions();
  // Asserting the count first keeps menus[i] in range for every index of expected.
  ASSERT_EQ(menus.size(), static_cast<qsizetype>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(menus[i]->text(), expected[i].first);
    QStringList items;
    for (QAction* a : menus[i]->menu()->actions())
      items << (a->isSeparator() ? QStringLiteral("-") : (a->isEnabled() ? "+" : "0") + a->text());
    // Streaming the menu caption names which menu's items differ.
    EXPECT_EQ(items, expected[i].second) << expected[i].first.toStdString();
  }
}

TEST_F(MainScrnTest, TopBarHoldsTheToolbarTheEmployeeBoxAndTheCount) {
  // tx and ty convert pixels to twips, and each tolerance is one pixel in twips. For example, with
  // ty = 15, a 27-pixel bar gives 405 exactly, and 26 or 28 pixels still pass.
  const double tx = TwipsPerPixelX(m), ty = TwipsPerPixelY(m);
  EXPECT_NEAR(m->topBar->height() * ty, 405, ty);
  QStringList keys, tips;
  // The action order in the toolbar is the left-to-right button order, so the lists compare in
  // that order.
  for (QAction* a : m->tbMain->actions()) {
    keys << a->objectName();
    tips << a->toolTip();
  }
  EXPECT_EQ(keys, QStringList({"Companies", "Employees", "Vehicles"}));
  EXPECT_EQ(tips, QStringList({"Company edit window", "Employee edit window", "Vehicle edit window"}));
  EXPECT_EQ(m->lblEmployee->toolTip(), "Click here to select employee");
  EXPECT_NEAR(m->lblEmployee->width() * tx, 3000, tx);
  EXPECT_EQ(m->lblEmployee->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_EQ(m->lblEmployee->frameShape(), QFrame::Box);
  // At startup the employee box is empty and the count reads as none.
  EXPECT_EQ(m->lblEmployee->text(), "");
  EXPECT_EQ(m->lblNumEmployees->text(), " (No employees) ");
  // Left to right: toolbar, employee box, count.
  EXPECT_LT(m->tbMain->x(), m->lblEmployee->x());
  EXPECT_LT(m->lblEmployee->x(), m->lblNumEmployees->x());
  // The preview toolbar stays hidden until a preview is shown; the MDI area is visible but holds
  // no inner windows.
  EXPECT_FALSE(m->tbPreview->isVisible());
  EXPECT_TRUE(m->mdiArea->isVisible());
  EXPECT_TRUE(m->mdiArea->subWindowList().isEmpty());
}

TEST_F(MainScrnTest, PreviewToolbarTakesTheCountLabelsPlace) {
  QStringList tips;
  for (QAction* a : m->tbPreview->actions()) tips << a->objectName() + "=" + a->toolTip();
  EXPECT_EQ(tips, QStringList({"Next=Next page", "Close=Stop report preview"}));
  // Layout runs from the event loop, so the count's position is read only after pending events are
  // processed.
  QApplication::processEvents();
  const int countX = m->lblNumEmployees->x();
  m->ShowPreviewToolbar(true);
  // Processing events again applies the new layout before the preview toolbar's x is compared with
  // the count's old x.
  QApplication::processEvents();
  EXPECT_TRUE(m->tbPreview->isVisible());
  EXPECT_FALSE(m->lblNumEmployees->isVisible());
  // Right after the employee box, where the count stood (layouts may round a pixel apart with other fonts).
  EXPECT_GE(m->tbPreview->x(), m->lblEmployee->geometry().right());
  EXPECT_NEAR(m->tbPreview->x(), countX, 2);
  // No event processing is needed for these checks, since show and hide change isVisible at once.
  m->ShowPreviewToolbar(false);
  EXPECT_FALSE(m->tbPreview->isVisible());
  EXPECT_TRUE(m->lblNumEmployees->isVisible());
}

// A plain test without the fixture: EmployeeCountText needs no window. The singular is used only
// for 1, the texts keep their padding spaces, and 12 checks a two-digit count.
TEST(EmployeeCount, TextsForNoneOneAndMany) {
  EXPECT_EQ(EmployeeCountText(0), " (No employees) ");
  EXPECT_EQ(EmployeeCountText(1), " 1 employee ");
  EXPECT_EQ(EmployeeCountText(3), " 3 employees ");
  EXPECT_EQ(EmployeeCountText(12), " 12 employees ");
}

TEST_F(MainScrnTest, ToolbarButtonsAndTheEmployeeBoxFollowTheirMenuItems) {
  QStringList ran;
  // Each triggered handler records its action, so the list shows both which actions ran and their
  // order.
  QObject::connect(m->mnuCompanyEdit, &QAction::triggered, [&] { ran << "company edit"; });
  QObject::connect(m->mnuEmployeeSelect, &QAction::triggered, [&] { ran << "employee select"; });
  // Qt creates a QToolButton for each toolbar action. This finds it by the action's objectName and
  // returns nullptr when no action matches.
  auto button = [&](const char* key) {
    for (QAction* a : m->tbMain->actions())
      if (a->objectName() == key) return qobject_cast<QToolButton*>(m->tbMain->widgetForAction(a));
    return static_cast<QToolButton*>(nullptr);
  };
  ASSERT_NE(button("Companies"), nullptr);
  // Disabled items: the button and the box do nothing.
  EXPECT_FALSE(button("Companies")->isEnabled());
  QTest::mouseClick(m->lblEmployee, Qt::LeftButton);
  EXPECT_TRUE(ran.isEmpty());
  // Once the window's code enables its items, they run them.
  m->mnuCompanyEdit->setEnabled(true);
  m->mnuEmployeeSelect->setEnabled(true);
  EXPECT_TRUE(button("Companies")->isEnabled());
  // Vehicles stays disabled, showing that enabling follows each action separately.
  EXPECT_FALSE(button("Vehicles")->isEnabled());
  QTest::mouseClick(button("Companies"), Qt::LeftButton);
  QTest::mouseClick(m->lblEmployee, Qt::LeftButton);
  // Each click ran its own action exactly once, in click order.
  EXPECT_EQ(ran, QStringList({"company edit", "employee select"}));
}

TEST_F(MainScrnTest, CloseControlIsRefusedWhileAPreviewIsOpen) {
  QWidget* page = OpenPreview();
  // With a "Preview" inner window open, the close event is ignored and the main window stays
  // shown. QueryUnload(true) refuses in the same way.
  EXPECT_FALSE(CloseByControl());
  EXPECT_TRUE(m->isVisible());
  EXPECT_FALSE(m->QueryUnload(true));
  // Exit, or any close that is not the close control, goes ahead.
  EXPECT_TRUE(m->QueryUnload(false));
  // Deleting the QMdiSubWindow that wraps the page removes the preview, after which the close
  // control is allowed again.
  delete page->parentWidget();
  EXPECT_TRUE(m->QueryUnload(true));
}

TEST_F(MainScrnTest, UnloadStoresPlacementAndCurrentCompanyAndEndsTheProgram) {
  // The four values are left, top, width and height, as the stored MainLeft, MainTop, MainWidth
  // and MainHeight keys show. Each check allows 15 for rounding through pixels.
  SetPlacement(m, {1440, 720, 8640, 5760});
  // EndsProgram reports whether the call ended the program, while letting the test go on to read
  // what was stored.
  EXPECT_TRUE(test::EndsProgram([&] { m->MDIForm_Unload(); }));
  EXPECT_NEAR(Setting("Settings", "MainLeft").toDouble(), 1440, 15);
  EXPECT_NEAR(Setting("Settings", "MainTop").toDouble(), 720, 15);
  EXPECT_NEAR(Setting("Settings", "MainWidth").toDouble(), 8640, 15);
  EXPECT_NEAR(Setting("Settings", "MainHeight").toDouble(), 5760, 15);
  EXPECT_EQ(Setting("CurrentCompany", "Number"), "0");  // no database, no company
}

TEST_F(MainScrnTest, UnloadWhileMinimisedKeepsTheStoredPlacement) {
  // The seeded 2000 must survive, proving that no placement is written while the window is
  // minimised.
  SaveSetting(kAppTitle, "Settings", "MainLeft", "2000");
  m->showMinimized();
  ASSERT_TRUE(m->isMinimized());
  EXPECT_TRUE(test::EndsProgram([&] { m->MDIForm_Unload(); }));
  EXPECT_EQ(Setting("Settings", "MainLeft"), "2000");
  EXPECT_EQ(Setting("CurrentCompany", "Number"), "0");
}

TEST_F(MainScrnTest, SetRatesAsksFourRatesAndStoresThemInFactors) {
  // Answers are consumed in prompt order. The empty second answer stands for Enter, which keeps
  // the shown initial value.
  for (const char* r : {"0.17", "", "0.16", "0.13"}) dialogs.AnswerText(r);
  m->mnuFileSetRates->trigger();
  ASSERT_EQ(dialogs.requests.size(), 4u);
  EXPECT_EQ(dialogs.requests[0].text, "2000 standard per km rate ");
  // The first prompt's text ends in a space and shows 0.15 as its initial value.
  EXPECT_EQ(dialogs.requests[0].initial, "0.15");
  EXPECT_EQ(Setting("Factors", "KmRateThisYear"), "0.17");
  EXPECT_EQ(Setting("Factors", "KmRateThisYearSman"), "0.12");  // Enter keeps the rate shown
  EXPECT_EQ(Setting("Factors", "KmRateNextYear"), "0.16");
  EXPECT_EQ(Setting("Factors", "KmRateNextYearSman"), "0.13");
  // The rate is applied to the global as well as written to the settings.
  EXPECT_FLOAT_EQ(gKmRateThisYear, 0.17f);
}

TEST_F(MainScrnTest, ResetRatesAsksFirstThenPromptsWithTheDefaults) {
  // The globals are preset so the test can show that answering No leaves them alone.
  gKmRateThisYear = 0.2f;
  gKmRateNextYearSman = 0.3f;
  dialogs.Answer(vbNo);
  m->mnuFileResetRates->trigger();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  const DialogRequest q = dialogs.requests[0];
  EXPECT_EQ(q.text,
            "Click Yes to reset the 2000 and 2001 per kilometre rates for operating cost benefit calculation to "
            "their default values.  When prompted with the default rates, press Enter to  leave as is, or enter a "
            "new value.");
  EXPECT_EQ(q.title, "Reset Default Per Km Rates?");
  EXPECT_EQ(q.buttons, vbYesNo);
  EXPECT_EQ(q.icon, vbQuestion);
  EXPECT_FLOAT_EQ(gKmRateThisYear, 0.2f);  // No changes nothing
  // "<absent>" proves that answering No wrote nothing to the settings.
  EXPECT_EQ(Setting("Factors", "KmRateThisYear"), "<absent>");

  // The requests from the first trigger are dropped, so indexes below start again at zero.
  dialogs.Clear();
  dialogs.Answer(vbYes);
  for (int i = 0; i < 4; ++i) dialogs.AnswerText("");
  m->mnuFileResetRates->trigger();
  // One confirmation plus four rate prompts gives five requests; the prompts start at index 1.
  ASSERT_EQ(dialogs.requests.size(), 5u);
  QStringList initials;
  for (size_t i = 1; i < 5; ++i) initials << dialogs.requests[i].initial;
  // The prompts offer the defaults, not the current globals. gKmRateNextYearSman was 0.3, yet its
  // prompt shows 0.12. Following the ThisYear, ThisYearSman, NextYear, NextYearSman order, the
  // values alternate 0.15 and 0.12.
  EXPECT_EQ(initials, QStringList({"0.15", "0.12", "0.15", "0.12"}));
  EXPECT_EQ(Setting("Factors", "KmRateThisYear"), "0.15");
  EXPECT_EQ(Setting("Factors", "KmRateNextYearSman"), "0.12");
}

TEST_F(MainScrnTest, PrinterSetupShowsPrintWithoutPageRangeAndKeepsTheChoice) {
  const QString pdf = DirFile("chosen.pdf");
  QString title;
  bool pageRange = true;
  // The runner replaces running the dialog and returns its result code. This one records the title
  // and page-range option, checks the dialog edits the program's printer, and picks an output file
  // as a user would.
  SetPrintDialogRunner([&](QPrintDialog& dlg) {
    title = dlg.windowTitle();
    pageRange = dlg.testOption(QAbstractPrintDialog::PrintPageRange);
    EXPECT_EQ(dlg.printer(), &ProgramPrinter());
    dlg.printer()->setOutputFileName(pdf);
    return static_cast<int>(QDialog::Accepted);
  });
  m->mnuFilePrinterSetup->trigger();
  EXPECT_EQ(title, "Print");
  EXPECT_FALSE(pageRange);
  // The choice made in the dialog stays on the program's printer after the dialog closes.
  EXPECT_EQ(ProgramPrinter().outputFileName(), pdf);
  // Cancelling is not an error: nothing is shown.
  SetPrintDialogRunner([](QPrintDialog&) { return static_cast<int>(QDialog::Rejected); });
  m->mnuFilePrinterSetup->trigger();
  EXPECT_TRUE(dialogs.requests.empty());
  // The shared printer's output file is cleared so later tests don't print into this file.
  ProgramPrinter().setOutputFileName(QString());
}

TEST_F(MainScrnTest, HelpWithoutAHelpFileSaysSo) {
  ASSERT_TRUE(gHelpFile.isEmpty());
  // The title set here is expected back as the message box title.
  m->setWindowTitle("Korbela (2000) - Acme");
  // Two OK answers are queued, one for each help command.
  dialogs.Answer(vbOK);
  dialogs.Answer(vbOK);
  m->mnuHelpContents->trigger();
  m->mnuHelpSearch->trigger();
  ASSERT_EQ(dialogs.requests.size(), 2u);
  for (const DialogRequest& r : dialogs.requests) {
    EXPECT_EQ(r.text, "Unable to display Help Contents. There is no Help associated with this project.");
    EXPECT_EQ(r.icon, vbInformation);
    EXPECT_EQ(r.title, "Korbela (2000) - Acme");
    EXPECT_EQ(r.buttons, vbOKOnly);
  }
  // With no help file, the viewer is never created.
  EXPECT_FALSE(IsLoaded("HelpView"));
}

TEST_F(MainScrnTest, HelpViewerShowsContentsAndSearchesKeywords) {
  // The help file is copied into the test's directory. SetupFileNames then finds it there and sets
  // gHelpFile to that path.
  ASSERT_TRUE(QFile::copy(KBL_DATA_DIR "/Kbl00W.HLP", DirFile("Kbl00W.HLP")));
  SetupFileNames();
  ASSERT_EQ(gHelpFile, DirFile("Kbl00W.HLP"));

  m->mnuHelpContents->trigger();
  auto* view = qobject_cast<HelpView*>(FindLoaded("HelpView"));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  // It opens within the screen's available area, with room left for its caption.
  const QRect area = view->screen()->availableGeometry();
  // The frame, extended 40 pixels downward, must fit inside the screen's available area. The
  // area's size is printed on failure.
  EXPECT_TRUE(area.contains(view->frameGeometry().adjusted(0, 0, 0, 40))) << area.width() << "x" << area.height();
  EXPECT_EQ(view->tabs->currentIndex(), 0);
  // The contents list every topic of the file; the page opens on the contents topic.
  ASSERT_GE(view->lstContents->count(), 15);
  EXPECT_EQ(view->lstContents->item(0)->text(), "Korbela 2000 Help: Contents");
  EXPECT_EQ(view->browser->source().fragment(), "contents");
  QStringList topics;
  for (const auto& t : view->Topics()) topics << t.anchor;
  for (const char* needed : {"mainwindow", "company", "employee", "vehicle", "benefit", "standby", "opcost",
                             "reports", "rollfwd", "import", "repair", "kmrates"})
    EXPECT_TRUE(topics.contains(needed)) << needed;
  // Every index entry leads to a topic of the file.
  for (const auto& k : view->Keywords()) EXPECT_TRUE(topics.contains(k.anchor)) << k.text.toStdString();

  // Search opens on the keyword list with nothing typed; typing narrows it, Display shows the topic.
  m->mnuHelpSearch->trigger();
  // The second help command reuses the open viewer and switches it to the keyword tab, index 1.
  EXPECT_EQ(FindLoaded("HelpView"), view);  // the same viewer
  EXPECT_EQ(view->tabs->currentIndex(), 1);
  EXPECT_EQ(view->txtKeyword->text(), "");
  // With nothing typed, the filter shows every keyword of the file.
  EXPECT_EQ(view->lstKeywords->count(), view->Keywords().size());
  // The upper-case typing still matches, so the filter ignores case; "standby charge" must come
  // first.
  QTest::keyClicks(view->txtKeyword, "STANDBY");
  ASSERT_GE(view->lstKeywords->count(), 1);
  EXPECT_EQ(view->lstKeywords->item(0)->text(), "standby charge");
  for (int i = 0; i < view->lstKeywords->count(); ++i)
    EXPECT_TRUE(view->lstKeywords->item(i)->text().contains("standby", Qt::CaseInsensitive));
  // Display moves the browser to the chosen keyword's anchor, here the fragment "standby".
  QTest::mouseClick(view->cmdDisplay, Qt::LeftButton);
  EXPECT_EQ(view->browser->source().fragment(), "standby");
  // keyClicks appends, so the filter becomes "STANDBYzzz", which matches no keyword.
  QTest::keyClicks(view->txtKeyword, "zzz");
  EXPECT_EQ(view->lstKeywords->count(), 0);
}

TEST_F(MainScrnTest, HelpViewerFailureIsShownAsItsDescription) {
  // A file under the expected help name that holds HTML but no topics. SetupFileNames accepts it,
  // but the viewer fails to load it.
  QFile f(DirFile("Kbl00W.HLP"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<html><body><p>nothing here</p></body></html>");
  f.close();
  SetupFileNames();
  dialogs.Answer(vbOK);
  m->mnuHelpContents->trigger();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  // The message is the failure's description, with the file's full path, and it has no icon.
  EXPECT_EQ(dialogs.Last().text, "The help file " + DirFile("Kbl00W.HLP") + " holds no topics");
  EXPECT_EQ(dialogs.Last().icon, vbNoIcon);
  EXPECT_EQ(dialogs.Last().buttons, vbOKOnly);
  EXPECT_FALSE(IsLoaded("HelpView"));
}

TEST_F(MainScrnTest, AboutBoxIsModalWithItsFourLines) {
  QString caption, title, description, version;
  bool modal = false;
  // The box is modal: read and close it from inside its own event loop.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<About*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    modal = box->isModal();
    caption = box->windowTitle();
    title = box->lblTitle->text();
    description = box->lblDescription->text();
    version = box->lblVersion->text();
    EXPECT_TRUE(box->cmdOK->isDefault());
    // Escape closes the box only because OK is its cancel button. Closing it lets trigger return.
    QTest::keyClick(box, Qt::Key_Escape);  // OK is also the cancel button
  });
  m->mnuHelpAbout->trigger();
  EXPECT_TRUE(modal);
  EXPECT_EQ(caption, "About Korbela");
  EXPECT_EQ(title, "Korbela 2000 for Windows");
  EXPECT_EQ(description,
            "Calculates and reports automobile taxable benefits for Canadian federal and provincial jurisdictions.");
  // The version line is the build number, four spaces, then the executable's date.
  EXPECT_EQ(version, "Build # 2000.1.10    " + AppExeDate());
  // No modal window is left open after the box closes.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainScrnTest, ImportAsksItsNoticeAndOpensTheWindowOnYes) {
  // Import stays disabled until SetImportWindow supplies the window opener.
  EXPECT_FALSE(m->mnuFileImport->isEnabled());
  int opened = 0;
  m->SetImportWindow([&] { ++opened; });
  EXPECT_TRUE(m->mnuFileImport->isEnabled());
  // The answers are used in order: the first trigger gets No and opens nothing, the second gets
  // Yes and opens the window.
  dialogs.Answer(vbNo);
  dialogs.Answer(vbYes);
  m->mnuFileImport->trigger();
  EXPECT_EQ(opened, 0);
  m->mnuFileImport->trigger();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(dialogs.requests[0].title, "IMPORTANT NOTICE!!");
  EXPECT_EQ(dialogs.requests[0].text,
            "Before importing DOS data, it is recommended that you start Korbela for DOS and run File reindexing "
            "(5 on the main menu).\n\nYOU MUST EXIT KORBELA FOR DOS BEFORE CONTINUING WITH THIS IMPORT "
            "PROCEDURE!!\n\nContinue with import?");
  EXPECT_EQ(dialogs.requests[0].defaultButton, vbYes);
}

// An edit window that may refuse to close, as one whose save prompt was cancelled does.
class StubbornWindow : public QWidget {
 public:
  // With WA_DeleteOnClose, Qt deletes the window later whenever it accepts a close.
  StubbornWindow(const QString& name, bool refuse) : refuse_(refuse) {
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose);
  }
  // The close event arrives accepted, so only a refusing window ignores it and stays open.
  void closeEvent(QCloseEvent* e) override {
    if (refuse_) e->ignore();
  }

 private:
  bool refuse_;
};

TEST_F(MainScrnTest, RepairClosesTheEditWindowsFirstAndStopsWhenOneStaysOpen) {
  int opened = 0;
  m->SetRepairWindow([&] { ++opened; });
  // Two top-level edit windows: Vehicle accepts a close, while Company refuses one.
  auto* vehicle = new StubbornWindow("Vehicle", false);
  auto* company = new StubbornWindow("Company", true);
  vehicle->show();
  // A hidden window is still loaded, so repair must still try to close it.
  company->hide();  // hidden by a refresh, still open
  dialogs.Answer(vbOK);
  // Repair tries to close each edit window. Vehicle goes, but Company refuses, so the message is
  // shown and the repair window is not opened.
  m->mnuFileRepair->trigger();
  EXPECT_EQ(opened, 0);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().text, "Please close Korbela windows before running Database Repair.");
  EXPECT_EQ(dialogs.Last().title, kAppTitle);
  EXPECT_EQ(dialogs.Last().icon, vbNoIcon);
  EXPECT_FALSE(IsLoaded("Vehicle"));
  EXPECT_TRUE(IsLoaded("Company"));
  delete company;
  // With the refusing window deleted, nothing stays open and repair opens its window.
  m->mnuFileRepair->trigger();
  EXPECT_EQ(opened, 1);
  // This flushes the deferred deletion queued when Vehicle accepted its close, so it is freed
  // before teardown.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace kbl
