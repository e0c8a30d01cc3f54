/*
 * Reads argv against a table of options and turns a refusal into one line on standard error and an
 * exit status. read_command_line walks the arguments once from left to right, looks an option up
 * by its long or short name and hands the value to that option's own callback, which stores it;
 * operands go to the table's operand callback. The first refusal ends the walk, with what earlier
 * callbacks stored left in place. whole_number and real_number are for use inside such callbacks:
 * they check the spelling first, then let the C library convert.
 */
#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

void print_usage(const ToolCommandLine &line) {
  // A synopsis line that starts with a blank goes on the line before it.
  for (size_t i = 0; i < line.synopsis.size(); ++i) {
    const std::string &text = line.synopsis[i];
    // compare on an empty text gives non-zero, so an empty synopsis line takes the other branch.
    // The seven blanks here are as wide as "usage: ".
    if (text.compare(0, 1, " ") == 0)
      std::printf("       %*s%s\n", int(line.program.size()), "", text.c_str());
    else
      std::printf("%s %s %s\n", i == 0 ? "usage:" : "      ", line.program.c_str(), text.c_str());
  }
  std::printf("\n");
  // "-q, --quiet", and the long names without a short one beneath theirs.
  auto left_of = [](const ToolOption &o) {
    // The four blanks are as wide as "-q, ", which keeps the long names in one column.
    const std::string names = (o.short_name.empty() ? "    " : o.short_name + ", ") + o.name;
    return o.value.empty() ? names : names + " " + o.value;
  };
  size_t width = 0;
  for (const ToolOption &o : line.options) width = std::max(width, left_of(o).size());
  for (const ToolOption &o : line.options) std::printf("  %-*s  %s\n", int(width), left_of(o).c_str(), o.help.c_str());
  if (!line.about.empty()) std::printf("\n%s", line.about.c_str());
}

const ToolOption *find_option(const ToolCommandLine &line, const std::string &name) {
  for (const ToolOption &o : line.options)
    if (o.name == name || (!o.short_name.empty() && o.short_name == name)) return &o;
  return nullptr;
}

std::string wants_line(const ToolOption &o) { return o.name + " wants " + o.wants; }

// An optional sign, then digits: no blank, no other base.
bool decimal_whole(const std::string &text) {
  // The position is 1 only when exactly one sign leads: "-5" skips it, "--5" gives 2, so nothing
  // is skipped and the first dash fails the digit test.
  const size_t digits = text.find_first_not_of("+-") == 1 ? 1 : 0;
  return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// An optional sign, then digits with a decimal point among them or not ("2.5", "5.", ".5"): no
// exponent, no hexadecimal, no infinity, no blank.
bool decimal_real(const std::string &text) {
  const size_t start = text.find_first_not_of("+-") == 1 ? 1 : 0;
  const size_t point = text.find('.', start);
  const std::string whole = text.substr(start, point == std::string::npos ? std::string::npos : point - start);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  const auto all_digits = [](const std::string &part) { return part.find_first_not_of("0123456789") == std::string::npos; };
  // "5." and ".5" have one empty part and pass; "." has two and fails, and "1.2.3" fails on the
  // point left in its fraction "2.3".
  return !(whole.empty() && fraction.empty()) && all_digits(whole) && all_digits(fraction);
}

}  // namespace

int usage_error(const ToolCommandLine &line, const std::string &what) {
  std::fprintf(stderr, "%s: %s\n", line.program.c_str(), what.c_str());
  return exit_usage;
}

int runtime_error(const ToolCommandLine &line, const std::string &what) {
  std::fprintf(stderr, "%s: %s\n", line.program.c_str(), what.c_str());
  return 1;
}

int read_command_line(const ToolCommandLine &line, int argc, char **argv) {
  bool options_ended = false;
  std::set<std::string> given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      std::string why;
      if (!line.operand(arg, &why)) return usage_error(line, why);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Answered before the table is searched, so a table entry for --help or --version serves the
    // listing only and may have a null take; "--help=x" does find the entry and is refused for its
    // value.
    if (arg == "--help" || arg == "-h") {
      print_usage(line);
      // A full disk or closed output may show only when the buffer is flushed, so the status waits
      // for that.
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (arg == "--version" || arg == "-V") {
      std::printf("%s %s\n", line.program.c_str(), QUILLOR_VERSION);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    const size_t equals = arg.find('=');
    const std::string given_name = arg.substr(0, equals);
    const ToolOption *option = find_option(line, given_name);
    if (!option) return usage_error(line, "unknown option " + given_name + " (--help lists the options)");
    // Errors name an option as the usage lists it first.
    const std::string &name = option->short_name == given_name ? option->name : given_name;
    // Recorded under the long name, so a short and a long spelling count as the same option.
    if (option->once && !given.insert(name).second)
      return usage_error(line, name + " is given more than once; it takes one " + option->value);
    std::string value;
    if (option->value.empty()) {
      if (equals != std::string::npos) return usage_error(line, name + " takes no value");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 >= argc) {
      return usage_error(line, wants_line(*option));
    } else {
      // A single dash is let through, which "--repeat -1" and "--render -" need.
      value = argv[++i];
      if (value.compare(0, 2, "--") == 0)
        return usage_error(line, wants_line(*option) + ", not the option " + value);
    }
    if (!option->take(value)) {
      return usage_error(line, wants_line(*option) + ", not \"" + value + "\"");
    }
  }
  return -1;
}

bool whole_number(const std::string &text, long long low, long long high, long long *value) {
  if (!decimal_whole(text)) return false;
  char *end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  // errno catches what overflows long long, before low and high are compared; *value is untouched
  // on refusal.
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

bool real_number(const std::string &text, double *value) {
  if (!decimal_real(text)) return false;
  char *end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
  // -0 is 0.
  *value = parsed + 0.0;
  return true;
}
