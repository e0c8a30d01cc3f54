// The demo: no arguments, reads quillor.dat from the current directory.
#include <allegro.h>

#include "demo.h"

int main() { run_demo(); }
END_OF_MAIN()
