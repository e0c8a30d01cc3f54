// quillor-capture: runs the demo's scenes and its music without a display, keyboard, timer or
// sound device, and writes what they show and play as a video, a sound file, frame files or a
// contact sheet.
#include "capture_options.h"
#include "command_line.h"
#include "frame_pictures.h"
#include "video_encoder.h"

#include <sstream>
#include <string>

namespace {

// Shared by the usage and by the error lines of --at, --from and --to, so they cannot disagree
// about the range.
const std::string tick_range = "from 0 to " + std::to_string(last_timeline_tick);

// Reads one tick through a long long, so the bound is checked before the value is narrowed to 32
// bits; *tick keeps its old value when the text is refused.
bool take_tick(const std::string &value, int32_t *tick) {
  long long number = 0;
  if (!whole_number(value, 0, last_timeline_tick, &number)) return false;
  *tick = int32_t(number);
  return true;
}

// Appends the ticks of a comma-separated list, so a second --at adds to the first: "--at 10,20
// --at 30" leaves 10, 20 and 30. Items before a bad one stay in the list, which does no harm as
// the refusal ends the program with a usage error.
bool take_ticks(const std::string &value, std::vector<int32_t> *ticks) {
  std::stringstream items(value);
  std::string item;
  while (std::getline(items, item, ',')) {
    int32_t tick = 0;
    // An empty item, as in "5,,7", is refused here because whole_number wants at least one digit.
    if (!take_tick(item, &tick)) return false;
    ticks->push_back(tick);
  }
  // getline gives no empty item after a final comma, so "5," would pass as "5" without the look at
  // the last character.
  return !ticks->empty() && value.back() != ',';
}

// Builds the option table. Its callbacks keep the raw pointers request and o and write through
// them while the command line is read, so the request must stay at the same address for as long as
// the returned table is used.
ToolCommandLine capture_command_line(CaptureRequest *request) {
  CaptureOptions *o = &request->options;
  ToolCommandLine line;
  line.program = "quillor-capture";
  line.synopsis = {"[--video OUT [--scale N]] [--wav OUT] [--dump DIR] [--sheet OUT]",
                   "     [--at T1,T2,...] [--fps F | --step T] [--from T] [--to T]",
                   "     [--seed N] [--data FILE] [--password DIGITS]"};
  line.about =
      "Runs the demo offline, pass after pass as a machine drawing F passes a second would, with\n"
      "its music played in step from half a second before the timeline starts. Ticks count the\n"
      "demo timer, about 100 a second, " + tick_range + "; --from and --to keep the frames of that\n"
      "stretch, the passes before it still running unseen.\n"
      "A video is H.264 and AAC in .mp4, H.264 and FLAC in .mkv, VP9 and Opus in .webm; from tick 0\n"
      "it opens with the half second of black the demo shows while its music starts.\n"
      "--dump writes, for the first pass at or after each tick of --at, or else for every pass,\n"
      "the picture as PNG, .raw its palette indices and .pal its palette (0 to 63).\n"
      "Without --data, quillor.dat is looked for where the demo looks for it: the working\n"
      "directory, beside the program, then the installed data directory (" QUILLOR_INSTALLED_DATA "\n"
      "from the program's).\n"
      "A file is written under a temporary name beside its target and takes the name when whole;\n"
      "no file is ever written over. Ctrl-C, kill or closing the terminal stops early and leaves\n"
      "whole, playable files of what was captured.\n";
  // The usage lists the options in this order. The true that ends the entries of --video, --wav,
  // --dump and --sheet is their once flag: a second output of the same kind is refused instead of
  // replacing the first.
  line.options = {
      {"--video", "OUT", "the demo and its music as a video, through ffmpeg: .mp4, .mkv or .webm",
       "a file name ending in .mp4, .mkv or .webm",
       [o](const std::string &v) {
         // Only whether the extension is known matters here; the container found is dropped and
         // the path is what is kept.
         VideoContainer container;
         o->video_path = v;
         return container_for(v, container);
       },
       true},
      {"--scale", "N", "enlarge the video N times, whole pixels (default 3: 960x720)",
       "a whole number from " + std::to_string(ScaledFrame::min_scale) + " to " + std::to_string(ScaledFrame::max_scale),
       [request](const std::string &v) {
         long long scale = 0;
         if (!whole_number(v, ScaledFrame::min_scale, ScaledFrame::max_scale, &scale)) return false;
         request->options.scale = int(scale);
         // The assignment yields true, which is also the callback's answer. The flag tells
         // "--scale 3" from no --scale at all, which the number cannot do since 3 is the default.
         return request->scale_given = true;
       }},
      {"--wav", "OUT", "the sound alone, as 16-bit stereo WAV at 48000 Hz (- for standard output)", "a file to write",
       [o](const std::string &v) {
         o->wav_path = v;
         // "-" passes as a value like any other text that is not empty.
         return !v.empty();
       },
       true},
      {"--dump", "DIR", "frame files DIR/NNNNN.png, .raw and .pal",
       "a directory", [o](const std::string &v) {
         o->dump_directory = v;
         return !v.empty();
       },
       true},
      {"--sheet", "OUT", "the frames of the --at ticks side by side in one PNG picture", "a file to write",
       [o](const std::string &v) {
         o->sheet_path = v;
         return !v.empty();
       },
       true},
      {"--at", "T1,T2,...", "the ticks whose frames --dump and --sheet write",
       "a comma-separated list of ticks " + tick_range,
       [request](const std::string &v) { return request->at_given = take_ticks(v, &request->options.dump_ticks); }},
      {"--fps", "F", "passes a second (default 60)", "a number of passes per second from 1 to 1000",
       [request](const std::string &v) {
         double rate = 0;
         if (!real_number(v, &rate) || rate < min_passes_per_second || rate > max_passes_per_second) return false;
         // The schedule holds either a step in ticks or a rate, with 0 for the one not in use.
         // --fps and --step each set both members, so the later one replaces the earlier whole,
         // while both given flags stay set. A rate may have a fraction, such as 59.94.
         request->options.schedule = {0, rate};
         return request->fps_given = true;
       }},
      {"--step", "T", "a pass every T ticks instead", "a whole number of ticks from 1 to " + std::to_string(last_timeline_tick),
       [request](const std::string &v) {
         long long step = 0;
         if (!whole_number(v, 1, last_timeline_tick, &step)) return false;
         // The mirror of --fps: "--step 5" gives a step of 5 and a rate of 0.
         request->options.schedule = {int32_t(step), 0};
         return request->step_given = true;
       }},
      {"--from", "T", "keep the frames from tick T (default 0)", "a tick " + tick_range,
       [o](const std::string &v) { return take_tick(v, &o->first_tick); }},
      {"--to", "T", "run the passes up to tick T (default " + std::to_string(last_timeline_tick) + ")", "a tick " + tick_range,
       [o](const std::string &v) { return take_tick(v, &o->last_tick); }},
      {"--seed", "N", "seed the scenes' random draws with N (default 1)",
       "a whole number from 0 to " + std::to_string(max_capture_seed),
       [o](const std::string &v) {
         long long seed = 0;
         // The upper bound is checked as a long long before the cast, and 0 as the lower bound
         // keeps a negative seed from wrapping into a large unsigned one.
         if (!whole_number(v, 0, max_capture_seed, &seed)) return false;
         o->seed = unsigned(seed);
         return true;
       }},
      {"--data", "FILE", "the data file (default: quillor.dat where the demo finds it)", "a file to read",
       [o](const std::string &v) {
         o->data_path = v;
         return !v.empty();
       }},
      {"--password", "DIGITS", "its packfile password", "three decimal digits",
       [o](const std::string &v) {
         o->password = v;
         // Kept as text, so leading zeros survive: "007" is three digits and passes, "7" is
         // refused.
         return v.size() == 3 && v.find_first_not_of("0123456789") == std::string::npos;
       }},
      {"--help", "", "print this and exit", "", nullptr, false, "-h"},
      {"--version", "", "print the version and exit", "", nullptr, false, "-V"},
  };
  // Refuses whatever operand comes, a lone "-" included, since read_command_line counts that as an
  // operand too. The text put in *why becomes the error line.
  line.operand = [](const std::string &arg, std::string *why) {
    *why = "unexpected argument " + arg + "; the capture takes options only (--help lists them)";
    return false;
  };
  return line;
}

}  // namespace

int main(int argc, char **argv) {
  CaptureRequest request;
  // Set before the command line is read, so that --password can replace it.
  request.options.password = QUILLOR_DAT_PASSWORD;
  request.options.data_places = demo_data_places(QUILLOR_INSTALLED_DATA);
  const ToolCommandLine line = capture_command_line(&request);
  const int status = read_command_line(line, argc, argv);
  // 0 after --help or --version and 2 after a usage error both end here; only -1 goes on.
  if (status >= 0) return status;
  std::string error;
  // Options that depend on each other are checked once all are read, because they may come in any
  // order.
  if (!check_capture_request(request, &error)) return usage_error(line, error);
  return run_capture(request.options);
}
