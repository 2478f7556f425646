// A process killed (SIGKILL) at random moments while it brings last year's file in as the year's file,
// and while it compacts the year's file: the year's file is never missing, half-written or damaged,
// and no record is lost.
#include <gtest/gtest.h>

#include <QDir>
#include <iostream>
#include <random>

#include "transfertest.h"

namespace kbl {
namespace {

using namespace test;

constexpr int kTrials = 24;
constexpr int kFleet = 12000;  // a year's file of over a megabyte: many blocks to copy and pages to rebuild

class CrashTest : public YearFileTest {
 protected:
  void SetUp() override {
    YearFileTest::SetUp();
    file = DirFile("Kbl2000.mdb");
    original = DirFile("original.mdb");
  }
  // Runs the probe to its end (n = 0) or to its n-th step; returns its last line.
  QString RunProbe(const QStringList& args) {
    Probe p(QStringLiteral(TRANSFER_PROBE_EXE), args);
    p.process().waitForFinished(120000);
    const QStringList lines = QString::fromLocal8Bit(p.process().readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
  }
  long StepsOf(const QStringList& args) {
    const QString last = RunProbe(args);
    EXPECT_TRUE(last.startsWith("steps ")) << last.toStdString();
    return last.mid(6).toLong();
  }
  void Restore() {
    QFile::remove(file);
    ASSERT_TRUE(QFile::copy(original, file));
  }
  QString file, original;
};

TEST_F(CrashTest, KilledWhileBringingLastYearInTheYearsFileIsOldOrNewAndWhole) {
  const QString source = DirFile("last/Kbl1999.mdb");
  QDir().mkpath(DirFile("last"));
  MakeLastYear(source, kFleet);
  MakeThisYear(original);
  {
    DatabasePtr db = kbl::OpenDatabase(original, false);
    for (int i = 0; i < 5; ++i) Add(db, "Company", {{"Name1", QStringLiteral("Own %1").arg(i)}});
    db->Close();
  }
  const FileState oldState = ReadState(original);
  const FileState lastState = ReadState(source);
  ASSERT_EQ(oldState.records.at("Company"), 6);
  ASSERT_EQ(lastState.records.at("Vehicle"), kFleet + 2);

  Restore();
  const long steps = StepsOf({"proceed", Dir(), source, "0"});
  ASSERT_GT(steps, 12);  // the copy's blocks and the named steps
  const FileState broughtState = ReadState(file);
  EXPECT_EQ(broughtState.records, lastState.records);

  // Random moments, and each of the last steps (copied, brought forward, backup kept, renamed) once.
  std::mt19937 random(20001);
  std::uniform_int_distribution<long> at(1, steps);
  std::vector<long> moments;
  for (int trial = 0; trial < kTrials; ++trial) moments.push_back(at(random));
  for (long n = steps - 3; n <= steps; ++n) moments.push_back(n);
  int old = 0, brought = 0;
  for (const long n : moments) {
    Restore();
    const QString last = RunProbe({"proceed", Dir(), source, QString::number(n)});
    EXPECT_TRUE(last.startsWith("dying at ")) << last.toStdString();
    const FileState s = ReadState(file);
    ASSERT_TRUE(s.exists) << "killed at step " << n;
    ASSERT_EQ(s.integrity, "ok") << "killed at step " << n;
    if (s.records == oldState.records) {
      ++old;
    } else {
      EXPECT_EQ(s.records, lastState.records) << "killed at step " << n;
      // Brought forward whole: the fleet's planned kilometres are this year's.
      DatabasePtr db = kbl::OpenDatabase(file, false, true);
      EXPECT_EQ(db->OpenRecordset("SELECT * FROM Vehicle WHERE TotalKmCur = 15000", dbOpenSnapshot)->RecordCount(),
                kFleet + 1);
      db->Close();
      ++brought;
    }
  }
  EXPECT_GT(old, 0);
  EXPECT_GT(brought, 0);
  std::cout << "bring-forward: " << moments.size() << " kills among " << steps << " steps; year's file old and whole "
            << old << " times (" << oldState.records.at("Company") << " companies), brought forward and whole "
            << brought << " times (" << lastState.records.at("Vehicle") << " vehicles)" << std::endl;

  // A later bring-forward clears what the killed ones left behind.
  Restore();
  EXPECT_EQ(RunProbe({"proceed", Dir(), source, "0"}), QStringLiteral("steps %1").arg(steps));
  EXPECT_TRUE(QDir(Dir()).entryList({"Kbl2000.bring-forward-*"}, QDir::Dirs).isEmpty());
}

TEST_F(CrashTest, KilledWhileCompactingTheYearsFileIsWholeWithEveryRecord) {
  const QString source = DirFile("Kbl1999.mdb");
  MakeLastYear(source, kFleet);
  // The year's file in the program's structure, with the fleet, and holes left by deletions.
  {
    QFile::copy(source, original);
    gDatabase = kbl::OpenDatabase(original, false);
    TblSetupAll();
    gDatabase->Execute("DELETE * FROM Vehicle WHERE VehicleNumber > 9000");
    CloseDatabase();
  }
  const FileState before = ReadState(original);
  ASSERT_EQ(before.records.at("Vehicle"), 9000);

  Restore();
  const long steps = StepsOf({"compact", Dir(), "0"});
  ASSERT_GT(steps, 20);
  EXPECT_EQ(ReadState(file).records, before.records);
  EXPECT_LT(QFileInfo(file).size(), QFileInfo(original).size());

  // Random moments while the copy is written, and each of the last steps (checked, synced, renamed).
  std::mt19937 random(20002);
  std::uniform_int_distribution<long> at(1, steps);
  std::vector<long> moments;
  for (int trial = 0; trial < kTrials; ++trial) moments.push_back(at(random));
  for (long n = steps - 2; n <= steps; ++n) moments.push_back(n);
  int whole = 0, compacted = 0;
  for (const long n : moments) {
    Restore();
    const QString last = RunProbe({"compact", Dir(), QString::number(n)});
    EXPECT_TRUE(last.startsWith("dying at ")) << last.toStdString();
    const FileState s = ReadState(file);
    ASSERT_TRUE(s.exists) << "killed at step " << n;
    ASSERT_EQ(s.integrity, "ok") << "killed at step " << n;
    EXPECT_EQ(s.records, before.records) << "killed at step " << n;
    if (s.records == before.records) ++whole;
    if (QFileInfo(file).size() < QFileInfo(original).size()) ++compacted;
  }
  EXPECT_GT(compacted, 0);  // killed after the rename: the compacted copy is the file
  std::cout << "compaction: " << moments.size() << " kills among " << steps << " steps; year's file whole with all "
            << before.records.at("Vehicle") << " vehicles " << whole << " times, already compacted " << compacted << " times" << std::endl;

  // The next compaction deletes what a killed one left and finishes.
  EXPECT_EQ(RunProbe({"compact", Dir(), "0"}), QStringLiteral("steps %1").arg(steps));
  EXPECT_FALSE(QFile::exists(DirFile("_TEMP.MDB")));
  EXPECT_EQ(ReadState(file).records, before.records);
}

}  // namespace
}  // namespace kbl
