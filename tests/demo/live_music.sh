#!/usr/bin/env bash
# The real demo, on a private display with ALSA's default device writing what it plays to a
# WAV file at a sound card's pace, must play its music as the offline render does: the same
# tempo, the same pitch, the same mix, over the first seconds of the song.
#   live_music.sh QUILLOR QUILLOR_DAT MUSIC QUILLOR_PLAY
set -uo pipefail
quillor=$1 quillor_dat=$2 music=$3 quillor_play=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/harness.sh"
for built in "$quillor_dat" "$music"; do
  [[ -f $built ]] || harness_fail "no $built: the build makes it"
done
harness_start
export HARNESS_ALSA_WAV="$HARNESS_DIR/played.wav"
harness_write_asoundrc

# The song's first 10 s, at the live timer's spacing of ticks, at Allegro's mixing rate.
"$quillor_play" "$music" --render "$HARNESS_DIR/render.wav" --seconds 10 --timing timer --rate 44100 \
  >/dev/null 2>"$HARNESS_DIR/render.log" || harness_fail "quillor-play could not render: $(tail -n 1 "$HARNESS_DIR/render.log")"

run_dir="$HARNESS_DIR/run"
mkdir -p "$run_dir"
cp "$quillor_dat" "$run_dir/quillor.dat"
harness_demo_start "$quillor" "$run_dir"
# The music starts half a second before the timeline; 11 s hold the 8 s compared, from the song's
# first second on, after a lead of up to 2 s.
sleep 11
harness_demo_running || harness_fail "the demo ended before Escape"
harness_press_escape
harness_demo_wait 15 "Escape"
harness_expect_equal "$demo_status" 0 "exit status after Escape"
[[ -s $HARNESS_ALSA_WAV ]] || harness_fail "ALSA's file plugin captured nothing"

/usr/bin/python3 "$here/music_check.py" "$HARNESS_ALSA_WAV" "$HARNESS_DIR/render.wav" >"$HARNESS_DIR/check" ||
  harness_fail "$(cat "$HARNESS_DIR/check")"
echo "PASS: $(cat "$HARNESS_DIR/check")"
