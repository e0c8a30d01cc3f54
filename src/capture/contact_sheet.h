// A contact sheet: chosen moments of the timeline side by side in one picture, four to a row,
// each with its time since the timeline started.
#pragma once

#include "output_file.h"

#include <cstdint>
#include <string>
#include <vector>

class ContactSheet {
 public:
  static constexpr int columns = 4;
  static constexpr int gap = 4;  // pixels between and around the frames

  // Adds the back buffer as the offline palette shows it, for the pass at `tick`.
  void add(int32_t tick);
  bool empty() const { return moments_.empty(); }
  // Writes the sheet as PNG into `file` and publishes it.
  bool write(OutputFile &file, std::string &error) const;

 private:
  struct Moment {
    int32_t tick;
    std::vector<uint8_t> rgb;  // screen_w × screen_h × 3
  };
  std::vector<Moment> moments_;
};
