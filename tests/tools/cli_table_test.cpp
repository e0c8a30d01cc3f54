// The command lines of quillor-play and quillor-modconv, case by case as a user meets them: the
// arguments, what stands where the output goes, the exit status and the line the tool says.
// After every case the input is as it was, whatever stood at the output path is untouched
// unless the case replaced it, and no temporary file is left behind.
#include "music_module.h"
#include "tool_fixtures.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

// Turns two tables of command lines into parameterised tests, one test for each row. The test body
// builds the input first, then puts something at the output path, since a hard link needs its
// target to exist, and records the state of both before it runs the tool. Helper threads serve the
// named pipes and are joined before what they received is read. The checks then go from exit
// status and message to the input, leftover files and the output. The placeholders in a row are
// filled in only inside the test, because the scratch paths differ from run to run.
enum class Tool { play, modconv };

// What stands at the output path {out} before the tool runs.
enum class Before {
  // Also used by rows that name another output, such as - or /dev/full; together with
  // After::untouched it then checks that nothing appeared at {out}.
  nothing,
  file,                // a file holding "keep me"
  // The mode alone would not stop a replacement by rename, which needs write permission on the
  // directory and not on the file, so the refusal has to come from the tool.
  read_only_file,      // the same, mode 0444
  directory,           // an empty directory
  // The test looks at this path with lstat, so it is the link itself that must survive, while the
  // input's bytes are compared separately.
  link_to_input,       // a symbolic link to the input
  // The two paths differ and neither is a link to the other, so comparing names or resolving links
  // cannot show that they are one file.
  hard_link_to_input,  // another name of the input's inode
  fifo,                // a named pipe, read to its end by another thread
  full_disk,           // a file holding "keep me" on a file system with no room left
};

// What the tool reads as {in}.
enum class Input {
  module,              // small_mod()
  // The sample has 64 frames and loses one, which is why the rows using this input expect a
  // warning about 63 of 64 frames and still a whole output.
  cut_by_one_byte,     // small_mod() without its last byte, inside its sample data
  it_module,           // small_it(), which a probe that knows only the other formats refuses
  it_cut_by_one_byte,  // small_it() without its last byte, inside its sample data
  // Paired with a 128 MiB memory limit, so a tool that tried to read everything before judging the
  // format would run out of memory and give the wrong message.
  dev_zero,            // /dev/zero, which never ends
  large_non_module,    // 3 GiB of text and zeros (a sparse file)
  // It is recognised as a module by its start, unlike large_non_module, so the refusal has to come
  // from the 256 MiB cap on size.
  large_xm,            // an XM's header at the start of 3 GiB (a sparse file)
  endless_pipe,        // a named pipe that brings small_mod(), then zeros for as long as it is read
  huge_cut_sample,     // a small XM whose cut sample declares 200 MiB
  // 200 MiB is under the 256 MiB a module is read up to, so under the row's 64 MiB limit it is
  // memory that fails and not the size check.
  large_music_module,  // a music module's signature at the start of 200 MiB (a sparse file)
};

// What must hold afterwards.
enum class After {
  // For a path that existed this means the same inode, mode and size, and for a plain file on disk
  // also the same text.
  untouched,  // {out} is what Before put there (or still absent)
  // Recognised by being a regular file that begins with the signature of the tool's format; a file
  // that was there before must also have kept its mode.
  written,    // {out} is a new, whole output
  streamed,   // the output went to standard output or the pipe
};

// One case of a table. The fields stand in the order in which the rows' brace lists give them, so
// a new field belongs at the end with a default, or every row has to change.
struct Row {
  // Becomes part of the GoogleTest test name, so it may hold only letters, digits and underscores
  // and must be unique within its table; both tables can have a Help.
  const char *name;
  Tool tool;
  // Each string is one argument, expanded by itself, so a path in it needs no quoting and a
  // placeholder may stand inside a longer argument, as in --render={out}.
  std::vector<std::string> args;  // {in} the fixture module, {out} the output path, {dir} the scratch directory
  Before before;
  // In these tables 0 is success, warnings included, 2 is a command line that cannot be carried
  // out, even when the module must be read to find that out, and 1 is an input or output that
  // fails.
  int status;
  // An empty string asks for more than no check: standard error must then be empty.
  std::string line;  // a whole line of standard error (of standard output when it starts "stdout:")
  After after = After::untouched;
  Input input = Input::module;
  // Passed to run_tool for the tool's own run, so the test process itself keeps its memory.
  rlim_t memory_limit = 0;  // bytes of address space; 0 none
};

// Sets the two trailing fields on a copy of the row, so that a row with the default outcome need
// not spell out After::untouched just to reach its input.
Row reading(Row row, Input input, rlim_t memory_limit = 0) {
  row.input = input;
  row.memory_limit = memory_limit;
  return row;
}

// Writes small_mod() and then zeros into the pipe for as long as anyone reads it.
void feed_endlessly(const std::string &pipe_path) {
  // Opening a named pipe for writing blocks until some reader opens it, so this thread stays here
  // until the tool, or the test after it, does so.
  const int fd = open(pipe_path.c_str(), O_WRONLY);
  if (fd < 0) return;
  std::string bytes = small_mod();
  // Pads the module with zeros to 65536 bytes, so the first block already runs on past the
  // module's end; the blocks after it are zeros alone.
  bytes.resize(1 << 16);
  while (write(fd, bytes.data(), bytes.size()) > 0) std::fill(bytes.begin(), bytes.end(), '\0');
  // Reached once a write fails because the last reader has closed the pipe; this relies on SIGPIPE
  // being ignored, or the signal would end the whole test program.
  close(fd);
}

// Extending a file with truncate leaves a hole that reads as zeros and takes no disk space, so a 3
// GiB input costs only its first bytes where the file system supports holes. Returns false if
// either step fails.
bool sparse_file(const std::string &path, const std::string &start, off_t size) {
  return write_file(path, start) && truncate(path.c_str(), size) == 0;
}

