#pragma once
// The command-line tools' arguments: "--name value" or "--name=value".
#include <QString>
#include <QStringList>

namespace kbl {

struct Argument {
  QString name;
  QString value;
  bool inlineValue = false;  // given as --name=value
};

// One argument, split at its first '=' when it is a long option.
inline Argument SplitArgument(const QString& arg) {
  Argument a;
  a.name = arg;
  if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
    a.value = arg.section(QLatin1Char('='), 1);
    a.name = arg.section(QLatin1Char('='), 0, 0);
    a.inlineValue = true;
  }
  return a;
}

// The value of an option that takes one: given with it, else the next argument (*i moves past it).
// Empty, with the usage error, when there is none.
inline QString TakeValue(const QStringList& args, int* i, Argument* a, QString* error) {
  if (!a->inlineValue) {
    if (*i + 1 >= args.size()) {
      *error = QStringLiteral("%1 needs a value").arg(a->name);
      return QString();
    }
    a->value = args[++*i];
  }
  if (a->value.isEmpty()) *error = QStringLiteral("%1 needs a value").arg(a->name);
  return a->value;
}

}  // namespace kbl
