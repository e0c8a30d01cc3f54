// The whole timeline against the frames recorded in timeline_frames.txt: every pass the capture
// draws at 60 passes a second with seed 1 from the demo's own data file, its palette indices
// and its palette, byte for byte. Making the scenes, the drawing helpers or the capture's
// passes faster must not change one frame.
#include "capture.h"
#include "demo_state.h"
#include "offline_display.h"
#include "scenes.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FrameChecksums {
  int32_t tick;
  uint32_t picture;  // CRC-32 of the 320 x 240 palette indices, row by row
  uint32_t palette;  // CRC-32 of the 256 r, g, b triples, 0..63 each
};

std::vector<FrameChecksums> recorded_frames() {
  std::ifstream file(TIMELINE_FRAMES);
  std::vector<FrameChecksums> frames;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    FrameChecksums frame{};
    fields >> std::dec >> frame.tick >> std::hex >> frame.picture >> frame.palette;
    if (!fields) ADD_FAILURE() << TIMELINE_FRAMES << ": cannot read the line [" << line << "]";
    frames.push_back(frame);
  }
  return frames;
}

FrameChecksums this_frame(int32_t tick) {
  uLong picture = crc32(0, nullptr, 0);
  for (int y = 0; y < screen_h; ++y) picture = crc32(picture, back_buffer->line[y], screen_w);
  uint8_t palette_bytes[256 * 3];
  for (int i = 0; i < 256; ++i) {
    const RGB &colour = offline_display().palette[i];
    palette_bytes[3 * i] = colour.r;
    palette_bytes[3 * i + 1] = colour.g;
    palette_bytes[3 * i + 2] = colour.b;
  }
  uLong palette = crc32(crc32(0, nullptr, 0), palette_bytes, sizeof palette_bytes);
  return {tick, static_cast<uint32_t>(picture), static_cast<uint32_t>(palette)};
}

std::string hex(uint32_t value) {
  std::ostringstream text;
  text << std::hex << value;
  return text.str();
}

TEST(TimelineFrames, EveryFrameAtSixtyPassesASecondIsAsRecorded) {
  const std::vector<FrameChecksums> recorded = recorded_frames();
  // 203.5 s at 60 passes a second: passes 0 to 12208, the last at tick 20349.
  ASSERT_EQ(recorded.size(), 12209u) << TIMELINE_FRAMES;

  ASSERT_TRUE(start_offline_allegro());
  DatafileProblem problem;
  demo_data = load_capture_data(QUILLOR_DAT, QUILLOR_DAT_PASSWORD, &problem);
  ASSERT_NE(demo_data, nullptr) << QUILLOR_DAT << ": " << problem.reason;
  install_offline_display();
  reset_timeline();
  std::srand(1);

  CaptureSchedule schedule;
  schedule.passes_per_second = 60;
  int differing = 0;
  for (size_t pass = 0; pass < recorded.size(); ++pass) {
    const int32_t tick = pass_tick(schedule, static_cast<int64_t>(pass));
    ASSERT_EQ(tick, recorded[pass].tick) << "pass " << pass;
    advance_timeline_to(tick);
    draw_scene_pass();
    const FrameChecksums frame = this_frame(tick);
    const bool picture_differs = frame.picture != recorded[pass].picture;
    const bool palette_differs = frame.palette != recorded[pass].palette;
    if (!picture_differs && !palette_differs) continue;
    // The first few tell where it went wrong; the count tells how far it reached.
    if (++differing <= 5) {
      ADD_FAILURE() << "tick " << tick << ":" << (picture_differs ? " picture " + hex(frame.picture) : "")
                    << (palette_differs ? " palette " + hex(frame.palette) : "") << ", recorded "
                    << hex(recorded[pass].picture) << " " << hex(recorded[pass].palette);
    }
  }
  EXPECT_EQ(differing, 0) << "frames that differ from the recorded ones";
}

}  // namespace
