// The player's one effect-code space: MOD effects, then S3M commands whose rules differ,
// then XM effects whose rules differ again.
#pragma once

enum {
  FX_ARPEGGIO = 0,                  // MOD 0xy, XM 0xy
  FX_PORTA_UP = 1,                  // MOD 1xx
  FX_PORTA_DOWN = 2,                // MOD 2xx
  FX_TONE_PORTA = 3,                // MOD 3xx, S3M Gxx, XM 3xx
  FX_VIBRATO = 4,                   // MOD 4xy, S3M Hxy, XM 4xy
  FX_TONE_PORTA_VOLSLIDE = 5,       // MOD 5xy
  FX_VIBRATO_VOLSLIDE = 6,          // MOD 6xy
  FX_TREMOLO = 7,                   // MOD 7xy, XM 7xy
  FX_SET_PAN = 8,                   // MOD 8xx, XM 8xx
  FX_SAMPLE_OFFSET = 9,             // MOD 9xx, S3M Oxx, XM 9xx
  FX_VOLSLIDE = 10,                 // MOD Axy
  FX_POSITION_JUMP = 11,            // MOD Bxx, S3M Bxx, XM Bxx
  FX_SET_VOLUME = 12,               // MOD Cxx, XM Cxx
  FX_PATTERN_BREAK = 13,            // MOD Dxx, S3M Cxx, XM Dxx
  FX_EXTENDED = 14,                 // MOD Exy, XM Exy, S3M Sxy
  FX_SPEED_TEMPO = 15,              // MOD Fxx, XM Fxx
  FX_S3M_SPEED = 16,                // S3M Axx
  FX_S3M_VOLSLIDE = 17,             // S3M Dxy
  FX_S3M_PORTA_DOWN = 18,           // S3M Exx
  FX_S3M_PORTA_UP = 19,             // S3M Fxx
  FX_TREMOR = 20,                   // S3M Ixy, XM Txy
  FX_S3M_ARPEGGIO = 21,             // S3M Jxy
  FX_S3M_VIBRATO_VOLSLIDE = 22,     // S3M Kxy
  FX_S3M_TONE_PORTA_VOLSLIDE = 23,  // S3M Lxy
  FX_RETRIG_VOLSLIDE = 24,          // S3M Qxy, XM Rxy
  FX_S3M_TREMOLO = 25,              // S3M Rxy
  FX_S3M_TEMPO = 26,                // S3M Txx
  FX_FINE_VIBRATO = 27,             // S3M Uxy
  FX_GLOBAL_VOLUME = 28,            // S3M Vxx, XM Gxx
  FX_S3M_SET_PAN = 29,              // S3M Xxx
  FX_XM_PORTA_UP = 30,              // XM 1xx
  FX_XM_PORTA_DOWN = 31,            // XM 2xx
  FX_XM_TONE_PORTA_VOLSLIDE = 32,   // XM 5xy
  FX_XM_VIBRATO_VOLSLIDE = 33,      // XM 6xy
  FX_XM_VOLSLIDE = 34,              // XM Axy
  FX_GLOBAL_VOLSLIDE = 35,          // XM Hxy
  FX_KEY_OFF = 36,                  // XM Kxx
  FX_ENVELOPE_POSITION = 37,        // XM Lxx
  FX_PAN_SLIDE = 38,                // XM Pxy
  FX_XM_EXTRA_FINE_PORTA = 39,      // XM X1x, X2x
  FX_XM_ARPEGGIO = 40,              // XM 0xy as FastTracker 2 counts its ticks
  FX_COUNT = 41,
};

// Sub-commands of FX_EXTENDED, by the parameter's high part.
enum {
  EX_MOD_FINE_PORTA_UP = 0x10,
  EX_MOD_FINE_PORTA_DOWN = 0x20,
  EX_GLISSANDO = 0x30,
  EX_VIBRATO_WAVEFORM = 0x40,
  EX_FINETUNE = 0x50,
  EX_PATTERN_LOOP = 0x60,
  EX_TREMOLO_WAVEFORM = 0x70,
  EX_SET_PAN = 0x80,
  EX_RETRIGGER = 0x90,
  EX_MOD_FINE_VOLUME_UP = 0xA0,
  EX_MOD_FINE_VOLUME_DOWN = 0xB0,
  EX_NOTE_CUT = 0xC0,
  EX_NOTE_DELAY = 0xD0,
  EX_PATTERN_DELAY = 0xE0,
  EX_INVERT_LOOP = 0xF0,
  EX_S3M_SET_PAN = 0x100,
  EX_XM_FINE_PORTA_UP = 0x110,
  EX_XM_FINE_PORTA_DOWN = 0x120,
  EX_XM_FINE_VOLUME_UP = 0x130,
  EX_XM_FINE_VOLUME_DOWN = 0x140,
};
