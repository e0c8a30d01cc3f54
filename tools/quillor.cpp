// The demo: no arguments, reads quillor.dat from the current directory and its settings from the
// [quillor] section of Allegro's configuration file.
#include <allegro.h>

#include "demo.h"

int main() { run_demo(); }
END_OF_MAIN()
