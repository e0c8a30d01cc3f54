// The reader and writer against hand-made stored modules: the fields the reader fills, the edge
// cases of the stream coding, every malformed input it refuses, and what the writer must keep.
#include "memory_packfile.h"
#include "module_packfile.h"
#include "music_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// The packfiles and the datafile loader need Allegro's system driver; no display is involved.
class AllegroEnvironment : public ::testing::Environment {
 public:
  // A fatal failure in a global SetUp makes GoogleTest skip the tests, so none of them runs with
  // Allegro uninitialised.
  void SetUp() override { ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0); }
};
// The variable exists so that its initialiser runs before main, early enough for the test run to
// see the environment. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto *const allegro_environment = ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

// A period-mode module: two channels, a looped 8-bit sample and an empty one, a two-row
// pattern whose streams use every kind of run, and a pattern of no rows.
struct PeriodParts {
  // The parts stay separate until build() joins them, so a test can spoil one field and leave the
  // rest valid.
  StoredHeader header;
  // Length and loop points count samples, not bytes. The loop end may reach the length but not
  // pass it: 3 is fine for length 4, while 5 is refused.
  int32_t length = 4, loop_start = 1, loop_end = 3;
  int bits = 8;
  std::vector<uint8_t> data = {0x80, 0x90, 0x70, 0x80};
  Bytes notes, samples, volumes, commands, parameters;

  // A stream is a list of runs. The low seven bits of a control byte count cells, and the high bit
  // says whether values follow: 0x82 is followed by two values, 0x02 leaves two cells at zero.
  // Runs go across the channels and then down the rows, so each stream here must cover 2 x 2 = 4
  // cells.
  PeriodParts() {
    header.title = std::string(28, 'A');
    header.tracker_rules = MUS_RULE_IT_PITCH;
    header.orders = 2;
    header.patterns = 2;
    header.channels = 2;
    header.samples = 2;
    header.pans = {0, 255};
    header.order_table = {1, 0};
    // Traced by cell: 0x00 covers none, 0x82 gives 428 and 0xFFFF to row 0, 0x80 covers none, 0x01
    // leaves row 1, channel 0 empty, and 0x81 gives 0xFFFE to row 1, channel 1. Notes take two
    // bytes in this mode; 0xFFFF reads as a note cut and 0xFFFE as key off.
    notes.bytes({0x00, 0x82}).u16(428).u16(0xFFFF).bytes({0x80, 0x01, 0x81}).u16(0xFFFE);
    // A literal run may hold zeros; the third cell names no sample. Sample numbers in cells start
    // at 1, so 2 is the highest this module allows.
    samples.bytes({0x84, 1, 2, 0, 1});
    volumes.bytes({0x04});
    commands.bytes({0x02, 0x82, 12, 14});
    // Parameters are two bytes wide, unlike the sample, volume and command streams, which is what
    // lets 0x14F fit.
    parameters.bytes({0x02, 0x82}).u16(0x40).u16(0x14F);
  }

  // Stored order is header, sample records, then a row count and five streams per pattern. No
  // length precedes a stream: it ends once its cells are covered, so a run count that is too small
  // makes the next stream's bytes read as more control bytes.
  Bytes build() const {
    Bytes b = stored_header(header);
    b.u32(length);
    // A sample of length 0 is stored as the length alone, without settings or data. Testing for
    // nonzero, not for positive, keeps the full record for the negative length used in the
    // rejection test.
    if (length != 0) {
      // Of the first four bytes, the first is the vibrato waveform and the fourth its rate. Then
      // come default volume 40, default pan 100 and the relative note, a signed byte in which 0xFD
      // is -3. The closing 1 reads back as LOOP_FORWARD.
      b.u32(loop_start).u32(loop_end).bytes({1, 2, 3, 4, 40, 100, 0xFD}).u16(8363).u8(bits).u8(1);
      b.data.insert(b.data.end(), data.begin(), data.end());
    }
    b.u32(0);
    b.u16(2);
    for (const Bytes *stream : {&notes, &samples, &volumes, &commands, &parameters}) {
      b.data.insert(b.data.end(), stream->data.begin(), stream->data.end());
    }
    // With no rows there are no cells to cover, so no stream bytes follow this row count.
    b.u16(0);
    return b;
  }
};

