// The music module: the structure that the MUS datafile object and a stand-alone module file
// become, filled the same way by the reader and by every tracker converter.
#pragma once

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum {
  MUS_FLAG_INSTRUMENTS = 1,   // notes are note numbers, cells name instruments (XM origin)
  MUS_FLAG_AMIGA_TABLE = 2,   // instrument-mode pitch from the XM Amiga table
  MUS_FLAG_LINEAR_TABLE = 4,  // instrument-mode pitch from the XM linear table
};

// Rules of the tracker a converted module comes from that its cells cannot say, and that the
// player follows for such a module alone: `tracker_rules` holds their bits, stored in the word
// after the title, which every other module leaves 0. (What cells can say goes into them: an
// effect code of its own says FastTracker 2's arpeggio, FX_XM_ARPEGGIO.)
enum {
  // Impulse Tracker plays the notes of its S3M files in equal temperament at a whole number of
  // Hz, which whole periods cannot reach: in period mode, a note plays the semitone nearest its
  // pitch at the rate Impulse Tracker gives that semitone on the channel's sample, and slides
  // and vibrato move that rate as they move the period (the player's pitch arithmetic).
  MUS_RULE_IT_PITCH = 1,
};

enum { ENV_ON = 1, ENV_SUSTAIN = 2, ENV_LOOP = 4 };
enum { LOOP_FORWARD = 1, LOOP_PINGPONG = 2 };

enum { MUS_NOTE_CUT = -1, MUS_KEY_OFF = -2 };

#define MUSIC_SIGNATURE "QUILLOR MUSIC 01: "
constexpr int music_signature_length = 18;

struct SAMPLE_INFO {
  int32_t length;            // frames
  int32_t tuning;            // period mode: Hz at the reference pitch (8363 untuned); instrument mode: finetune + 128
  int32_t relative_note;     // semitones, instrument mode
  int32_t default_volume;    // 0..64
  int32_t default_pan;       // 0..255
  int32_t repeat_start;      // frames
  int32_t repeat_end;        // frames, one past the loop's last frame
  int32_t loop_type;         // LOOP_FORWARD, LOOP_PINGPONG or 0
  int32_t vibrato_waveform;  // carried, not played
  int32_t vibrato_sweep;
  int32_t vibrato_depth;
  int32_t vibrato_rate;
};

struct INSTRUMENT_INFO {
  int32_t sample_map[96];        // note number - 1 -> 0-based module sample
  int32_t volume_env_value[12];  // 0..64
  int32_t volume_env_tick[12];
  int32_t volume_env_points;     // 0..12
  int32_t volume_env_type;       // ENV_ON | ENV_SUSTAIN | ENV_LOOP
  int32_t volume_sustain_start;  // point index
  int32_t volume_sustain_end;
  int32_t volume_loop_start;
  int32_t volume_loop_end;
  int32_t pan_env_value[12];     // 0..64, 32 centre
  int32_t pan_env_tick[12];
  int32_t pan_env_points;
  int32_t pan_env_type;
  int32_t pan_sustain_start;
  int32_t pan_sustain_end;
  int32_t pan_loop_start;
  int32_t pan_loop_end;
  int32_t volume_fadeout;        // taken off the fade level every tick after key off
};

struct NOTE_INFO {
  int32_t sample;     // 1-based sample (period mode) or instrument (instrument mode); 0 none
  int32_t note;       // period mode: Hz for an untuned sample; instrument mode: 1..96; -1 cut, -2 key off
  int32_t volume;     // volume column byte, XM encoding
  int32_t command;    // effect code 0..39
  int32_t parameter;  // effect parameter, up to 0x14F for code 14
};

struct PATTERN_INFO {
  NOTE_INFO *notes;  // rows x channel_count cells, row by row
  int32_t rows;
};

struct MUSIC_MODULE {
  char name[32];  // up to 28 characters, always zero-terminated
  SAMPLE_INFO *sample_info;
  PATTERN_INFO *pattern_info;
  INSTRUMENT_INFO *instrument_info;
  SAMPLE *samples;  // sample_count library records; their data blocks belong to the module
  int32_t order_count;       // 0..256
  int32_t pattern_count;
  int32_t order_table[256];  // pattern number per song position
  int32_t channel_pan[64];   // 0..255
  int32_t flags;             // 0, 3 or 5
  int32_t initial_speed;     // ticks per row
  int32_t initial_tempo;     // beats per minute, above 0
  int32_t restart_position;  // order index a looping song resumes at
  int32_t channel_count;     // 0..64
  int32_t instrument_count;
  int32_t sample_count;
  int32_t global_volume;     // 0..64
  int32_t tracker_rules;     // MUS_RULE_* bits, 0..65535; 0: the player's own rules alone
};

// The player's error text: the latest failing player operation formats its message here.
constexpr int music_error_size = 256;
extern char music_error_text[music_error_size];

void free_music_module(MUSIC_MODULE *m);
// Locks the module's memory where a timer's callback may touch it, on systems that need it.
void lock_music_module(MUSIC_MODULE *m);

// The stored form's bytes, taken in order: from memory here, from a packfile in
// module_packfile.h.
class StoredBytes {
 public:
  virtual ~StoredBytes() = default;
  // Copies the next `size` bytes to `to`, or as many as are left; returns how many.
  virtual long read(void *to, long size) = 0;
};
// Reads a music module from its stored form; null with music_error_text set when it cannot.
MUSIC_MODULE *read_music_module_from(StoredBytes &bytes);

// Reads a music module from its stored form held in memory.
MUSIC_MODULE *read_music_module_memory(const uint8_t *data, size_t size, std::string *error);

// Writes the stored form into `bytes` (replacing what they held); reading it back gives the
// same module. 0, or -1 for a module the stored form cannot hold (error in music_error_text).
int write_music_module_memory(const MUSIC_MODULE *m, std::vector<uint8_t> *bytes);

// free_music_module calls this first, so that a module still playing is stopped before its
// memory goes; the player installs it.
void set_music_release_hook(void (*hook)(const MUSIC_MODULE *m));
