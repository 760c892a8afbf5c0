/*
 * Turns argv into a CommandLine in one pass from left to right, and carries out the options that
 * act on the run itself. Parsing touches neither files nor console: an error comes back as text in
 * the result, for reportUsageError to print. The directory, drive and operand fields are views
 * into argv, so argv's strings must outlive them.
 */
#include "run/command_line.h"

#include "core/period.h"
#include "platform/console.h"
#include "platform/process.h"
#include "run/exit_status.h"

namespace kiv {

namespace {

// `ok` is false from the start, so the caller can return this at once; whatever was parsed before
// the error is dropped.
ParsedCommandLine refused(std::string_view what, std::string_view argument) {
  ParsedCommandLine p;
  p.error = usageError(what, argument);
  return p;
}

constexpr std::string_view kDirectoryOption = "--directory";
constexpr std::string_view kDateOption = "--date";
constexpr std::string_view kDriveOption = "--drive";

int driveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

// None lets the caller try the next option name, while Missing means the name matched and must end
// the search with an error.
enum class Value { None, Given, Missing };

// Whether argv[i] is the long option `name`, with its value after '=' or as
// the next argument (which i then passes).
Value valueOf(std::string_view name, int argc, const char* const* argv, int& i,
              std::string_view& value) {
  const std::string_view arg = argv[i];
  if (arg == name) {
    if (i + 1 == argc) return Value::Missing;
    value = argv[++i];
    return Value::Given;
  }
  // The '=' test keeps a longer word such as "--dates" from passing for "--date". "--date=" counts
  // as Given with an empty value, which is left to the option's own check.
  if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return Value::Given;
  }
  return Value::None;
}

}  // namespace

std::string_view mappedDrive(const DriveMap& drives, char letter) {
  const int i = driveIndex(letter);
  return i < 0 ? std::string_view() : drives.directories[i];
}

LongText usageError(std::string_view what, std::string_view argument) {
  LongText e;
  append(e, what);
  append(e, " '");
  // Room is kept for the closing quote, however long the argument.
  const std::size_t used = e.length < kUsageReasonSize - 1 ? e.length : kUsageReasonSize - 1;
  // With "unknown option" as `what`, 16 bytes are used, so up to 143 of the argument fit and the
  // quote is byte 160.
  const std::size_t room = kUsageReasonSize - 1 - used;
  append(e, argument.substr(0, argument.size() < room ? argument.size() : room));
  append(e, "'");
  return e;
}

ParsedCommandLine parseCommandLine(int argc, const char* const* argv, OperandRule rule) {
  ParsedCommandLine p;
  CommandLine& line = p.line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (options && arg.size() > 1 && arg[0] == '-') {
      if (arg[1] == '-') {
        if (arg == "--help" || arg == "--version") {
          (arg == "--help" ? line.help : line.version) = true;
          p.ok = true;
          return p;
        }
        if (arg == "--quiet") {
          line.quiet = true;
          continue;
        }
        if (arg == "--check") {
          line.check = true;
          continue;
        }
        std::string_view value;
        Value v = valueOf(kDirectoryOption, argc, argv, i, value);
        if (v == Value::Given) {
          line.directory = value;
          line.directoryGiven = true;
          continue;
        }
        // Each further name is tried only while `v` is None, so that a Missing from an earlier one
        // survives to the error below.
        if (v == Value::None) v = valueOf(kDateOption, argc, argv, i, value);
        if (v == Value::Given) {
          if (!parseDate(value, line.date)) return refused("invalid date", value);
          line.dateGiven = true;
          continue;
        }
        if (v == Value::None) v = valueOf(kDriveOption, argc, argv, i, value);
        if (v == Value::Given) {
          // At least one character must follow the colon, since an empty directory stands for an
          // unmapped drive: "c:/dos" sets entry 2 to "/dos", and "c:" is refused.
          const int d = value.size() > 2 && value[1] == ':' ? driveIndex(value[0]) : -1;
          if (d < 0) return refused("invalid drive mapping (L:DIR)", value);
          if (!line.drives.directories[d].empty()) return refused("drive mapped twice", value);
          line.drives.directories[d] = value.substr(2);
          continue;
        }
        // Tries the keys of the job options table in turn, each with "--" in front, until one
        // matches. The copy is bounded by the buffer, so a key must stay within 29 characters.
        for (int row = 0; row < kJobOptionCount && v == Value::None && rule.jobOptions; ++row) {
          char name[32] = "--";
          const std::string_view key = kJobOptions[row].key;
          key.copy(name + 2, sizeof name - 3);
          v = valueOf(std::string_view(name, 2 + key.size()), argc, argv, i, value);
          if (v == Value::Given) {
            if (!readJobOption(row, value, line.jobOptions, p.error)) return p;
          }
        }
        if (v == Value::Missing) return refused("missing value for option", arg);
        if (v == Value::None) return refused("unknown option", arg);
        continue;
      }
      // Joined short options: -q, -C DIR, -CDIR, -qC DIR; -h and -V take
      // effect where they stand, as --help and --version do.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        if (arg[k] == 'h' || arg[k] == 'V') {
          (arg[k] == 'h' ? line.help : line.version) = true;
          p.ok = true;
          return p;
        }
        if (arg[k] == 'q') {
          line.quiet = true;
        } else if (arg[k] == 'C') {
          if (k + 1 < arg.size()) {
            line.directory = arg.substr(k + 1);
          } else if (i + 1 < argc) {
            line.directory = argv[++i];
          } else {
            return refused("missing value for option", "-C");
          }
          line.directoryGiven = true;
          break;
        } else {
          const char option[2] = {'-', arg[k]};
          return refused("unknown option", std::string_view(option, 2));
        }
      }
      continue;
    }
    // From here on "-5" is an operand, as after "--".
    options = false;
    if (line.operandCount == rule.accepted) {
      if (rule.furtherIgnored) break;
      return refused("unexpected argument", arg);
    }
    line.operands[line.operandCount++] = arg;
  }
  // Checked once all options are in, whatever their order. --help and --version have returned by
  // then, so they work even beside job options that this would refuse.
  if (rule.jobOptions && !checkJobOptions(line.jobOptions, p.error)) return p;
  p.ok = true;
  return p;
}

bool enterDirectory(IoState& io, const CommandLine& line) {
  if (!line.directoryGiven) return true;
  const Status status = changeDirectory(line.directory);
  if (!ok(status)) noteStatus(io, line.directory, status);
  return ok(status);
}

void openRunConsole(IoState& io, const CommandLine& line, bool standardErrorOpen) {
  if (line.quiet) {
    openNoConsole(io.console);
  } else {
    openConsole(io.console, standardErrorOpen);
  }
}

bool writeInformation(IoState& io, std::string_view text) {
  const Status status = writeStandardOutput(text);
  if (!ok(status)) noteStatus(io, "standard output", status);
  return ok(status);
}

int reportUsageError(std::string_view program, const LongText& reason) {
  Diagnostic d;
  d.reason = reason;
  d.usage = true;
  writeDiagnostic(program, d);
  return kExitUsage;
}

}  // namespace kiv