// An instrument-mode module: one channel, one instrument with both envelopes, one 16-bit sample.
struct InstrumentParts {
  // This changes the stored count alone. build() writes twelve pairs whatever it says, so 13 can
  // be tested without moving the later fields.
  int volume_points = 3;
  Bytes build() const {
    StoredHeader h;
    h.orders = 1;
    h.patterns = 1;
    h.channels = 1;
    h.instruments = 1;
    h.samples = 1;
    h.flags = 5;
    h.order_table = {0};
    Bytes b = stored_header(h);
    // The upper half of the map names 7 although the module has one sample, so loading it also
    // shows that the reader keeps map entries beyond the sample count.
    for (int k = 0; k < 96; k++) b.u8(k < 48 ? 0 : 7);
    // Twelve tick and value pairs are stored whether used or not; the nine not listed are zero
    // from the array initialiser.
    const int volume_points_data[12][2] = {{0, 64}, {10, 32}, {20, 0}};
    for (const auto &point : volume_points_data) b.u16(point[0]).u16(point[1]);
    // Point count, type, sustain point, loop start, loop end. The single sustain byte fills both
    // the sustain start and the sustain end in memory.
    b.bytes({volume_points, ENV_ON | ENV_SUSTAIN | ENV_LOOP, 1, 0, 2});
    const int pan_points_data[12][2] = {{0, 32}, {5, 64}};
    for (const auto &point : pan_points_data) b.u16(point[0]).u16(point[1]);
    b.bytes({2, ENV_ON, 1, 0, 1}).u16(0x123);
    // Length 2 counts 16-bit samples, so four data bytes follow. The loop end of 2 equals the
    // length, the highest value allowed.
    b.u32(2).u32(0).u32(2).bytes({0, 0, 0, 0, 64, 128, 12}).u16(144).u8(16).u8(LOOP_PINGPONG);
    b.bytes({0x00, 0x80, 0xFF, 0x7F});
    b.u16(3);
    // In instrument mode a note is one byte: 49 is a note number, 0xFE is key off and 0xFF is a
    // note cut.
    b.bytes({0x83, 49, 0xFE, 0xFF});
    b.bytes({0x81, 1, 0x02});
    b.bytes({0x83, 0x40, 0x00, 0xC8});
    b.bytes({0x03});
    b.bytes({0x03});
    return b;
  }
};

}  // namespace

