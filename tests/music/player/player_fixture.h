// Tiny modules built in memory and a VoiceOutput that remembers what the player told it, so a
// test can play a few rows tick by tick and read back periods, volumes, pans and voice calls.
#pragma once

#include "effects.h"
#include "music_module.h"
#include "player.h"

#include <cstring>
#include <memory>
#include <vector>

// A single record type serves all five calls, so the meaning of value depends on kind; sample and
// playmode are filled in by start and are null and 0 for the other kinds.
struct VoiceCall {
  enum Kind { start, frequency, volume, pan, stop } kind;
  int voice;
  int value;  // frequency in Hz, volume, pan, start position
  const SAMPLE *sample;
  int playmode;
};

// Keeps two views of the same calls: calls is the history in order, for tests that count calls or
// expect none, and voices holds the latest settings, for tests that ask what is heard now.
class RecordingOutput : public VoiceOutput {
 public:
  struct Voice {
    const SAMPLE *sample = nullptr;
    int position = 0;
    int playmode = 0;
    int frequency = 0;
    int volume = 0;
    int pan = 0;
    bool playing = false;
    int starts = 0;
  };

  // Leaves frequency, volume and pan as they were, so they read 0 until the player sends a value.
  void start(int voice, const SAMPLE *sample, int32_t position, int playmode) override {
    calls.push_back({VoiceCall::start, voice, position, sample, playmode});
    Voice &v = voices[voice];
    v.sample = sample;
    v.position = position;
    v.playmode = playmode;
    v.playing = true;
    ++v.starts;
  }
  void set_frequency(int voice, int32_t hz) override {
    calls.push_back({VoiceCall::frequency, voice, hz, nullptr, 0});
    voices[voice].frequency = hz;
  }
  void set_volume(int voice, int volume) override {
    calls.push_back({VoiceCall::volume, voice, volume, nullptr, 0});
    voices[voice].volume = volume;
  }
  void set_pan(int voice, int pan) override {
    calls.push_back({VoiceCall::pan, voice, pan, nullptr, 0});
    voices[voice].pan = pan;
  }
  void stop(int voice) override {
    calls.push_back({VoiceCall::stop, voice, 0, nullptr, 0});
    voices[voice].playing = false;
  }

  int count(VoiceCall::Kind kind, int voice) const {
    int n = 0;
    for (const VoiceCall &c : calls) n += c.kind == kind && c.voice == voice;
    return n;
  }

  // Voice numbers index this array unchecked, so a test may give the player at most 64 voices.
  Voice voices[64];
  std::vector<VoiceCall> calls;
};

// The defaults make a one-shot sample at the reference tuning with half volume and centred pan, so
// a test names just the fields it is about.
struct SampleShape {
  int length = 1000;
  int default_volume = 32;
  int tuning = 8363;  // period mode Hz; instrument mode finetune + 128
  int relative_note = 0;
  int default_pan = 128;
  int loop_type = 0;
  int loop_start = 0;
  int loop_end = 0;
};

// sustain, loop_start and loop_end are indices into points, not ticks. The default type 0 leaves
// the envelope off.
struct EnvelopeShape {
  std::vector<std::pair<int, int>> points;  // (tick, value)
  int type = 0;
  int sustain = 0;
  int loop_start = 0;
  int loop_end = 0;
};

// Owns every block the MUSIC_MODULE points into; build() wires the pointers.
class ModuleBuilder {
 public:
  // The module is value-initialised, so fields not set here, such as tracker_rules and
  // restart_position, are 0 until a test changes them.
  explicit ModuleBuilder(int channels, int flags = 0) : module_(new MUSIC_MODULE()) {
    module_->channel_count = channels;
    module_->flags = flags;
    module_->initial_speed = 6;
    module_->initial_tempo = 125;
    module_->global_volume = 64;
    for (int c = 0; c < 64; ++c) module_->channel_pan[c] = 128;
  }

  // Writes the shape into two parallel records, SAMPLE_INFO with the musical settings and SAMPLE
  // with the description the voices get; both lists and data_ must stay in step, index for index.
  int add_sample(const SampleShape &shape = {}) {
    SAMPLE_INFO info{};
    info.length = shape.length;
    info.default_volume = shape.default_volume;
    info.tuning = shape.tuning;
    info.relative_note = shape.relative_note;
    info.default_pan = shape.default_pan;
    info.loop_type = shape.loop_type;
    info.repeat_start = shape.loop_start;
    info.repeat_end = shape.loop_end;
    sample_info_.push_back(info);
    data_.emplace_back(static_cast<size_t>(shape.length), uint8_t{128});
    SAMPLE s{};
    s.bits = 8;
    s.freq = 1000;
    s.priority = 192;
    s.len = static_cast<unsigned long>(shape.length);
    s.loop_start = static_cast<unsigned long>(shape.loop_start);
    s.loop_end = static_cast<unsigned long>(shape.loop_end);
    s.param = -1;
    samples_.push_back(s);
    return static_cast<int>(samples_.size());  // 1-based, as cells name it
  }

