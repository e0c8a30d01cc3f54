// The video's pictures: whole pixels enlarged, and the palette's colours in BT.709 studio range,
// each chroma sample the mean of the four pixels it covers.
#include "demo_state.h"
#include "frame_pictures.h"

#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cstdlib>

namespace {

enum { black = 0, red = 1, blue = 2, white = 3 };

// From Y' = 16 + 219 (0.2126 R + 0.7152 G + 0.0722 B), Cb = 128 + 224 (B − Y) / 1.8556 and
// Cr = 128 + 224 (R − Y) / 1.5748, with R, G, B and Y on 0..1, rounded:
//   black 16, 128, 128;  red 62.56, 102.34, 240.00;  blue 31.81, 240.00, 117.73;  white 235, 128, 128.
struct Colour { int y, cb, cr; };
constexpr Colour expected[] = {{16, 128, 128}, {63, 102, 240}, {32, 240, 118}, {235, 128, 128}};

class FramePicturesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    ASSERT_TRUE(installed);
  }
  void SetUp() override {
    picture_ = create_bitmap_ex(8, screen_w, screen_h);
    clear_to_color(picture_, black);
    for (RGB &colour : palette_) colour = {0, 0, 0, 0};
    palette_[red] = {63, 0, 0, 0};
    palette_[blue] = {0, 0, 63, 0};
    palette_[white] = {63, 63, 63, 0};
  }
  void TearDown() override { destroy_bitmap(picture_); }

  BITMAP *picture_ = nullptr;
  PALETTE palette_;
};

struct Planes {
  const uint8_t *y, *cb, *cr;
  int width, chroma_width;
};

Planes planes_of(const ScaledFrame &frame) {
  const uint8_t *cb = frame.chroma();
  return {frame.luma(), cb, cb + (frame.width() / 2) * (frame.height() / 2), frame.width(), frame.width() / 2};
}

TEST_F(FramePicturesTest, EachChromaSampleIsTheMeanOfTheFourPixelsItCovers) {
  picture_->line[0][0] = red;
  picture_->line[0][1] = blue;
  picture_->line[1][0] = white;
  ScaledFrame frame(1);
  frame.convert(picture_, palette_);
  ASSERT_EQ(frame.luma_size(), 320u * 240);
  ASSERT_EQ(frame.chroma_size(), 160u * 120 * 2);
  const Planes p = planes_of(frame);
  EXPECT_EQ(p.y[0], expected[red].y);
  EXPECT_EQ(p.y[1], expected[blue].y);
  EXPECT_EQ(p.y[p.width], expected[white].y);
  EXPECT_EQ(p.y[p.width + 1], expected[black].y);
  // (102 + 240 + 128 + 128 + 2) / 4 and (240 + 118 + 128 + 128 + 2) / 4, rounded down.
  EXPECT_EQ(p.cb[0], 150);
  EXPECT_EQ(p.cr[0], 154);
  EXPECT_EQ(p.cb[1], 128);
  EXPECT_EQ(p.cr[p.chroma_width], 128);
}

TEST_F(FramePicturesTest, ScaleThreeMakesEveryPixelAThreeByThreeSquare) {
  // Columns 0 and 1 red and blue, row 1 blue from column 2 on: whole squares of 3 x 3 in Y',
  // and chroma samples that straddle two of them where they cover output columns or rows
  // 2 and 3 of a run of six.
  for (int y = 0; y < screen_h; ++y) {
    picture_->line[y][0] = red;
    picture_->line[y][1] = blue;
  }
  for (int x = 2; x < screen_w; ++x) picture_->line[1][x] = blue;
  ScaledFrame frame(3);
  frame.convert(picture_, palette_);
  ASSERT_EQ(frame.width(), 960);
  ASSERT_EQ(frame.height(), 720);
  const Planes p = planes_of(frame);
  for (int y = 0; y < 720; y += 7) {
    for (int x = 0; x < 960; x += 5) {
      const int source = picture_->line[y / 3][x / 3];
      ASSERT_EQ(p.y[y * 960 + x], expected[source].y) << x << "," << y;
    }
  }
  // Chroma column 0 covers output columns 0 and 1 (both red), column 1 covers 2 and 3 (red,
  // blue), column 2 covers 4 and 5 (blue): (102 + 240 + 102 + 240 + 2) / 4 = 171 in between.
  EXPECT_EQ(p.cb[0], expected[red].cb);
  EXPECT_EQ(p.cb[1], 171);
  EXPECT_EQ(p.cr[1], (240 + 118 + 240 + 118 + 2) / 4);
  EXPECT_EQ(p.cb[2], expected[blue].cb);
  // At chroma column 3 (source column 2), chroma row 0 covers source row 0 (black), row 2
  // source row 1 (blue), and row 1 one of each: (128 + 128 + 240 + 240 + 2) / 4 = 184.
  EXPECT_EQ(p.cb[3], 128);
  EXPECT_EQ(p.cb[2 * p.chroma_width + 3], 240);
  EXPECT_EQ(p.cb[p.chroma_width + 3], 184);
  // Chroma row 1 at column 1: red, blue over red, blue, as in row 0.
  EXPECT_EQ(p.cb[p.chroma_width + 1], 171);
}

TEST_F(FramePicturesTest, FollowsThePaletteFromOneFrameToTheNext) {
  picture_->line[5][5] = red;
  ScaledFrame frame(2);
  frame.convert(picture_, palette_);
  EXPECT_EQ(planes_of(frame).y[10 * 640 + 10], expected[red].y);
  palette_[red] = {63, 63, 63, 0};
  frame.convert(picture_, palette_);
  EXPECT_EQ(planes_of(frame).y[10 * 640 + 10], expected[white].y);
  EXPECT_EQ(planes_of(frame).cr[5 * 320 + 5], expected[white].cr);
}

}  // namespace
