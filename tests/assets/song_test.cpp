// The demo's song as quillor.dat carries it: its sections against the scenes' timeline, its
// length, its mix, and the XM it is converted from.
#include "converters.h"
#include "effects.h"
#include "mix_defaults.h"
#include "offline_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The demo's clock: its timer starts half a second after the music and ticks every 11930
// timer units. Twice the time in timer units, so the half second stays whole.
int64_t twice_scene_time(int64_t tick) { return TIMERS_PER_SECOND + 2 * 11930 * tick; }

std::vector<uint8_t> file_bytes(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ModuleDeleter {
  void operator()(MUSIC_MODULE *m) const { free_music_module(m); }
};
using Module = std::unique_ptr<MUSIC_MODULE, ModuleDeleter>;

Module converted_song() {
  const std::vector<uint8_t> bytes = file_bytes(QUILLOR_SONG_MUS);
  std::string error;
  Module song(read_music_module_memory(bytes.data(), bytes.size(), &error));
  EXPECT_TRUE(song) << QUILLOR_SONG_MUS << ": " << error;
  return song;
}

// A row of the song as the player reads it: when (twice the timer units from the music's
// start), where, and whether a section starts on it (the song marks each with a speed set).
struct PlayedRow {
  int64_t twice_start;
  int order, row;
  bool opens_section;
};

bool sets_speed(const MUSIC_MODULE *m, int order, int row) {
  const PATTERN_INFO &pattern = m->pattern_info[m->order_table[order]];
  for (int c = 0; c < m->channel_count; c++) {
    const NOTE_INFO &cell = pattern.notes[row * m->channel_count + c];
    if (cell.command == FX_SPEED_TEMPO && cell.parameter >= 1 && cell.parameter <= 31) return true;
  }
  return false;
}

// Plays the song once through, without looping, on the player's own clock: each tick lasts
// player_tick_interval after it. Returns the rows in the order played; *twice_end is when the
// song ended.
std::vector<PlayedRow> play_through(const MUSIC_MODULE *m, int64_t *twice_end) {
  SilentOutput output;
  auto player = std::make_unique<MusicPlayer>();
  player_init(player.get(), &output, player_max_channels);
  EXPECT_EQ(player_start(player.get(), m, false), 0);
  std::vector<PlayedRow> rows;
  int64_t twice_now = 0;
  while (player_is_playing(player.get())) {
    if (player->tick == 0 && player->order < m->order_count) {
      rows.push_back({twice_now, player->order, player->row, sets_speed(m, player->order, player->row)});
    }
    player_tick(player.get());
    twice_now += 2 * int64_t(player_tick_interval(player.get()));
  }
  *twice_end = rows.empty() ? 0 : twice_now;
  return rows;
}

// The row playing when the demo reaches `tick`: the last row read at or before it.
size_t row_playing_at(const std::vector<PlayedRow> &rows, int64_t tick) {
  size_t playing = 0;
  for (size_t i = 0; i < rows.size() && rows[i].twice_start <= twice_scene_time(tick); i++) playing = i;
  return playing;
}

// Where the scenes change, in demo ticks.
struct SceneChange {
  const char *scene;
  int64_t tick;
};
const SceneChange scene_changes[] = {
    {"first fans", 751},       {"lines", 1201},  {"sprites", 3201}, {"first orbit", 5001},
    {"second orbit", 6501},    {"third orbit", 8001}, {"plane", 9801}, {"plane's split", 11600},
    {"second fans", 13001},    {"finale", 15701}, {"last fade", 19701}, {"end", 20350},
};

TEST(Song, EverySceneChangeFallsOnTheFirstRowOfASectionAndEverySectionOnASceneChange) {
  Module song = converted_song();
  ASSERT_TRUE(song);
  int64_t twice_end = 0;
  const std::vector<PlayedRow> rows = play_through(song.get(), &twice_end);
  ASSERT_FALSE(rows.empty());
  ASSERT_TRUE(rows[0].opens_section) << "the opening is a section too";

  std::vector<bool> section_met(rows.size(), false);
  for (const SceneChange &change : scene_changes) {
    const size_t playing = row_playing_at(rows, change.tick);
    // Within one row: the section opens on the row playing, or on the one before or after it.
    size_t opening = rows.size();
    for (size_t i : {playing, playing - 1, playing + 1}) {
      if (i < rows.size() && rows[i].opens_section && opening == rows.size()) opening = i;
    }
    ASSERT_LT(opening, rows.size()) << change.scene << " at tick " << change.tick << " meets order "
                                    << rows[playing].order << " row " << rows[playing].row
                                    << ", no section's first row";
    section_met[opening] = true;
  }
  for (size_t i = 1; i < rows.size(); i++) {
    EXPECT_FALSE(rows[i].opens_section && !section_met[i])
        << "a section opens at order " << rows[i].order << " row " << rows[i].row
        << " where no scene changes";
  }
}

TEST(Song, LastsPastTheEndOfTheDemoPlayingEveryRowOnceAndLoopsToItsStart) {
  Module song = converted_song();
  ASSERT_TRUE(song);
  int64_t twice_end = 0;
  const std::vector<PlayedRow> rows = play_through(song.get(), &twice_end);
  EXPECT_GE(twice_end, twice_scene_time(20350)) << "the song ends before the demo does";
  EXPECT_GE(twice_end, 2 * int64_t(TIMERS_PER_SECOND) * 204) << "shorter than 204 seconds";
  // A jump back inside the song would end it there for players that stop at a repeated row.
  std::vector<bool> seen(256 * 256, false);
  for (const PlayedRow &r : rows) {
    EXPECT_FALSE(seen[r.order * 256 + r.row]) << "order " << r.order << " row " << r.row << " plays twice";
    seen[r.order * 256 + r.row] = true;
  }
  EXPECT_EQ(song->restart_position, 0);
}

TEST(Song, RendersWithoutClippingAtTheDefaultLevel) {
  Module song = converted_song();
  ASSERT_TRUE(song);
  SoftwareMixer mixer(44100, SoftwareMixer::max_voices);
  // The level quillor-play renders a music module file at.
  mixer.set_gain(default_mix(MixOrigin{MixOrigin::module_file, song->channel_count}).gain);
  auto player = std::make_unique<MusicPlayer>();
  player_init(player.get(), &mixer, SoftwareMixer::max_voices);
  ASSERT_EQ(player_start(player.get(), song.get(), false), 0);
  OfflineRenderer renderer(*player, mixer);
  std::vector<int16_t> block(2 * 44100);
  int64_t frames = 0, clipped = 0;
  int peak = 0;
  for (int32_t got; (got = renderer.render(block.data(), 44100)) > 0;) {
    for (int32_t i = 0; i < 2 * got; i++) {
      const int magnitude = block[i] < 0 ? -block[i] : block[i];
      peak = std::max(peak, magnitude);
      if (magnitude >= 32767) clipped++;
    }
    frames += got;
  }
  EXPECT_GT(frames, int64_t(44100) * 204);
  EXPECT_EQ(clipped, 0) << "peak " << peak;
}

// The song's source is an XM in instrument mode that converts without a warning, and the
// converted song quillor.dat carries is that conversion.
TEST(Song, ComesFromTheXmSourceAsAnInstrumentSongWithEnvelopesAndFadeOuts) {
  std::string error;
  std::vector<std::string> warnings;
  Module source(load_any_module(QUILLOR_SONG_XM, &error, &warnings));
  ASSERT_TRUE(source) << error;
  for (const std::string &warning : warnings) ADD_FAILURE() << "warning: " << warning;
  EXPECT_TRUE(source->flags & MUS_FLAG_INSTRUMENTS);
  EXPECT_GE(source->channel_count, 6);
  EXPECT_LE(source->channel_count, 12);
  ASSERT_GT(source->instrument_count, 0);
  for (int i = 0; i < source->instrument_count; i++) {
    const INSTRUMENT_INFO &instrument = source->instrument_info[i];
    EXPECT_TRUE(instrument.volume_env_type & ENV_ON) << "instrument " << i + 1 << " has no volume envelope";
    EXPECT_GT(instrument.volume_env_points, 1) << "instrument " << i + 1;
    EXPECT_GT(instrument.volume_fadeout, 0) << "instrument " << i + 1 << " has no fade-out";
  }

  std::vector<uint8_t> stored;
  ASSERT_EQ(write_music_module_memory(source.get(), &stored), 0);
  EXPECT_TRUE(stored == file_bytes(QUILLOR_SONG_MUS)) << QUILLOR_SONG_MUS << " is not the XM's conversion";
}

}  // namespace
