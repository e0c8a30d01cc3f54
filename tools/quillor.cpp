// The demo: reads quillor.dat and its settings from the [quillor] section of Allegro's
// configuration file, and takes no arguments but a request for its usage or its version, which
// it answers without touching the display; any other argument is ignored.
#include <allegro.h>

#include "demo.h"

#include <cstdio>
#include <cstring>

namespace {

const char usage[] =
    "usage: quillor [-h | --help] [-V | --version]\n"
    "\n"
    "  -h, --help     print this and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "Quillor, a real-time demo: about 203.5 seconds of procedural scenes in 256 colours over\n"
    "tracker music of its own, full screen; it ends by itself. Escape or the window's close\n"
    "button ends it early, as does Ctrl-C (status 130). Other arguments are ignored.\n"
    "It reads quillor.dat from the working directory, else from beside the program, else from\n"
    "the installed data directory, " QUILLOR_INSTALLED_DATA " from the program's own.\n"
    "Its settings are the [quillor] section of Allegro's configuration file (allegro.cfg\n"
    "beside the program, ~/allegro.cfg, ~/.allegrorc, /etc/allegro.cfg):\n"
    "  screen = fullscreen | window     full screen, or a window\n"
    "  scale = fit | 1..8               times the 320x240 picture is enlarged, each way\n"
    "  rate = 60 | 30..240 | unlimited  passes drawn a second\n"
    "See quillor(6).\n";

// Prints what the first request among the arguments asks for; false when none asks.
bool answer_request(int argc, char **argv, int *status) {
  for (int i = 1; i < argc; ++i) {
    const bool help = std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0;
    const bool version = std::strcmp(argv[i], "-V") == 0 || std::strcmp(argv[i], "--version") == 0;
    if (!help && !version) continue;
    if (help)
      std::fputs(usage, stdout);
    else
      std::printf("quillor %s\n", QUILLOR_VERSION);
    *status = std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  int status = 0;
  if (answer_request(argc, argv, &status)) return status;
  run_demo();
}
END_OF_MAIN()
