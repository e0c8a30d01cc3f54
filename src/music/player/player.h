// The module player's core: pure computation over a read-only module and the player's own state.
// Each tick it tells a VoiceOutput what to play; whoever calls player_tick sets the pace, by
// Allegro's timer live or by a render loop offline.
#pragma once

#include "music_module.h"
#include "voice_output.h"

#include <cstdint>

constexpr int player_max_channels = 64;

// One pattern channel: what it plays, its slides in progress and every effect's memory.
struct PlayerChannel {
  // What sounds
  int sample;             // 0-based module sample, -1 none
  int instrument;         // 0-based instrument (instrument mode), -1 none; may lie beyond the module
  int note;               // last note number started, 1..96 (instrument mode), 0 none
  int tuning;             // period mode: Hz at the reference pitch; instrument mode: finetune + 128, 0..255
  int relative_note;      // semitones, instrument mode
  int period;             // P, 1..max_period; 0 while the channel has no pitch
  int target_period;      // tone portamento goal, 0 none
  int32_t tuned_rate;     // MUS_RULE_IT_PITCH: Hz of the note on its own period, 0 none
  int tuned_period;       // that period, 1..max_period
  int32_t target_rate;    // the same of the tone portamento goal, 0 none
  int volume;             // 0..64
  int pan;                // 0..255

  // Running this row (cleared at the start of every row's second pass)
  int row_command;        // effect code of the row, 0..39, or -1 when the row has none
  int row_parameter;      // its parameter with memories resolved, 0..0x14F
  int volume_column;      // volume column byte of the row, 0..255
  bool tone_porta;        // codes 3, 5, 23, 32 or volume column 0xF0..0xFF this row
  bool vibrato;           // vibrato runs this row
  int vibrato_shift;      // 5 normal, 7 fine vibrato
  bool tremolo;           // tremolo runs this row
  int tremolo_shift;      // 6 normal, 7 half-depth S3M tremolo
  int arpeggio;           // the row's arpeggio parameter, 0x00..0xFF, 0 none
  bool arpeggio_counts_down;  // code 40: its steps go by the ticks left in the row
  int cut_tick;           // tick at which the volume becomes 0, -1 none
  int delay_tick;         // tick at which the delayed note starts, -1 none
  int retrigger_ticks;    // the note restarts every this many ticks, 0 none
  int retrig_countdown;   // code 24: ticks until the next restart, counted across rows, -1..15
  bool restart_pending;   // the voice must (re)start the sample this tick
  int32_t start_position; // frame the restart begins at
  bool offset_requested;  // code 9 on this row
  int32_t offset_frames;  // frame code 9 asks for

  // Effect memories (0 until the effect is first given a parameter)
  int porta_memory;              // codes 1 and 2, 0..255
  int tone_porta_speed;          // codes 3, 5, 23, 32 and volume column 0xFx, in P units per tick
  int vibrato_speed;             // codes 4, 6, 22, 27, 33 and volume column 0xAx, 0..15
  int vibrato_depth;             // same codes and volume column 0xBx, 0..15
  int vibrato_waveform;          // 0..15; low two bits select sine, ramp down, square, random
  int vibrato_position;          // 0..63
  int tremolo_speed;             // codes 7 and 25, 0..15
  int tremolo_depth;             // 0..15
  int tremolo_waveform;          // 0..15, as vibrato_waveform
  int tremolo_position;          // 0..63
  int offset_memory;             // code 9, 0..255
  int s3m_volslide_memory;       // codes 17, 22, 23, 0..255
  int s3m_porta_memory;          // codes 18 and 19, 0..255
  int s3m_arpeggio_memory;       // code 21, 0..255
  int retrig_memory;             // code 24, 0..255
  int xm_porta_up_memory;        // code 30, 0..255
  int xm_porta_down_memory;      // code 31, 0..255
  int xm_volslide_memory;        // codes 32, 33, 34, 0..255
  int global_volslide_memory;    // code 35, 0..255
  int pan_slide_memory;          // code 38, 0..255
  int extra_fine_up_memory;      // code 39 X1x, 0..15
  int extra_fine_down_memory;    // code 39 X2x, 0..15
  int mod_fine_porta_memory;     // sub-commands 0x1x and 0x2x, 0..15
  bool mod_fine_porta_went_up;   // direction of that last fine slide
  int xm_fine_up_memory;         // sub-command 0x11x, 0..15
  int xm_fine_down_memory;       // sub-command 0x12x, 0..15
  int xm_fine_volume_up_memory;  // sub-command 0x13x and column 0x9x, 0..15
  int xm_fine_volume_down_memory;// sub-command 0x14x and column 0x8x, 0..15
  int column_pan_left_memory;    // volume column 0xDx, 0..15
  int column_pan_right_memory;   // volume column 0xEx, 0..15
  bool glissando;                // sub-command 0x3x
  int loop_row;                  // pattern-loop mark, 0..255
  int loop_count;                // pattern-loop repeats left, 0..15
  int tremor_position;           // ticks into the tremor on/off cycle, 0..31
  bool tremor_silent;            // tremor's off phase

