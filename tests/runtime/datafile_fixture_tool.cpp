// Writes a quillor.dat for the end-to-end tests:
//   quillor_test_datafile OUT.dat meets-contract|breaks-contract PASSWORD
#include "datafile_fixture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: quillor_test_datafile OUT.dat meets-contract|breaks-contract PASSWORD\n");
    return 2;
  }
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  std::vector<FixtureObject> objects = demo_objects();
  std::string variant = argv[2];
  if (variant == "breaks-contract")
    objects[2].data = bitmap_chunk(8, 3500, 40, 1);  // a scroll strip of half the rows the finale reads
  else if (variant != "meets-contract")
    return 2;
  return write_packfile(argv[1], datafile_content(objects), argv[3]) ? 0 : 1;
}
END_OF_MAIN()