TEST(Reader, FillsEveryFieldOfAPeriodModeModule) {
  ModulePtr m(read_bytes(PeriodParts().build()));
  ASSERT_TRUE(m) << music_error_text;
  EXPECT_EQ(std::string(m->name), std::string(28, 'A'));
  // The title fills its 28 stored bytes and leaves no room for a terminator, so the reader has to
  // supply this zero.
  EXPECT_EQ(m->name[28], 0);
  EXPECT_EQ(m->order_count, 2);
  EXPECT_EQ(m->order_table[0], 1);
  EXPECT_EQ(m->order_table[1], 0);
  // Entries past the stored count must be zero, because expect_same_module compares the whole
  // tables.
  EXPECT_EQ(m->order_table[2], 0);
  EXPECT_EQ(m->channel_pan[1], 255);
  EXPECT_EQ(m->channel_pan[2], 0);
  // PeriodParts sets none of the next three fields, so these are the StoredHeader defaults after a
  // trip through the reader.
  EXPECT_EQ(m->initial_speed, 6);
  EXPECT_EQ(m->initial_tempo, 125);
  EXPECT_EQ(m->global_volume, 64);
  EXPECT_EQ(m->tracker_rules, MUS_RULE_IT_PITCH);
  EXPECT_NE(m->instrument_info, nullptr);

  const SAMPLE &s = m->samples[0];
  const SAMPLE_INFO &info = m->sample_info[0];
  EXPECT_EQ(s.bits, 8);
  EXPECT_EQ(s.len, 4u);
  EXPECT_EQ(s.loop_start, 1u);
  EXPECT_EQ(s.loop_end, 3u);
  // The one stored loop pair lands in both SAMPLE and SAMPLE_INFO. The writer refuses a module in
  // which the two copies differ.
  EXPECT_EQ(info.repeat_start, 1);
  EXPECT_EQ(info.repeat_end, 3);
  EXPECT_EQ(info.length, 4);
  EXPECT_EQ(info.tuning, 8363);
  EXPECT_EQ(info.relative_note, -3);
  EXPECT_EQ(info.default_volume, 40);
  EXPECT_EQ(info.default_pan, 100);
  EXPECT_EQ(info.loop_type, LOOP_FORWARD);
  EXPECT_EQ(info.vibrato_waveform, 1);
  EXPECT_EQ(info.vibrato_rate, 4);
  EXPECT_EQ(sample_bytes(m.m, 0), (std::vector<uint8_t>{0x80, 0x90, 0x70, 0x80}));

  const SAMPLE &empty = m->samples[1];
  EXPECT_EQ(empty.bits, 0);
  EXPECT_EQ(empty.len, 0u);
  EXPECT_NE(empty.data, nullptr);
  EXPECT_EQ(m->sample_info[1].tuning, 0);
  EXPECT_EQ(m->sample_info[1].default_volume, 0);
  for (const SAMPLE *record : {&s, &empty}) {
    // The stored record has no place for these four values. The reader supplies them, for the
    // empty sample as well.
    EXPECT_EQ(record->freq, 1000);
    EXPECT_EQ(record->priority, 192);
    EXPECT_EQ(record->param, static_cast<unsigned long>(-1));
    EXPECT_EQ(record->stereo, 0);
  }

  // Runs of 0x00 and 0x80 cover no cell; the next byte is again a control byte.
  EXPECT_EQ(cell(m.m, 0, 0, 0).note, 8363);
  EXPECT_EQ(cell(m.m, 0, 0, 1).note, MUS_NOTE_CUT);
  EXPECT_EQ(cell(m.m, 0, 1, 0).note, 0);
  EXPECT_EQ(cell(m.m, 0, 1, 1).note, MUS_KEY_OFF);
  EXPECT_EQ(cell(m.m, 0, 0, 1).sample, 2);
  EXPECT_EQ(cell(m.m, 0, 1, 1).sample, 1);
  EXPECT_EQ(cell(m.m, 0, 1, 0).command, 12);
  EXPECT_EQ(cell(m.m, 0, 1, 1).command, 14);
  EXPECT_EQ(cell(m.m, 0, 1, 1).parameter, 0x14F);
  EXPECT_EQ(cell(m.m, 0, 1, 0).volume, 0);
  EXPECT_EQ(m->pattern_info[1].rows, 0);
  EXPECT_NE(m->pattern_info[1].notes, nullptr);
}