  // Envelopes and fade-out (instrument mode)
  bool key_off;
  int volume_env_position;   // ticks, 0..65535
  int pan_env_position;      // ticks, 0..65535
  int volume_env_value;      // 0..64
  int pan_env_value;         // 0..64, 32 centre
  int fade_level;            // 0..32768
  int fade_step;             // taken off fade_level per tick after key off, 0..65535

  // What the voice was last told, so unchanged values are not sent again
  bool voice_active;
  int32_t sent_frequency;    // Hz, -1 unsent
  int sent_volume;           // 0..255, -1 unsent
  int sent_pan;              // 0..255, -1 unsent
};

// The player's state; everything a tick touches lives here, nothing is allocated.
struct MusicPlayer {
  const MUSIC_MODULE *module = nullptr;
  VoiceOutput *output = nullptr;
  int voice_count = 0;     // 0..64; channels at or above this are not played
  bool looping = false;
  bool playing = false;
  int music_volume = 255;  // 0..255
  // Set by the main thread while it changes the player; a tick that finds it set does nothing.
  volatile bool busy = false;
  volatile bool paused = false;

  bool instrument_mode = false;
  bool linear_table = false;  // instrument mode: linear (true) or Amiga (false) frequency table
  bool it_pitch = false;      // period mode: the module plays by MUS_RULE_IT_PITCH
  int channel_count = 0;      // channels read per row, 0..64
  int played_channels = 0;    // min(channel_count, voice_count)

  // Song state
  int order = 0;              // 0..order_count
  int row = 0;                // 0..255
  int tick = 0;               // ticks into the row, 0..speed + pattern delay
  int speed = 6;              // ticks per row, 1..255
  int tempo = 125;            // beats per minute, 1..255 (32..255 after slides)
  int global_volume = 64;     // 0..64
  int jump_order = -1;        // pending position jump, -1 none
  int break_row = -1;         // pending pattern break row, -1 none
  int loop_jump_row = -1;     // pending pattern-loop jump, -1 none
  int pattern_delay = 0;      // extra ticks the row still lasts, 0..15 x speed
  int requested_order = -1;   // position request to serve on the next tick, -1 none
  int tempo_slide = 0;        // tempo change per tick this row, -15..15
  int global_slide = 0;       // global volume change per tick this row, -15..15
  uint32_t random_state = 1;  // the random vibrato and tremolo waveform

  PlayerChannel channels[player_max_channels];
};

void player_init(MusicPlayer *player, VoiceOutput *output, int voice_count);
// Starts the module from the beginning of the song; 0, or -1 with music_error_text set.
int player_start(MusicPlayer *player, const MUSIC_MODULE *module, bool looping);
// Stops every voice, silences it and forgets the module.
void player_stop(MusicPlayer *player);
// One tick of the song; does nothing when not playing. Integer arithmetic only, no allocation.
void player_tick(MusicPlayer *player);
bool player_is_playing(const MusicPlayer *player);
// Timer units (TIMERS_PER_SECOND a second) between this tick and the next, from the tempo.
int32_t player_tick_interval(const MusicPlayer *player);
void player_set_music_volume(MusicPlayer *player, int volume);  // clamped to 0..255
// The song goes to row 0 of `order` on the next tick, as a position request does: every voice
// stops, and the speed, tempo and effect memories stay (order 0 restarts the song). An order at
// or past the song's end ends it there. Clamped to 0..order_count.
void player_request_order(MusicPlayer *player, int order);
int player_order(const MusicPlayer *player);                     // current song position
int player_row(const MusicPlayer *player);

// The module sample a cell's 0-based sample number plays, and the one an instrument plays for
// a note (1..96), as the player takes them: a number, note or map entry outside the module
// plays its last sample. -1 when there is none.
int module_sample(const MUSIC_MODULE *m, int sample);
int instrument_sample(const MUSIC_MODULE *m, int instrument, int note);

// The fixed pitch tables (player_tables.cpp).
extern const int32_t linear_frequency_table[768];  // 535232 x 2^(-k/768)
extern const int16_t xm_amiga_periods[105];         // 8 finetune steps per semitone, C to the next C
extern const int32_t semitone_ratio_table[16];      // 65536 x 2^(-k/12): period of k semitones up
extern const int16_t vibrato_sine_table[32];        // half a sine wave, 0..255
