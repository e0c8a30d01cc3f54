// quillor-modconv IN OUT: turns a MOD, S3M, XM or IT file into a music module file.
#include "command_line.h"
#include "converters.h"
#include "output_file.h"
#include "stop_signals.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// An empty in or out means that operand has not been given yet; the operand callback and main both
// rely on it.
struct Options {
  std::string in, out;
  bool replace = false;
};

ToolCommandLine modconv_command_line(Options *o) {
  ToolCommandLine line;
  line.program = "quillor-modconv";
  line.synopsis = {"[--force] IN OUT"};
  line.about =
      "Converts IN, a MOD, S3M, XM or IT file (or a music module), to the music module OUT\n"
      "(- for standard output). What the module format cannot carry is converted as closely as it\n"
      "can and named in a warning. OUT is written under a temporary name beside it and takes its\n"
      "name when whole; an existing OUT is replaced only with --force, and never when it is IN.\n";
  line.options = {
      {"--force", "", "replace OUT if it exists", "", [o](const std::string &) { return o->replace = true; }},
      {"--help", "", "print this and exit", "", nullptr, false, "-h"},
      {"--version", "", "print the version and exit", "", nullptr, false, "-V"},
  };
  line.operand = [o](const std::string &arg, std::string *why) {
    // The first operand fills IN and the second OUT; a third finds OUT filled and is refused
    // before anything is assigned.
    std::string &slot = o->in.empty() ? o->in : o->out;
    if (!o->out.empty()) {
      *why = "IN and OUT are all it takes; \"" + arg + "\" is one too many";
      return false;
    }
    slot = arg;
    return true;
  };
  return line;
}

// Written by the signal handler and read by the normal flow, hence a type that a handler may store
// to. 0 means no signal came.
volatile std::sig_atomic_t stop_signal = 0;

// Only stores the number; the reporting and the clean-up are left to convert, as little else is
// allowed inside a handler.
void on_stop_signal(int signal) { stop_signal = signal; }

int convert(const ToolCommandLine &line, const Options &options) {
  // The rules point into options and at stop_signal rather than holding copies, so both must
  // outlive the OutputFile that is opened with them.
  const OutputRules rules{options.replace, options.in.c_str(), &stop_signal};
  std::string error;
  // Asked before the input is loaded, so a refused OUT costs no conversion.
  if (!OutputFile::check(options.out, rules, &error)) return runtime_error(line, error);
  std::vector<std::string> warnings;
  MUSIC_MODULE *m = load_any_module(options.in.c_str(), &error, &warnings);
  // Printed before the test for a null module, so warnings gathered by a load that then failed are
  // still seen.
  for (const std::string &warning : warnings) {
    std::fprintf(stderr, "%s: %s: warning: %s\n", line.program.c_str(), options.in.c_str(), warning.c_str());
  }
  if (!m) return runtime_error(line, options.in + ": " + error);
  std::vector<uint8_t> bytes;
  const int written = write_music_module_memory(m, &bytes);
  // Freed before the result is looked at, so the failure return below does not leak it; from here
  // on only bytes is needed.
  free_music_module(m);
  if (written != 0) return runtime_error(line, options.in + ": " + music_error_text);
  // The output is whole or absent: a failed or interrupted conversion leaves nothing the data
  // build would take for music, and whatever stood at OUT stays.
  catch_stop_signals_with(on_stop_signal);
  OutputFile out;
  if (!out.open(options.out, rules, &error) || !out.write(bytes.data(), bytes.size(), &error)) {
    runtime_error(line, error);
    // A write may fail because a signal came; the status is then 128 plus its number, as shells
    // report it, so SIGINT (2) gives 130.
    return stop_signal ? 128 + stop_signal : 1;
  }
  // Catches a signal that came while the write still succeeded: the output is abandoned before
  // commit could give it its name.
  if (stop_signal) {
    out.abandon();
    runtime_error(line, "stopped by a signal (" + std::string(strsignal(stop_signal)) + "); " + options.out +
                            " not written");
    return 128 + stop_signal;
  }
  if (!out.commit(&error)) return runtime_error(line, error);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  const ToolCommandLine line = modconv_command_line(&options);
  const int status = read_command_line(line, argc, argv);
  if (status >= 0) return status;
  // Operands fill IN first, so an empty OUT covers both no operand and only one.
  if (options.out.empty()) return usage_error(line, "wants IN and OUT (--help lists the options)");
  try {
    return convert(line, options);
  } catch (const std::bad_alloc &) {
    return runtime_error(line, options.in + ": out of memory");
  }
}