TEST(Reader, FillsInstrumentsAndNoteNumbersInInstrumentMode) {
  ModulePtr m(read_bytes(InstrumentParts().build()));
  ASSERT_TRUE(m) << music_error_text;
  const INSTRUMENT_INFO &ins = m->instrument_info[0];
  EXPECT_EQ(ins.sample_map[47], 0);
  EXPECT_EQ(ins.sample_map[48], 7);
  EXPECT_EQ(ins.volume_env_tick[1], 10);
  EXPECT_EQ(ins.volume_env_value[1], 32);
  EXPECT_EQ(ins.volume_env_points, 3);
  EXPECT_EQ(ins.volume_env_type, ENV_ON | ENV_SUSTAIN | ENV_LOOP);
  EXPECT_EQ(ins.volume_sustain_start, 1);
  EXPECT_EQ(ins.volume_sustain_end, 1);
  EXPECT_EQ(ins.volume_loop_end, 2);
  EXPECT_EQ(ins.pan_env_value[1], 64);
  EXPECT_EQ(ins.pan_sustain_start, 1);
  EXPECT_EQ(ins.pan_sustain_end, 1);
  EXPECT_EQ(ins.pan_loop_end, 1);
  EXPECT_EQ(ins.volume_fadeout, 0x123);
  EXPECT_EQ(m->samples[0].bits, 16);
  EXPECT_EQ(m->sample_info[0].loop_type, LOOP_PINGPONG);
  EXPECT_EQ(m->sample_info[0].relative_note, 12);
  EXPECT_EQ(sample_bytes(m.m, 0), (std::vector<uint8_t>{0x00, 0x80, 0xFF, 0x7F}));
  EXPECT_EQ(cell(m.m, 0, 0, 0).note, 49);
  EXPECT_EQ(cell(m.m, 0, 1, 0).note, MUS_KEY_OFF);
  EXPECT_EQ(cell(m.m, 0, 2, 0).note, MUS_NOTE_CUT);
  EXPECT_EQ(cell(m.m, 0, 2, 0).volume, 0xC8);
}

// With no orders, patterns, channels, instruments or samples, the header is the whole module. The
// arrays must still be non-null, so code can hold their addresses without a special case.
TEST(Reader, AcceptsAModuleWithEveryCountZero) {
  StoredHeader h;
  ModulePtr m(read_bytes(stored_header(h)));
  ASSERT_TRUE(m) << music_error_text;
  EXPECT_NE(m->sample_info, nullptr);
  EXPECT_NE(m->samples, nullptr);
  EXPECT_NE(m->instrument_info, nullptr);
  EXPECT_NE(m->pattern_info, nullptr);
}

