// The tools' command lines, read from a table of options: -h or --help prints the usage on
// standard output with status 0, -V or --version the version; a usage error is one line on
// standard error that names the option and what it takes, with status 2. Options are long ones,
// "--name VALUE" or "--name=VALUE", some of them with a short name of one letter for an option
// without a value ("-q"); "--" ends them. A value never starts with "--", so an option whose
// value was left out cannot swallow the next option.
#pragma once

#include <functional>
#include <string>
#include <vector>

constexpr int exit_usage = 2;

struct ToolOption {
  std::string name;   // "--seconds"
  std::string value;  // what the usage calls its value, "N"; empty for an option without one
  std::string help;   // its line in the usage
  std::string wants;  // what the value must be, for the error line: "a number of seconds above 0"
  // Takes the value (empty for an option without one); false when it is not what `wants` says.
  std::function<bool(const std::string &value)> take;
  // An output: given twice it is a usage error, not the last one kept, for the first would
  // never be written.
  bool once = false;
  std::string short_name{};  // "-q", or none
};

struct ToolCommandLine {
  std::string program;                // "quillor-play"
  std::vector<std::string> synopsis;  // the usage lines after the program's name; one that starts
                                      // with a blank goes on the line before it
  std::string about;                  // what follows the option list
  std::vector<ToolOption> options;
  // Takes one operand; false with *why set when there is no room for it.
  std::function<bool(const std::string &operand, std::string *why)> operand;
};

// Reads argv. -1 when the program goes on; otherwise the status to exit with: 0 after --help
// or --version, exit_usage after a usage error, which has been reported.
int read_command_line(const ToolCommandLine &line, int argc, char **argv);

// Reports a usage error found after reading (a missing operand, options that do not go
// together); returns exit_usage.
int usage_error(const ToolCommandLine &line, const std::string &what);

// Reports a runtime failure, "PROGRAM: what" on standard error; returns 1.
int runtime_error(const ToolCommandLine &line, const std::string &what);

// Whole-number and real-number values, refused unless the whole text is the number, written in
// decimal with an optional sign ("12", "-0", "+2.5", ".5"); -0 is 0, taken where 0 is.
bool whole_number(const std::string &text, long long low, long long high, long long *value);
bool real_number(const std::string &text, double *value);