  // An instrument mapping every note to `sample` (0-based); returns its 1-based number.
  int add_instrument(int sample, const EnvelopeShape &volume = {}, int fadeout = 0,
                     const EnvelopeShape &pan = {}) {
    INSTRUMENT_INFO info{};
    for (int &entry : info.sample_map) entry = sample;
    fill_envelope(volume, info.volume_env_tick, info.volume_env_value, &info.volume_env_points,
                  &info.volume_env_type, &info.volume_sustain_start, &info.volume_sustain_end,
                  &info.volume_loop_start, &info.volume_loop_end);
    fill_envelope(pan, info.pan_env_tick, info.pan_env_value, &info.pan_env_points, &info.pan_env_type,
                  &info.pan_sustain_start, &info.pan_sustain_end, &info.pan_loop_start,
                  &info.pan_loop_end);
    info.volume_fadeout = fadeout;
    instruments_.push_back(info);
    return static_cast<int>(instruments_.size());
  }

  // Returns a 0-based number, unlike samples and instruments, because the order table holds it as
  // it is. Zero rows are accepted and give a pattern without cells.
  int add_pattern(int rows) {
    patterns_.emplace_back(static_cast<size_t>(rows * module_->channel_count), NOTE_INFO{});
    rows_.push_back(rows);
    return static_cast<int>(patterns_.size()) - 1;
  }

  // Cells lie row by row: with 2 channels, row 3 of channel 1 is index 3 x 2 + 1 = 7. Nothing is
  // checked, so row and channel must lie inside the pattern.
  NOTE_INFO &cell(int pattern, int row, int channel) {
    return patterns_[pattern][static_cast<size_t>(row * module_->channel_count + channel)];
  }

  void set_orders(const std::vector<int> &orders) {
    module_->order_count = static_cast<int>(orders.size());
    for (size_t i = 0; i < orders.size(); ++i) module_->order_table[i] = orders[i];
  }

  MUSIC_MODULE &module() { return *module_; }

  // Pointers are taken here, after the adding is done, because a growing vector moves its
  // elements. After a later add_sample, add_instrument or add_pattern, build() must run again; a
  // changed cell or sample frame is seen without that, since the module points at the builder's
  // own memory.
  const MUSIC_MODULE *build() {
    for (size_t i = 0; i < samples_.size(); ++i) samples_[i].data = data_[i].data();
    pattern_info_.clear();
    for (size_t i = 0; i < patterns_.size(); ++i) pattern_info_.push_back({patterns_[i].data(), rows_[i]});
    module_->sample_info = sample_info_.data();
    module_->samples = samples_.data();
    module_->instrument_info = instruments_.data();
    module_->pattern_info = pattern_info_.data();
    module_->sample_count = static_cast<int>(samples_.size());
    module_->instrument_count = static_cast<int>(instruments_.size());
    module_->pattern_count = static_cast<int>(patterns_.size());
    return module_.get();
  }

  // Tests compare this address with the one the player handed to start, to tell which sample
  // sounds; another add_sample may invalidate it.
  const SAMPLE *sample_record(int one_based) const { return &samples_[static_cast<size_t>(one_based - 1)]; }
  // The 8-bit frames of a sample, silence (128) until changed; build() points the SAMPLE at them.
  std::vector<uint8_t> &sample_frames(int one_based) { return data_[static_cast<size_t>(one_based - 1)]; }

 private:
  static void fill_envelope(const EnvelopeShape &shape, int32_t *ticks, int32_t *values, int32_t *points,
                            int32_t *type, int32_t *sustain_start, int32_t *sustain_end,
                            int32_t *loop_start, int32_t *loop_end) {
    for (size_t i = 0; i < shape.points.size() && i < 12; ++i) {
      ticks[i] = shape.points[i].first;
      values[i] = shape.points[i].second;
    }
    *points = static_cast<int32_t>(shape.points.size());
    *type = shape.type;
    *sustain_start = *sustain_end = shape.sustain;
    *loop_start = shape.loop_start;
    *loop_end = shape.loop_end;
  }

  std::unique_ptr<MUSIC_MODULE> module_;
  std::vector<SAMPLE_INFO> sample_info_;
  std::vector<SAMPLE> samples_;
  std::vector<std::vector<uint8_t>> data_;
  std::vector<INSTRUMENT_INFO> instruments_;
  std::vector<std::vector<NOTE_INFO>> patterns_;
  std::vector<int> rows_;
  std::vector<PATTERN_INFO> pattern_info_;
};

// In period mode note is a pitch in Hz; with MUS_FLAG_INSTRUMENTS it is a key number where 49 is
// C-4, and sample then names an instrument. A 0 in either means the cell has none.
inline NOTE_INFO note_cell(int note, int sample = 0, int command = 0, int parameter = 0, int volume = 0) {
  NOTE_INFO n{};
  n.note = note;
  n.sample = sample;
  n.command = command;
  n.parameter = parameter;
  n.volume = volume;
  return n;
}

inline NOTE_INFO effect_cell(int command, int parameter, int volume = 0) {
  return note_cell(0, 0, command, parameter, volume);
}

// A player on its own recording output, started on a built module.
struct PlayerRun {
  // The player is given a pointer to output, so a PlayerRun must stay where it was built and must
  // not be copied.
  RecordingOutput output;
  MusicPlayer player;

  explicit PlayerRun(const MUSIC_MODULE *module, bool looping = false, int voices = 32) {
    player_init(&player, &output, voices);
    player_start(&player, module, looping);
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) player_tick(&player);
  }
  const PlayerChannel &channel(int c) const { return player.channels[c]; }
};

// The pitch an untuned period-mode sample has at the reference: the Amiga period 428.
constexpr int reference_hz = 8363;
// Four times the Amiga period: 14318184 / 1712 = 8363 in whole Hz.
constexpr int reference_period = 1712;