TEST(Reader, RejectsMalformedModules) {
  struct Case {
    const char *what;
    std::function<Bytes()> build;
    // A fragment of the expected message, so that a module refused for some other reason fails the
    // case.
    const char *error;
  };
  // The change is captured by copy and applied when the case runs, so each case starts from fresh,
  // valid parts.
  auto period = [](std::function<void(PeriodParts &)> change) {
    return [change] {
      PeriodParts parts;
      change(parts);
      return parts.build();
    };
  };
  const Case cases[] = {
      {"literal run past the last cell", period([](PeriodParts &p) {
         // Five values for a pattern of four cells.
         p.volumes = Bytes().bytes({0x85, 1, 2, 3, 4, 5});
       }),
       "run past its last cell"},
      {"empty run past the last cell",
       period([](PeriodParts &p) { p.commands = Bytes().bytes({0x05}); }),
       "run past its last cell"},
      {"more than 256 orders", period([](PeriodParts &p) { p.header.orders = 257; }), "257 orders"},
      {"more than 64 channels", period([](PeriodParts &p) { p.header.channels = 65; }),
       "65 channels"},
      {"order naming a missing pattern", period([](PeriodParts &p) {
         // Patterns are numbered from 0, so with two of them 2 is the first that is missing.
         p.header.order_table = {0, 2};
       }),
       "order 1 names pattern 2"},
      {"cell naming a missing sample", period([](PeriodParts &p) {
         // The 3 sits in the second cell. The message counts rows from 0 but channels from 1,
         // hence row 0, channel 2.
         p.samples = Bytes().bytes({0x84, 1, 3, 0, 1});
       }),
       "row 0, channel 2 names sample 3"},
      {"loop end past the sample", period([](PeriodParts &p) { p.loop_end = 5; }), "loop points"},
      {"loop start after loop end",
       period([](PeriodParts &p) { p.loop_start = 3, p.loop_end = 2; }), "loop points"},
      {"negative loop start", period([](PeriodParts &p) { p.loop_start = -1; }), "loop points"},
      {"flags 1", period([](PeriodParts &p) { p.header.flags = 1; }), "flags 1"},
      {"flags 4", period([](PeriodParts &p) { p.header.flags = 4; }), "flags 4"},
      {"tempo 0", period([](PeriodParts &p) { p.header.tempo = 0; }), "tempo of 0"},
      {"12-bit sample", period([](PeriodParts &p) { p.bits = 12; }), "12-bit"},
      {"byte size beyond 31 bits", period([](PeriodParts &p) {
         // 0x40000000 samples of two bytes make 0x80000000 bytes, one more than a signed 32-bit
         // size can hold. The loop is zeroed so that it stays valid, and as only four data bytes
         // follow, the size has to be refused before the data are read.
         p.length = 0x40000000, p.bits = 16, p.loop_end = 0, p.loop_start = 0;
       }),
       "impossible size"},
      {"negative length", period([](PeriodParts &p) { p.length = INT32_MIN; }), "impossible size"},
      {"13 envelope points",
       [] {
         InstrumentParts parts;
         parts.volume_points = 13;
         return parts.build();
       },
       "envelope points beyond 12"},
  };
  for (const Case &c : cases) {
    std::string error;
    ModulePtr m(read_bytes(c.build(), &error));
    EXPECT_FALSE(m) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

// Cuts fall inside the header, in the middle of multi-byte values and between runs. Requiring one
// message for all of them shows that no field is judged from absent bytes: a cut inside the tempo
// must not be reported as a tempo of 0.
TEST(Reader, RejectsEveryTruncationOfAValidModule) {
  for (const Bytes &whole : {PeriodParts().build(), InstrumentParts().build()}) {
    for (size_t size = 0; size < whole.size(); size++) {
      Bytes part;
      part.data.assign(whole.data.begin(), whole.data.begin() + size);
      std::string error;
      ModulePtr m(read_bytes(part, &error));
      EXPECT_FALSE(m) << "cut at " << size;
      EXPECT_EQ(error, "Music module data end early") << "cut at " << size;
    }
  }
}

TEST(Reader, IgnoresTheSignatureOfADatafileObject) {
  Bytes b = PeriodParts().build();
  // The reader passes over the signature without comparing it; probe_music_file is what checks it,
  // as the next test shows.
  b.data[0] = 'X';
  ModulePtr m(read_bytes(b));
  EXPECT_TRUE(m);
}

TEST(Reader, ProbeAcceptsOnlyFilesThatBeginWithTheSignature) {
  char path[] = "/tmp/quillor-probe-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  Bytes good = PeriodParts().build();
  ASSERT_EQ(write(fd, good.data.data(), good.size()), static_cast<ssize_t>(good.size()));
  close(fd);
  EXPECT_EQ(probe_music_file(path), 1);
  // Mode r+b overwrites the first byte and keeps the rest, so the signature is the sole
  // difference.
  std::FILE *f = std::fopen(path, "r+b");
  std::fputc('q', f);
  std::fclose(f);
  EXPECT_EQ(probe_music_file(path), -1);
  std::remove(path);
  // A file that cannot be opened gets the same answer as one with a wrong signature.
  EXPECT_EQ(probe_music_file(path), -1);
}

namespace {
// Holds addresses of modules that may since have been freed: compare them, but do not follow them.
std::vector<const MUSIC_MODULE *> released;
void note_release(const MUSIC_MODULE *m) { released.push_back(m); }
}  // namespace

TEST(Reader, FreeingTellsThePlayerFirstAndNullDoesNothing) {
  set_music_release_hook(note_release);
  released.clear();
  MUSIC_MODULE *m = read_bytes(PeriodParts().build());
  ASSERT_TRUE(m);
  free_music_module(m);
  free_music_module(nullptr);
  // The hook is global, so it is cleared before later tests free their modules. A count of one
  // then shows that freeing null did not reach it.
  set_music_release_hook(nullptr);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0], m);
}