// GoogleTest finds this by argument-dependent lookup when it reports a parameter; without it a
// failing row would be printed as raw bytes.
void PrintTo(const Row &row, std::ostream *to) { *to << row.name; }

// Placed at the output path before the run and compared after it, so a truncated or partly
// overwritten file shows up as a difference.
const std::string keep = "keep me\n";

// Replaces every occurrence of the three placeholders, in arguments and in expected messages
// alike, so both name the same paths. With dir as /tmp/a, "{dir}/out.mp3" becomes
// "/tmp/a/out.mp3". Text without placeholders comes back as it was.
std::string expand(std::string text, const std::string &in, const std::string &out, const std::string &dir) {
  // The first pair spells out its type because the list's element type is deduced from it; the
  // bare brace lists after it could not supply one.
  for (const auto &[key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}, {"{dir}", dir}}) {
    // The search goes on behind the inserted value, so a path that happened to contain its own
    // placeholder could not make the loop endless.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

// A small tmpfs, filled to its last block, when this process may mount one (as root); else
// the full-disk cases write to /dev/full, which fails every write the same way.
class FullDisk {
 public:
  // Mounting can fail even for root, for instance in a container, so mounted_ records the result
  // and the other members go by it and not by the user id.
  explicit FullDisk(const std::string &at) : at_(at) {
    mkdir(at.c_str(), 0755);
    mounted_ = geteuid() == 0 && mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
    // Without the mount, filling would put the files on the ordinary disk, so nothing but the
    // empty directory is made.
    if (!mounted_) return;
    // Must come before the filler files, while there is still a block free to hold the text.
    write_file(at + "/out", keep);
    std::string block(4096, 'x');
    // 64 KiB is 16 blocks of 4096 bytes and the output file already takes one, so the writes soon
    // fail and end the loop. The bound on i stops it should they go on succeeding.
    for (int i = 0; write_file(at + "/filler" + std::to_string(i), block) && i < 64; ++i) {
    }
  }
  ~FullDisk() {
    // A lazy unmount takes the file system out of the tree at once, even if something still has a
    // file open there, so the scratch directory below it can be cleared.
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  // The caller has to use this path as the output, since it depends on whether the mount
  // succeeded.
  std::string output() const { return mounted_ ? at_ + "/out" : "/dev/full"; }
  // Tells the test whether there is a directory to search for leftovers; /dev/full has none of its
  // own.
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// Empty because everything a case needs lives in the test body; it exists to give both tables one
// test to instantiate.
class CommandLineCase : public ::testing::TestWithParam<Row> {};

// One body serves each row of both tables. An ASSERT marks a step that the rest depends on and
// ends the case, while an EXPECT lets the remaining checks run, so a single failure can show the
// status, the message and the state of the files together.
TEST_P(CommandLineCase, AnswersAsACommandLineToolDoes) {
  const Row &row = GetParam();
  // The endless pipe's writer hears the reader go as a failed write, not as a signal.
  signal(SIGPIPE, SIG_IGN);
  // Declared ahead of the disk and the threads, so it is destroyed after them and the tmpfs is
  // unmounted before the directory around it goes.
  ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path().empty());
  std::string in = scratch / "song.mod";
  std::string module = small_mod();
  // Written for each case, though only the rows that name {dir}/junk read it.
  ASSERT_TRUE(write_file(scratch / "junk", junk_text()));
  std::thread feeder;
  // Each case leaves the input's path in `in`. Small inputs only put their bytes in `module` and
  // are written after the switch; the large ones and the pipe are made here.
  switch (row.input) {
    case Input::module:
      break;
    case Input::cut_by_one_byte:
      module.pop_back();
      break;
    case Input::it_module:
    case Input::it_cut_by_one_byte:
      in = scratch / "song.it";
      module = small_it();
      // Both IT cases share the set-up, and only the cut one loses its last byte.
      if (row.input == Input::it_cut_by_one_byte) module.pop_back();
      break;
    case Input::dev_zero:
      in = "/dev/zero";
      break;
    case Input::large_non_module:
      in = scratch / "large.bin";
      // The shift is done in off_t because 3 << 30 is 3221225472, more than a 32-bit int can hold.
      ASSERT_TRUE(sparse_file(in, junk_text(), off_t(3) << 30));
      break;
    case Input::large_xm:
      in = scratch / "large.xm";
      ASSERT_TRUE(sparse_file(in, xm_with_sample(64, 64), off_t(3) << 30));
      break;
    case Input::endless_pipe:
      in = scratch / "song.pipe";
      // The pipe must exist before the thread starts, since the thread's open does not create it
      // and would fail at once.
      ASSERT_EQ(mkfifo(in.c_str(), 0644), 0);
      feeder = std::thread(feed_endlessly, in);
      break;
    case Input::huge_cut_sample:
      in = scratch / "cut.xm";
      // 200u << 20 is 209715200 bytes, far above the 64 MiB its rows allow, although the file
      // itself is small.
      module = xm_with_sample(200u << 20, 16);
      break;
    case Input::large_music_module:
      in = scratch / "large.mus";
      ASSERT_TRUE(sparse_file(in, MUSIC_SIGNATURE, off_t(200) << 20));
      break;
  }
  // The inputs whose bytes are held in `module`, which can therefore be written from it now and
  // compared with it after the run. The others are made in the switch or are a device.
  const bool small_input = row.input == Input::module || row.input == Input::cut_by_one_byte ||
                           row.input == Input::it_module || row.input == Input::it_cut_by_one_byte ||
                           row.input == Input::huge_cut_sample;
  if (small_input) {
    ASSERT_TRUE(write_file(in, module));
  }
  // Zeroed, since the result of stat is not checked and the fields are compared later.
  struct stat input_before {};
  stat(in.c_str(), &input_before);
  // quillor-play takes the format from the extension when --format is absent, so .wav here is what
  // makes the RIFF check below hold.
  std::string out = scratch / (row.tool == Tool::play ? "out.wav" : "out.mus");

  // Built only for the full-disk rows; in the other cases it stays null and is skipped by the
  // later check.
  std::unique_ptr<FullDisk> disk;
  // Written by the reader thread and declared before it, and read by the test only after that
  // thread has been joined.
  std::string fifo_received;
  std::thread fifo_reader;
  // Runs after the input has been made, because link() fails on a missing file.
  switch (row.before) {
    case Before::nothing:
      break;
    case Before::file:
    case Before::read_only_file:
      ASSERT_TRUE(write_file(out, keep));
      if (row.before == Before::read_only_file) {
        // Done after the text is written, since the mode would keep an ordinary user from writing
        // it.
        ASSERT_EQ(chmod(out.c_str(), 0444), 0);
      }
      break;
    case Before::directory:
      ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
      break;
    case Before::link_to_input:
      ASSERT_EQ(symlink(in.c_str(), out.c_str()), 0);
      break;
    case Before::hard_link_to_input:
      // Works because both names lie in the scratch directory; a hard link cannot cross file
      // systems.
      ASSERT_EQ(link(in.c_str(), out.c_str()), 0);
      break;
    case Before::fifo:
      ASSERT_EQ(mkfifo(out.c_str(), 0644), 0);
      // The reader has to run beside the tool: opening a pipe for writing normally waits for a
      // reader, and a full pipe blocks the writer. The thread uses `out` by reference, which is
      // not changed again in this case.
      fifo_reader = std::thread([&] { fifo_received = read_file(out); });
      break;
    case Before::full_disk:
      disk = std::make_unique<FullDisk>(scratch / "full");
      // Moves the output path, so {out} in the arguments and in the expected line means the file
      // on the full disk or /dev/full.
      out = disk->output();
      break;
  }

  struct stat before;
  // lstat describes a symbolic link itself and not its target. `before` is filled in only when
  // this succeeds, so later uses of it stand behind `existed`.
  const bool existed = lstat(out.c_str(), &before) == 0;

  std::vector<std::string> argv = {row.tool == Tool::play ? QUILLOR_PLAY : QUILLOR_MODCONV};
  // Expansion waits until here because the switch above may have moved `out`.
  for (const std::string &a : row.args) argv.push_back(expand(a, in, out, scratch.path()));
  const ToolResult result = run_tool(argv, row.memory_limit);
  if (feeder.joinable()) {
    // A tool that never opened the pipe leaves its writer waiting for a reader: be one.
    const int reader = open(in.c_str(), O_RDONLY | O_NONBLOCK);
    // With the reader gone again, a writer that got through its open sees its next write fail and
    // ends its loop.
    if (reader >= 0) close(reader);
    // A thread that is still joinable when it is destroyed ends the program, so it is joined
    // before the checks that could leave the test early.
    feeder.join();
  }
  if (fifo_reader.joinable()) {
    // A tool that never opened the pipe leaves its reader waiting for a writer: be one.
    const int writer = open(out.c_str(), O_WRONLY | O_NONBLOCK);
    // The open fails if no reader has the pipe open, as when the thread has already finished.
    // Otherwise opening and closing the write end gives the reader its end of file.
    if (writer >= 0) close(writer);
    // From here on fifo_received is complete and no other thread touches it.
    fifo_reader.join();
  }

  // Standard error goes along with the failure, since it usually says why the status differs.
  EXPECT_EQ(result.status, row.status) << result.err;
  // 7 is the length of "stdout:"; a shorter line, the empty one included, simply compares unequal
  // and selects standard error.
  const bool on_stdout = row.line.compare(0, 7, "stdout:") == 0;
  // The marker is cut off before expansion, so what remains is exactly the line the tool should
  // print.
  const std::string line = expand(on_stdout ? row.line.substr(7) : row.line, in, out, scratch.path());
  const std::string &stream = on_stdout ? result.out : result.err;
  // With no line expected the whole stream must be empty, which is how -q and a silent conversion
  // are checked. Otherwise other lines may stand around the wanted one.
  if (line.empty()) {
    EXPECT_EQ(stream, "");
  } else {
    EXPECT_TRUE(ToolResult::has_line(stream, line))
        << "wanted the line: " << line << "\nstdout:\n" << result.out.substr(0, 2000) << "\nstderr:\n" << result.err;
  }

  struct stat input_after {};
  stat(in.c_str(), &input_after);
  if (small_input) {
    EXPECT_EQ(read_file(in), module) << "the input changed";
  }
  // For inputs that are not compared byte by byte, size and modification time stand in for their
  // content.
  EXPECT_EQ(input_after.st_size, input_before.st_size);
  EXPECT_EQ(input_after.st_mtime, input_before.st_mtime);
  // The message indexes the first leftover, which is valid because it is evaluated only when the
  // expectation has failed and the list is not empty.
  EXPECT_TRUE(leftovers(scratch.path()).empty()) << leftovers(scratch.path())[0];
  // A temporary file made beside the output would lie on the small file system, so that directory
  // is searched as well; with /dev/full there is no such directory.
  if (disk && disk->mounted()) {
    EXPECT_TRUE(leftovers(scratch / "full").empty());
  }

  struct stat now;
  // Uses lstat like the earlier look, so a link that was replaced by a regular file shows up as a
  // different inode and mode.
  const bool exists = lstat(out.c_str(), &now) == 0;
  // Rows that write or stream audio all use WAV, which starts with RIFF.
  const std::string signature = row.tool == Tool::play ? "RIFF" : MUSIC_SIGNATURE;
  switch (row.after) {
    case After::untouched:
      switch (row.before) {
        case Before::nothing:
          EXPECT_FALSE(exists) << out << " was created";
          break;
        case Before::file:
        case Before::read_only_file:
        case Before::full_disk:
          // /dev/full holds no text to compare, and reading it yields zeros without end.
          if (out != "/dev/full") {
            EXPECT_EQ(read_file(out), keep);
          }
          break;
        // Directories, links and pipes have no text of their own; the checks below cover them, and
        // a link's target is covered by the comparison of the input.
        default:
          break;
      }
      if (existed) {
        // Asserted because `now` is filled in only if the path still exists.
        ASSERT_TRUE(exists) << out << " is gone";
        // Writing a new file and renaming it over the old one gives the path another inode, so
        // this catches a replacement even when the content is the same.
        EXPECT_EQ(now.st_ino, before.st_ino) << out << " was replaced";
        EXPECT_EQ(now.st_mode, before.st_mode);
        EXPECT_EQ(now.st_size, before.st_size);
      }
      break;
    case After::written:
      // Because of lstat, a symbolic link to a good output does not count.
      EXPECT_TRUE(exists && S_ISREG(now.st_mode));
      // A replaced file keeps its permissions.
      if (existed) {
        // Applies to the rows that replace a file with --force: the new file must take over the
        // old mode and not the one a fresh file would get.
        EXPECT_EQ(now.st_mode, before.st_mode);
      }
      EXPECT_EQ(read_file(out).substr(0, signature.size()), signature);
      break;
    case After::streamed:
      // For a pipe the bytes are those the reader thread collected, for - those captured from
      // standard output. If there are fewer bytes than the signature has, substr returns what
      // there is and the comparison fails.
      EXPECT_EQ((row.before == Before::fifo ? fifo_received : result.out).substr(0, signature.size()), signature);
      break;
  }
}

// Makes GoogleTest list a case under its own name, as in
// Play/CommandLineCase.AnswersAsACommandLineToolDoes/Help, where it would otherwise show a number.
std::string row_name(const ::testing::TestParamInfo<Row> &info) { return info.param.name; }

// The status and line of a usage error: what every bad value of an option gives.
Row bad_value(const char *name, const std::string &option, const std::string &value, const std::string &wants) {
  // The row asks for a render and leaves `after` at untouched, so it also checks that the bad
  // value was refused before any output was made. For --seconds and 0 the line reads:
  // quillor-play: --seconds wants a number of seconds above 0, at most 86400 (a day), not "0".
  return {name, Tool::play, {"{in}", "--render", "{out}", option, value}, Before::nothing, 2,
          "quillor-play: " + option + " wants " + wants + ", not \"" + value + "\""};
}

// Zero is outside the range and 86400 inside it; the rows try 0 and 86401, the first values past
// each end.
const std::string seconds_wants = "a number of seconds above 0, at most 86400 (a day)";
// The rows try 7999 and 192001, one step outside each end, and a value too long for a 64-bit
// integer.
const std::string rate_wants = "a whole number of Hz from 8000 to 192000";
// The limit of the option itself. A channel within it that the module lacks gets another message,
// as --solo 4 does for the fixture's channels 0 to 3.
const std::string channels_wants = "a list of channels from 0 to 63, as 0,2-4";
// Minutes may go past 59 but seconds may not: 1:60 is refused for its form, and 1440:01 because it
// is 86401 s.
const std::string start_time_wants = "a time as minutes:seconds or seconds, at most 86400 s (a day)";
// -1 is the only negative value taken, so -2 is the first one refused.
const std::string repeat_wants = "a number of repeats from -1 (for ever) to 10000";
// The line a render ends with: the title, the file's counts and the length rendered.
const std::string rendered_one_second = "song fixture: 4 channels, 1 order, 31 samples, 0:01.0 (1.00 s)";
// One order of 64 rows, at 6 ticks a row and 20 ms a tick, lasts 64 * 6 * 0.02 = 7.68 s; the clock
// form rounds that to 0:07.7.
const std::string rendered_whole = "song fixture: 4 channels, 1 order, 31 samples, 0:07.7 (7.68 s)";
const std::string gain_wants = "a number of decibels from -60 to 24";
const std::string stereo_wants = "a whole percentage from 0 to 100";
// 256 is refused with this text, whereas 1 is within the range and is refused with another one
// because the fixture has a single order.
const std::string start_wants = "an order number from 0 to 255";
// This and the next two leave out the tool's name, which each table puts in front, so both tools
// are held to the same words.
const std::string exists_line = "{out}: File exists (--force replaces it)";
// Expected even with --force, which permits replacing an output but not the input.
const std::string same_line = "{out}: is the input file; it is never written over";
// The answer when --force is given; without it a read-only file gets exists_line like any other.
const std::string read_only_line = "{out}: Permission denied (it is read-only and is not replaced)";

// The table for quillor-play. Usage errors come mostly first, then rows about what stands at the
// output, then unusual inputs. The memory limits separate causes: the endless and the 3 GiB
// non-module inputs run under 128 MiB, so they must be refused by their start, while the oversized
// XM has no limit, so its message must come from the size cap. For --mute 2-5 the message names 4,
// the first channel in the range that the four-channel fixture lacks.
INSTANTIATE_TEST_SUITE_P(
    Play, CommandLineCase,
    ::testing::Values(
        Row{"Help", Tool::play, {"--help"}, Before::nothing, 0,
            "stdout:usage: quillor-play FILE... [-q | -v] [--device NAME] [--subsong N] [--start TIME | --start-order N] "
            "[--seconds N]"},
        Row{"ShortHelp", Tool::play, {"-h"}, Before::nothing, 0, "stdout:  -h, --help                print this and exit"},
        Row{"Version", Tool::play, {"--version"}, Before::nothing, 0, std::string("stdout:quillor-play ") + QUILLOR_VERSION},
        Row{"ShortVersion", Tool::play, {"-V"}, Before::nothing, 0, std::string("stdout:quillor-play ") + QUILLOR_VERSION},
        Row{"NoFile", Tool::play, {}, Before::nothing, 2, "quillor-play: no FILE to play (--help lists the options)"},
        Row{"TwoFilesToOneFile", Tool::play, {"{in}", "{in}", "--render", "{out}"}, Before::nothing, 2,
            "quillor-play: --render {out}: several FILEs render into a directory, and {out} is none"},
        Row{"UnknownOption", Tool::play, {"{in}", "--bogus"}, Before::nothing, 2,
            "quillor-play: unknown option --bogus (--help lists the options)"},
        Row{"UnknownShortOption", Tool::play, {"{in}", "-x"}, Before::nothing, 2,
            "quillor-play: unknown option -x (--help lists the options)"},
        Row{"ShortOptionTakesNoValue", Tool::play, {"{in}", "-q=yes"}, Before::nothing, 2,
            "quillor-play: --quiet takes no value"},
        Row{"RenderWithoutItsFile", Tool::play, {"{in}", "--render"}, Before::nothing, 2,
            "quillor-play: --render wants a file to write (- for standard output)"},
        Row{"RenderTakesNoOptionForItsFile", Tool::play, {"{in}", "--render", "--seconds", "1"}, Before::nothing, 2,
            "quillor-play: --render wants a file to write (- for standard output), not the option --seconds"},
        // The first file would never be written: neither is, and the option is named.
        Row{"RenderGivenTwice", Tool::play, {"{in}", "--render", "{out}", "--render", "{dir}/second.wav"},
            Before::nothing, 2, "quillor-play: --render is given more than once; it takes one OUT"},
        Row{"FlagTakesNoValue", Tool::play, {"{in}", "--render", "{out}", "--loop=yes"}, Before::nothing, 2,
            "quillor-play: --loop takes no value"},
        bad_value("SecondsZero", "--seconds", "0", seconds_wants),
        bad_value("SecondsNegative", "--seconds", "-1", seconds_wants),
        bad_value("SecondsPastADay", "--seconds", "86401", seconds_wants),
        bad_value("SecondsNotANumber", "--seconds", "ten", seconds_wants),
        bad_value("SecondsNaN", "--seconds", "nan", seconds_wants),
        bad_value("SecondsInfinite", "--seconds", "inf", seconds_wants),
        bad_value("SecondsTrailingText", "--seconds", "5s", seconds_wants),
        bad_value("SecondsEmpty", "--seconds", "", seconds_wants),
        // -0 is 0: refused where 0 is, taken where 0 is.
        bad_value("SecondsMinusZero", "--seconds", "-0", seconds_wants),
        Row{"MinusZeroIsZero", Tool::play,
            {"{in}", "--render", "{out}", "--seconds", "1", "--solo", "-0", "--start-order", "-0", "--gain", "-0",
             "--stereo", "-0", "--subsong", "-0", "--repeat", "-0"},
            Before::nothing, 0, rendered_one_second, After::written},
        // Numbers are written in decimal, as a user means them.
        bad_value("GainHexadecimal", "--gain", "0x10", gain_wants),
        bad_value("GainWithAnExponent", "--gain", "1e1", gain_wants),
        bad_value("SecondsHexadecimalFraction", "--seconds", "0x1p3", seconds_wants),
        bad_value("StereoAfterABlank", "--stereo", " 5", stereo_wants),
        bad_value("SoloHexadecimal", "--solo", "0x1", channels_wants),
        bad_value("RateTooLow", "--rate", "7999", rate_wants),
        bad_value("RateTooHigh", "--rate", "192001", rate_wants),
        bad_value("RateFraction", "--rate", "44100.5", rate_wants),
        bad_value("RateHuge", "--rate", "99999999999999999999", rate_wants),
        bad_value("TimingUnknown", "--timing", "fast", "timer or tracker"),
        bad_value("SoloNegative", "--solo", "-1", channels_wants),
        bad_value("SoloPastTheMixer", "--solo", "64", channels_wants),
        bad_value("SoloNotANumber", "--solo", "one", channels_wants),
        bad_value("MuteRangeBackwards", "--mute", "3-1", channels_wants),
        bad_value("MuteListEndsWithAComma", "--mute", "1,", channels_wants),
        bad_value("MuteListEmptyItem", "--mute", "1,,2", channels_wants),
        bad_value("StartSecondsPastAMinute", "--start", "1:60", start_time_wants),
        bad_value("StartNegative", "--start", "-5", start_time_wants),
        bad_value("StartMinutesNegative", "--start", "-1:05", start_time_wants),
        bad_value("StartSecondsSigned", "--start", "1:-5", start_time_wants),
        bad_value("StartPastADay", "--start", "1440:01", start_time_wants),
        bad_value("RepeatBelowForEver", "--repeat", "-2", repeat_wants),
        bad_value("InterpolationUnknown", "--interpolation", "spline", "nearest, linear, cubic or sinc"),
        bad_value("SubsongPastTheTable", "--subsong", "256", "a subsong number from 0 to 255"),
        bad_value("FormatUnknown", "--format", "mp3", "one of wav, wav24, wav-float, flac or ogg"),
        bad_value("GainTooLow", "--gain", "-61", gain_wants),
        bad_value("GainTooHigh", "--gain", "24.5", gain_wants),
        bad_value("GainNotANumber", "--gain", "loud", gain_wants),
        bad_value("StereoPastFull", "--stereo", "101", stereo_wants),
        bad_value("StereoFraction", "--stereo", "50.5", stereo_wants),
        bad_value("StartOrderNegative", "--start-order", "-1", start_wants),
        bad_value("StartOrderPastTheTable", "--start-order", "256", start_wants),
        Row{"StartOrderTheModuleLacks", Tool::play, {"{in}", "--render", "{out}", "--start-order", "1"}, Before::nothing,
            2, "quillor-play: --start-order 1: {in} has 1 orders, 0 to 0"},
        Row{"SubsongTheModuleLacks", Tool::play, {"{in}", "--render", "{out}", "--subsong", "1"}, Before::nothing, 2,
            "quillor-play: --subsong 1: {in} has 1 subsong, 0 to 0"},
        Row{"MutedChannelTheModuleLacks", Tool::play, {"{in}", "--render", "{out}", "--mute", "2-5"}, Before::nothing, 2,
            "quillor-play: --mute 4: {in} has 4 channels, 0 to 3"},
        Row{"StartAndStartOrder", Tool::play, {"{in}", "--render", "{out}", "--start", "1", "--start-order", "0"},
            Before::nothing, 2, "quillor-play: --start and --start-order exclude each other"},
        Row{"RepeatAndLoop", Tool::play, {"{in}", "--render", "{out}", "--repeat", "2", "--loop", "--seconds", "1"},
            Before::nothing, 2, "quillor-play: --repeat and --loop both say how often; give one"},
        // Twice more: the fixture's 7.68 s three times.
        Row{"RepeatedRender", Tool::play, {"{in}", "--render", "{out}", "--repeat", "2"}, Before::nothing, 0,
            "song fixture: 4 channels, 1 order, 31 samples, 0:23.0 (23.04 s)", After::written},
        // Started 5.5 s in: the 2.18 s left of the song's 7.68 s.
        Row{"StartTime", Tool::play, {"{in}", "--render", "{out}", "--start", "0:05.5"}, Before::nothing, 0,
            "song fixture: 4 channels, 1 order, 31 samples, 0:02.2 (2.18 s)", After::written},
        // Past the song's 7.68 s, or its two passes' 15.36 s, nothing would play.
        Row{"StartPastTheSong", Tool::play, {"{in}", "--render", "{out}", "--start", "8"}, Before::nothing, 2,
            "quillor-play: --start 0:08.0: {in} plays 0:07.7"},
        Row{"StartPastTheRepeats", Tool::play, {"{in}", "--render", "{out}", "--start", "0:16", "--repeat", "1"},
            Before::nothing, 2, "quillor-play: --start 0:16.0: {in} plays 0:15.4 with its repeats"},
        // 10 s into two passes of 7.68 s: 5.36 s of the second pass are left.
        Row{"StartInTheSecondPass", Tool::play, {"{in}", "--render", "{out}", "--start", "10", "--repeat", "1"},
            Before::nothing, 0, "song fixture: 4 channels, 1 order, 31 samples, 0:05.4 (5.36 s)", After::written},
        Row{"QuietRenderSaysNothing", Tool::play, {"{in}", "--render", "{out}", "-q"}, Before::nothing, 0, "",
            After::written},
        Row{"InfoRendersNothing", Tool::play, {"{in}", "--info", "--render", "{out}"}, Before::nothing, 2,
            "quillor-play: --render does not go with --info, which plays nothing"},
        Row{"InfoPlaysNothing", Tool::play, {"{in}", "--info", "--gain", "3"}, Before::nothing, 2,
            "quillor-play: --gain does not go with --info, which plays nothing"},
        Row{"Info", Tool::play, {"{in}", "--info"}, Before::nothing, 0, "stdout:duration: 0:07.7 (7.68 s)"},
        Row{"InfoTakesNoTime", Tool::play, {"{in}", "--info", "--seconds", "3"}, Before::nothing, 2,
            "quillor-play: --seconds does not go with --info, which plays nothing"},
        Row{"RenderOfTheWholeSong", Tool::play, {"{in}", "--render", "{out}"}, Before::nothing, 0, rendered_whole,
            After::written},
        Row{"DeviceIsForLivePlay", Tool::play, {"{in}", "--render", "{out}", "--device", "hw:0"}, Before::nothing, 2,
            "quillor-play: --device is for live play, not --render"},
        Row{"AllegroTakesNoGain", Tool::play, {"{in}", "--allegro", "--gain", "3"}, Before::nothing, 2,
            "quillor-play: --gain does not go with --allegro"},
        Row{"AllegroRendersNothing", Tool::play, {"{in}", "--allegro", "--render", "{out}"}, Before::nothing, 2,
            "quillor-play: --render does not go with --allegro"},
        Row{"AllegroCountsNoRepeats", Tool::play, {"{in}", "--allegro", "--repeat", "2"}, Before::nothing, 2,
            "quillor-play: --repeat with --allegro takes 0 or -1: Allegro's player loops or not"},
        Row{"ShuffleIsForLivePlay", Tool::play, {"{in}", "--render", "{out}", "--shuffle"}, Before::nothing, 2,
            "quillor-play: --shuffle is for live play, not --render"},
        Row{"SoloChannelTheModuleLacks", Tool::play, {"{in}", "--render", "{out}", "--solo", "4"}, Before::nothing, 2,
            "quillor-play: --solo 4: {in} has 4 channels, 0 to 3"},
        Row{"ExtensionThatIsNoFormat", Tool::play, {"{in}", "--render", "{dir}/out.mp3"}, Before::nothing, 2,
            "quillor-play: --render {dir}/out.mp3: the name's extension is no format; use .wav, .flac or .ogg, or "
            "give --format"},
        Row{"LoopingRenderWithoutSeconds", Tool::play, {"{in}", "--render", "{out}", "--loop"}, Before::nothing, 2,
            "quillor-play: --loop with --render wants --seconds, since a song played for ever never ends"},
        Row{"RenderRepeatedForEverWithoutSeconds", Tool::play, {"{in}", "--render", "{out}", "--repeat", "-1"},
            Before::nothing, 2, "quillor-play: --repeat -1 with --render wants --seconds, since a song played for ever never ends"},
        Row{"TimingWithoutRender", Tool::play, {"{in}", "--timing", "timer"}, Before::nothing, 2,
            "quillor-play: --timing is for --render"},
        Row{"ForceWithoutRender", Tool::play, {"{in}", "--force"}, Before::nothing, 2,
            "quillor-play: --force is for --render"},
        Row{"ValueAfterEquals", Tool::play, {"{in}", "--render={out}", "--seconds=1"}, Before::nothing, 0,
            rendered_one_second, After::written},
        Row{"MissingInput", Tool::play, {"{dir}/absent.mod", "--render", "{out}"}, Before::nothing, 1,
            "quillor-play: {dir}/absent.mod: No such file or directory"},
        Row{"InputIsADirectory", Tool::play, {"{dir}", "--render", "{out}"}, Before::nothing, 1,
            "quillor-play: {dir}: Is a directory"},
        Row{"OutputIsTheInput", Tool::play, {"{in}", "--render", "{in}", "--format", "wav", "--force"}, Before::nothing,
            1, "quillor-play: {in}: is the input file; it is never written over"},
        Row{"OutputLinksToTheInput", Tool::play, {"{in}", "--render", "{out}", "--force"}, Before::link_to_input, 1,
            "quillor-play: " + same_line},
        Row{"OutputIsAnotherNameOfTheInput", Tool::play, {"{in}", "--render", "{out}", "--force"},
            Before::hard_link_to_input, 1, "quillor-play: " + same_line},
        Row{"OutputExists", Tool::play, {"{in}", "--render", "{out}"}, Before::file, 1, "quillor-play: " + exists_line},
        Row{"OutputExistsAndIsReplaced", Tool::play, {"{in}", "--render", "{out}", "--force"}, Before::file, 0,
            rendered_whole, After::written},
        Row{"OutputReadOnly", Tool::play, {"{in}", "--render", "{out}"}, Before::read_only_file, 1,
            "quillor-play: " + exists_line},
        Row{"OutputReadOnlyIsNotReplaced", Tool::play, {"{in}", "--render", "{out}", "--force"}, Before::read_only_file,
            1, "quillor-play: " + read_only_line},
        Row{"OutputInAMissingDirectory", Tool::play, {"{in}", "--render", "{dir}/none/out.wav"}, Before::nothing, 1,
            "quillor-play: {dir}/none/out.wav: No such file or directory"},
        Row{"DiskFull", Tool::play, {"{in}", "--render", "{out}", "--force", "--format", "wav", "--loop", "--seconds", "5"},
            Before::full_disk, 1, "quillor-play: {out}: No space left on device"},
        Row{"DeviceFull", Tool::play, {"{in}", "--render", "/dev/full", "--seconds", "1"}, Before::nothing, 1,
            "quillor-play: /dev/full: No space left on device"},
        Row{"StandardOutputIsAPipe", Tool::play, {"{in}", "--render", "-", "--loop", "--seconds", "1"}, Before::nothing,
            0, rendered_one_second, After::streamed},
        Row{"NamedPipe", Tool::play, {"{in}", "--render", "{out}", "--loop", "--seconds", "1"}, Before::fifo, 0,
            rendered_one_second, After::streamed},
        reading(Row{"InputNeverEnds", Tool::play, {"{in}", "--render", "{out}"}, Before::nothing, 1,
                    "quillor-play: /dev/zero: not a MOD, S3M, XM or IT module"},
                Input::dev_zero, rlim_t(128) << 20),
        reading(Row{"InputLargeAndNoModule", Tool::play, {"{in}", "--render", "{out}"}, Before::nothing, 1,
                    "quillor-play: {in}: not a MOD, S3M, XM or IT module"},
                Input::large_non_module, rlim_t(128) << 20),
        reading(Row{"InputLargerThanAModuleIsRead", Tool::play, {"{in}", "--render", "{out}"}, Before::nothing, 1,
                    "quillor-play: {in}: larger than the 256 MiB a module is read up to"},
                Input::large_xm),
        reading(Row{"InputCutShortByOneByte", Tool::play, {"{in}", "--render", "{out}", "--seconds", "1"},
                    Before::nothing, 0,
                    "quillor-play: {in}: warning: sample 1: the file ends inside its data; 63 of 64 frames kept, "
                    "the rest silent",
                    After::written},
                Input::cut_by_one_byte),
        reading(Row{"ItInputCutShortByOneByte", Tool::play, {"{in}", "--render", "{out}", "--seconds", "1"},
                    Before::nothing, 0,
                    "quillor-play: {in}: warning: sample 1: the file ends inside its data; 63 of 64 frames kept, "
                    "the rest silent",
                    After::written},
                Input::it_cut_by_one_byte),
        reading(Row{"InputTooLargeForTheMemory", Tool::play, {"{in}", "--render", "{out}"}, Before::nothing, 1,
                    "quillor-play: {in}: out of memory"},
                Input::huge_cut_sample, rlim_t(64) << 20)),
    row_name);

// {in} is filled in when the row is checked. The /dev/zero row writes its path out instead, which
// comes to the same text.
const std::string not_module = "quillor-modconv: {in}: not a MOD, S3M, XM or IT module";

// The table for quillor-modconv, which says nothing on success, so its good rows give an empty
// line and any output on standard error fails them. A cut sample is the exception: it gives a
// warning, yet status 0 and a written file. The endless pipe checks that reading stops once the
// module is complete, since waiting for the end of the input would never succeed.
// FailedConversionKeepsTheOutput needs --force, or the existing file would be refused whatever the
// input held.
INSTANTIATE_TEST_SUITE_P(
    Modconv, CommandLineCase,
    ::testing::Values(
        Row{"Help", Tool::modconv, {"--help"}, Before::nothing, 0, "stdout:usage: quillor-modconv [--force] IN OUT"},
        Row{"ShortHelp", Tool::modconv, {"-h"}, Before::nothing, 0, "stdout:usage: quillor-modconv [--force] IN OUT"},
        Row{"ShortVersion", Tool::modconv, {"-V"}, Before::nothing, 0,
            std::string("stdout:quillor-modconv ") + QUILLOR_VERSION},
        Row{"Version", Tool::modconv, {"--version"}, Before::nothing, 0,
            std::string("stdout:quillor-modconv ") + QUILLOR_VERSION},
        Row{"NoArguments", Tool::modconv, {}, Before::nothing, 2,
            "quillor-modconv: wants IN and OUT (--help lists the options)"},
        Row{"NoOutput", Tool::modconv, {"{in}"}, Before::nothing, 2,
            "quillor-modconv: wants IN and OUT (--help lists the options)"},
        Row{"ThreeArguments", Tool::modconv, {"{in}", "{out}", "{dir}/more"}, Before::nothing, 2,
            "quillor-modconv: IN and OUT are all it takes; \"{dir}/more\" is one too many"},
        Row{"UnknownOption", Tool::modconv, {"--quiet", "{in}", "{out}"}, Before::nothing, 2,
            "quillor-modconv: unknown option --quiet (--help lists the options)"},
        Row{"ForceTakesNoValue", Tool::modconv, {"--force=yes", "{in}", "{out}"}, Before::nothing, 2,
            "quillor-modconv: --force takes no value"},
        Row{"Converts", Tool::modconv, {"{in}", "{out}"}, Before::nothing, 0, "", After::written},
        Row{"OptionsEndAtTheDoubleDash", Tool::modconv, {"--", "{in}", "{out}"}, Before::nothing, 0, "", After::written},
        Row{"NotAModule", Tool::modconv, {"{dir}/junk", "{out}"}, Before::nothing, 1,
            "quillor-modconv: {dir}/junk: not a MOD, S3M, XM or IT module"},
        Row{"MissingInput", Tool::modconv, {"{dir}/absent.mod", "{out}"}, Before::nothing, 1,
            "quillor-modconv: {dir}/absent.mod: No such file or directory"},
        Row{"OutputIsTheInput", Tool::modconv, {"--force", "{in}", "{in}"}, Before::nothing, 1,
            "quillor-modconv: {in}: is the input file; it is never written over"},
        Row{"OutputLinksToTheInput", Tool::modconv, {"--force", "{in}", "{out}"}, Before::link_to_input, 1,
            "quillor-modconv: " + same_line},
        Row{"OutputIsAnotherNameOfTheInput", Tool::modconv, {"--force", "{in}", "{out}"}, Before::hard_link_to_input, 1,
            "quillor-modconv: " + same_line},
        Row{"OutputExists", Tool::modconv, {"{in}", "{out}"}, Before::file, 1, "quillor-modconv: " + exists_line},
        Row{"OutputExistsAndIsReplaced", Tool::modconv, {"--force", "{in}", "{out}"}, Before::file, 0, "", After::written},
        Row{"FailedConversionKeepsTheOutput", Tool::modconv, {"--force", "{dir}/junk", "{out}"}, Before::file, 1,
            "quillor-modconv: {dir}/junk: not a MOD, S3M, XM or IT module"},
        Row{"OutputReadOnlyIsNotReplaced", Tool::modconv, {"--force", "{in}", "{out}"}, Before::read_only_file, 1,
            "quillor-modconv: " + read_only_line},
        Row{"OutputIsADirectory", Tool::modconv, {"--force", "{in}", "{out}"}, Before::directory, 1,
            "quillor-modconv: {out}: Is a directory"},
        Row{"DiskFull", Tool::modconv, {"--force", "{in}", "{out}"}, Before::full_disk, 1,
            "quillor-modconv: {out}: No space left on device"},
        Row{"DeviceFull", Tool::modconv, {"{in}", "/dev/full"}, Before::nothing, 1,
            "quillor-modconv: /dev/full: No space left on device"},
        Row{"StandardOutputIsAPipe", Tool::modconv, {"{in}", "-"}, Before::nothing, 0, "", After::streamed},
        Row{"NamedPipe", Tool::modconv, {"{in}", "{out}"}, Before::fifo, 0, "", After::streamed},
        reading(Row{"InputNeverEnds", Tool::modconv, {"{in}", "{out}"}, Before::nothing, 1,
                    "quillor-modconv: /dev/zero: not a MOD, S3M, XM or IT module"},
                Input::dev_zero, rlim_t(128) << 20),
        reading(Row{"InputLargeAndNoModule", Tool::modconv, {"{in}", "{out}"}, Before::nothing, 1, not_module},
                Input::large_non_module, rlim_t(128) << 20),
        reading(Row{"InputLargerThanAModuleIsRead", Tool::modconv, {"{in}", "{out}"}, Before::nothing, 1,
                    "quillor-modconv: {in}: larger than the 256 MiB a module is read up to"},
                Input::large_xm),
        reading(Row{"InputGoesOnPastTheModule", Tool::modconv, {"{in}", "{out}"}, Before::nothing, 0, "",
                    After::written},
                Input::endless_pipe),
        reading(Row{"InputCutShortByOneByte", Tool::modconv, {"{in}", "{out}"}, Before::nothing, 0,
                    "quillor-modconv: {in}: warning: sample 1: the file ends inside its data; 63 of 64 frames "
                    "kept, the rest silent",
                    After::written},
                Input::cut_by_one_byte),
        reading(Row{"ConvertsAnItModule", Tool::modconv, {"{in}", "{out}"}, Before::nothing, 0, "", After::written},
                Input::it_module),
        reading(Row{"InputTooLargeForTheMemory", Tool::modconv, {"{in}", "{out}"}, Before::nothing, 1,
                    "quillor-modconv: {in}: out of memory"},
                Input::huge_cut_sample, rlim_t(64) << 20),
        reading(Row{"ModuleTooLargeForTheMemory", Tool::modconv, {"{in}", "{out}"}, Before::nothing, 1,
                    "quillor-modconv: {in}: out of memory"},
                Input::large_music_module, rlim_t(64) << 20)),
    row_name);

}  // namespace
