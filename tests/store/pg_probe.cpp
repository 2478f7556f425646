// A second workstation on the test server, for the server tests: takes a year schema's use lock in
// its own process.
//
//   pg_probe hold <conninfo> <schema> shared|exclusive   takes the lock, prints "ready", waits for stdin to close
//   pg_probe open <conninfo> <schema> shared|exclusive   takes the lock, prints "opened" and ends
// A refusal prints "ERROR|<number>|<text>" and exits with 1.
#include <QCoreApplication>
#include <iostream>
#include <string>

#include "store/pgconn.h"
#include "store/pgschema.h"

using namespace kbl;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 5) return 2;
  const std::string cmd = argv[1];
  const QString info = QString::fromLocal8Bit(argv[2]);
  const QString schema = QString::fromLocal8Bit(argv[3]);
  const bool exclusive = std::string(argv[4]) == "exclusive";
  try {
    pg::Connection c(info);
    pg::TakeUseLock(c, schema, exclusive);
    if (cmd == "hold") {
      std::cout << "ready" << std::endl;
      std::string line;
      while (std::getline(std::cin, line)) {
      }
    } else if (cmd == "open") {
      std::cout << "opened" << std::endl;
    } else {
      return 2;
    }
  } catch (const DbError& e) {
    std::cout << "ERROR|" << e.number << '|' << e.description.toStdString() << std::endl;
    return 1;
  }
  return 0;
}
