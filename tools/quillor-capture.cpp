// quillor-capture: runs the demo's scenes without a display, keyboard, timer or sound and
// writes chosen moments of the timeline as pictures.
#include "capture_options.h"

#include <cstdio>

namespace {

const char usage[] =
    "usage: quillor-capture [--data FILE] [--password DIGITS] [--seed N]\n"
    "                       [--step T | --fps F] [--to T] [--dump DIR --at T1,T2,...]\n"
    "Runs the demo's scenes without a display and writes DIR/NNNNN.png, .raw and .pal\n"
    "for the first pass at or after each tick listed with --at.\n";

}  // namespace

int main(int argc, char **argv) {
  CaptureOptions options;
  options.password = QUILLOR_DAT_PASSWORD;
  std::string error;
  if (!parse_capture_options(argc, argv, options, error)) {
    std::fprintf(stderr, "quillor-capture: %s\n%s", error.c_str(), usage);
    return 2;
  }
  if (options.help) {
    std::fputs(usage, stdout);
    return 0;
  }
  return run_capture(options);
}
