/*
 * Runs the single-copy probe as separate processes that share one private XDG_RUNTIME_DIR, so
 * their lock cannot meet another run's. The first copy prints running and waits on its input. A
 * second copy started meanwhile reports through the dialog stub and exits, and once the first copy
 * has finished a third one starts normally.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "support/testsupport.h"

namespace kbl {
namespace {

TEST(SingleCopy, SecondProcessIsRefusedAndTheFirstRunsOn) {
  QTemporaryDir runtime;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  QProcess first, second;
  first.setProcessEnvironment(env);
  second.setProcessEnvironment(env);
  first.start(PROBE_EXE);
  ASSERT_TRUE(first.waitForReadyRead(10000));
  EXPECT_EQ(first.readLine().trimmed(), "running");
  second.start(PROBE_EXE);
  ASSERT_TRUE(second.waitForFinished(10000));
  // The refused copy's output is the probe's title|text|icon line, with the icon printed as the
  // number 48.
  EXPECT_EQ(second.readAllStandardOutput().trimmed(), "Korbela|Korbela is already running|48");
  EXPECT_EQ(first.state(), QProcess::Running);
  // The newline ends the first probe's getline, so it releases the lock and exits.
  first.write("\n");
  first.closeWriteChannel();
  ASSERT_TRUE(first.waitForFinished(10000));
  // Once the first copy is gone a new one starts.
  QProcess third;
  third.setProcessEnvironment(env);
  third.start(PROBE_EXE);
  ASSERT_TRUE(third.waitForReadyRead(10000));
  EXPECT_EQ(third.readLine().trimmed(), "running");
  third.closeWriteChannel();
  third.waitForFinished(10000);
}

}  // namespace
}  // namespace kbl