TEST(Reader, ObjectHooksNeverHandNullToAllegro) {
  Bytes good = PeriodParts().build();
  PeriodParts broken_parts;
  broken_parts.header.flags = 2;
  Bytes broken = broken_parts.build();
  for (const Bytes *bytes : {&good, &broken}) {
    PACKFILE *f = open_memory_reader(bytes->data.data(), bytes->size());
    void *object = music_object_load(f, static_cast<long>(bytes->size()));
    // The packfile is closed before the object is examined, so neither a module nor the failure
    // marker may depend on it.
    pack_fclose(f);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(music_object_failed(object), bytes == &broken);
    // The destroy hook has to accept the marker as well as a real module, since unloading a
    // datafile passes it both.
    music_object_destroy(object);
  }
  EXPECT_TRUE(music_object_failed(nullptr));
}

namespace {

void put_be32(Bytes &b, uint32_t v) { b.u16be(v >> 16).u16be(v & 0xFFFF); }

// An unpacked Allegro datafile of MUS objects, as the data build makes quillor.dat.
std::string write_datafile(const std::vector<const Bytes *> &objects) {
  Bytes b;
  // Opening with F_WRITE_NOPACK makes Allegro write its own packfile magic first, so these bytes
  // start at the datafile magic. The numbers are big-endian, unlike those in the module.
  put_be32(b, DAT_MAGIC);
  put_be32(b, static_cast<uint32_t>(objects.size()));
  for (const Bytes *object : objects) {
    put_be32(b, DAT_ID('M', 'U', 'S', ' '));
    // The stored and unpacked sizes are equal because the object is not compressed.
    put_be32(b, static_cast<uint32_t>(object->size()));
    put_be32(b, static_cast<uint32_t>(object->size()));
    b.data.insert(b.data.end(), object->data.begin(), object->data.end());
  }
  char path[] = "/tmp/quillor-datafile-XXXXXX";
  // mkstemp creates the file to claim a unique name; its descriptor is closed because Allegro
  // reopens the file by path.
  close(mkstemp(path));
  PACKFILE *f = pack_fopen(path, F_WRITE_NOPACK);
  pack_fwrite(b.data.data(), static_cast<long>(b.size()), f);
  pack_fclose(f);
  return path;
}

}  // namespace

TEST(Reader, DatafileWithABrokenModuleLoadsAndUnloadsWithItsMarker) {
  // Registration must come before load_datafile, which otherwise loads an unknown type as plain
  // binary data.
  register_datafile_object(DAT_ID('M', 'U', 'S', ' '), music_object_load, music_object_destroy);
  Bytes good = PeriodParts().build();
  PeriodParts broken_parts;
  // 0x90 announces 16 literal notes where the pattern has four cells, so the reader stops partway
  // through the object.
  broken_parts.notes = Bytes().bytes({0x90});
  Bytes broken = broken_parts.build();
  std::string path = write_datafile({&good, &broken, &good});
  DATAFILE *data = load_datafile(path.c_str());
  std::remove(path.c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(music_object_failed(data[0].dat));
  EXPECT_TRUE(music_object_failed(data[1].dat));
  // The object after the broken one is read from its own start, whatever the reader consumed.
  ASSERT_FALSE(music_object_failed(data[2].dat));
  EXPECT_EQ(static_cast<MUSIC_MODULE *>(data[2].dat)->channel_count, 2);
  // Unloading runs music_object_destroy on all three objects, the marker included.
  unload_datafile(data);
}

namespace {

// Returns null if either the writing or the reading fails. The stored form stays in bytes for the
// caller to compare, and the caller owns the returned module.
MUSIC_MODULE *rewrite(const MUSIC_MODULE *m, std::vector<uint8_t> *bytes) {
  if (write_music_module_memory(m, bytes) != 0) return nullptr;
  std::string error;
  return read_music_module_memory(bytes->data(), bytes->size(), &error);
}

}  // namespace

TEST(Writer, WritesWhatReadsBackFieldByField) {
  for (const Bytes &original : {PeriodParts().build(), InstrumentParts().build()}) {
    ModulePtr m(read_bytes(original));
    ASSERT_TRUE(m);
    std::vector<uint8_t> bytes, again;
    ModulePtr back(rewrite(m.m, &bytes));
    ASSERT_TRUE(back) << music_error_text;
    expect_same_module(m.m, back.m);
    ModulePtr twice(rewrite(back.m, &again));
    // The second writing is compared with the first, not with the original, whose note stream
    // holds zero-length runs that leave no trace in the loaded module.
    EXPECT_EQ(bytes, again);
  }
}

TEST(Writer, CodesEachStreamInTheLongestRunsItCan) {
  StoredHeader h;
  h.patterns = 1;
  h.channels = 1;
  Bytes b = stored_header(h);
  b.u16(300);
  // Notes: 300 one-cell runs, alternating a period and nothing; other streams empty in 300 runs.
  for (int k = 0; k < 300; k++) {
    if (k % 2 == 0) {
      b.u8(0x81).u16(428);
    } else {
      b.u8(0x01);
    }
  }
  for (int stream = 0; stream < 4; stream++) {
    for (int k = 0; k < 300; k++) b.u8(0x01);
  }
  ModulePtr m(read_bytes(b));
  ASSERT_TRUE(m) << music_error_text;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(write_music_module_memory(m.m, &bytes), 0);
  // There are no instruments or samples, so the pattern follows the header directly.
  size_t pattern_at = stored_header(h).size();
  // Alternating values cannot merge: 300 runs of one cell each; then 127 + 127 + 46 empty cells
  // for each of the four other streams.
  size_t notes = 150 * 3 + 150 * 1;
  EXPECT_EQ(bytes.size(), pattern_at + 2 + notes + 4 * 3);
  ModulePtr back(read_music_module_memory(bytes.data(), bytes.size(), nullptr));
  expect_same_module(m.m, back.m);
}

// Each change is made to a module that loaded correctly and leaves a value with no stored
// equivalent. An empty sample is stored as a length alone, so a volume of 9 would be lost; tuning
// has 16 bits, so 70000 exceeds 65535; and a pitch must match some stored period, as 8363 matches
// 428.
TEST(Writer, RefusesWhatTheStoredFormCannotHold) {
  struct Case {
    const char *what;
    std::function<void(MUSIC_MODULE *)> change;
    const char *error;
  };
  const Case period_cases[] = {
      {"65 channels", [](MUSIC_MODULE *m) { m->channel_count = 65; }, "65 channels"},
      {"order naming a missing pattern", [](MUSIC_MODULE *m) { m->order_table[0] = 2; },
       "names pattern 2"},
      {"pitch no period gives", [](MUSIC_MODULE *m) { m->pattern_info[0].notes[0].note = 1789774; },
       "note 1789774 cannot be stored"},
      {"empty sample with a volume", [](MUSIC_MODULE *m) { m->sample_info[1].default_volume = 9; },
       "empty but has settings"},
      {"loops that differ", [](MUSIC_MODULE *m) { m->sample_info[0].repeat_end = 4; },
       "two different loops"},
      {"tuning beyond 16 bits", [](MUSIC_MODULE *m) { m->sample_info[0].tuning = 70000; },
       "tuning"},
  };
  for (const Case &c : period_cases) {
    ModulePtr m(read_bytes(PeriodParts().build()));
    ASSERT_TRUE(m);
    c.change(m.m);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(write_music_module_memory(m.m, &bytes), -1) << c.what;
    EXPECT_NE(std::string(music_error_text).find(c.error), std::string::npos)
        << c.what << ": " << music_error_text;
  }
  ModulePtr m(read_bytes(InstrumentParts().build()));
  ASSERT_TRUE(m);
  // The start stays at 1, and one stored byte cannot hold both 1 and 2.
  m->instrument_info[0].volume_sustain_end = 2;
  std::vector<uint8_t> bytes;
  EXPECT_EQ(write_music_module_memory(m.m, &bytes), -1);
  EXPECT_NE(std::string(music_error_text).find("one sustain point"), std::string::npos);
}
