#include "song_play.h"

#include <algorithm>

void MuteOutput::set_volume(int voice, int volume) {
  if (voice >= 0 && voice < 64) volumes_[voice] = volume;
  output_->set_volume(voice, muted(voice) ? 0 : volume);
}

void MuteOutput::set_muted(uint64_t channels) {
  const uint64_t changed = channels ^ muted_;
  muted_ = channels;
  for (int voice = 0; voice < 64; ++voice)
    if (changed >> voice & 1) output_->set_volume(voice, muted(voice) ? 0 : volumes_[voice]);
}

SongPlay::SongPlay(const MUSIC_MODULE *module, const SongSettings &settings)
    : module_(module), settings_(settings), pass_(settings.pass) {
  const int voices = std::clamp<int>(module->channel_count, 0, SoftwareMixer::max_voices);
  mixer_ = std::make_unique<SoftwareMixer>(settings.rate, voices);
  mixer_->set_gain(settings.gain);
  mixer_->set_stereo_width(settings.stereo_width);
  mixer_->set_soft_clip(settings.soft_clip);
  mixer_->set_interpolation(settings.interpolation);
  mute_ = std::make_unique<MuteOutput>(mixer_.get());
  mute_->set_muted(settings.muted);
  player_ = std::make_unique<MusicPlayer>();
  player_init(player_.get(), mute_.get(), voices);
  // The player loops by its own rule past the last order; the passes end by SongEnd's.
  if (player_start(player_.get(), module, true) != 0) {
    failure_ = music_error_text;
    ended_ = true;
    return;
  }
  ticks_ = std::make_unique<OfflineRenderer>(*player_, *mixer_, settings.timing);
  if (settings.first_order > 0) {
    player_request_order(player_.get(), settings.first_order);
    earlier_ = rows_of_earlier_subsongs(module, settings.first_order, settings.rate, longest_song_scan);
    song_end_ = earlier_;
  }
  if (settings.start_order >= 0 && settings.start_order != settings.first_order) {
    // A song that first reaches the order from the subsong's start ends where the subsong
    // ends; one that never does plays from there until it comes back to a row of its own.
    SongStart start = song_start_at(module, settings.first_order, settings.start_order, settings.rate, longest_song_scan);
    player_request_order(player_.get(), settings.start_order);
    song_end_ = start.rows_played;
    frame_ = start.frames;
  }
  if (settings.start_frame > 0) render(nullptr, int32_t(std::min<int64_t>(settings.start_frame, INT32_MAX)));
}

SongPlay::~SongPlay() {
  if (!failure_.empty()) return;
  player_stop(player_.get());
}

bool SongPlay::begin_next_pass() {
  ++pass_;
  song_end_ = earlier_;
  song_end_.begin_again();
  // Past the last order the player's own loop goes on at the module's restart position, on the
  // tick after the one that found the end; a subsong goes on at its first order. Ticks spaced
  // as the live timer spaces them keep that tick, as the demo's live player does; as trackers
  // count, the next pass follows at once.
  int32_t wrap = 0;
  if (order_about_to_play(*player_) >= std::min<int>(module_->order_count, 256)) {
    if (settings_.timing == TickTiming::timer)
      wrap = ticks_->tick();
    else
      player_tick(player_.get());
    if (settings_.first_order > 0) player_request_order(player_.get(), settings_.first_order);
  }
  const int order = order_about_to_play(*player_);
  const int row = player_->requested_order >= 0 ? 0 : player_->row;
  int64_t at = order == settings_.first_order && row == 0
                   ? 0
                   : frames_until_row(module_, settings_.first_order, order, row, settings_.rate, longest_song_scan);
  // A row the subsong does not reach from its start begins it again there.
  if (at < 0) {
    player_request_order(player_.get(), settings_.first_order);
    at = 0;
  }
  frame_ = at - wrap;
  if (wrap > 0) {
    // The row is marked played when the tick after the wrap comes to read it.
    frames_left_ = wrap;
    return true;
  }
  song_end_.reached(*player_);
  return false;
}

bool SongPlay::next_tick() {
  if (song_end_.reached(*player_)) {
    if (!player_->playing || (settings_.repeats >= 0 && pass_ >= settings_.repeats)) {
      ended_ = true;
      return false;
    }
    if (begin_next_pass()) return true;
  }
  frames_left_ = ticks_->tick();
  if (!player_->playing) {
    frames_left_ = 0;
    ended_ = true;
  }
  return !ended_;
}

int32_t SongPlay::render(int16_t *out, int32_t frames) {
  int32_t written = 0;
  while (written < frames && !ended_) {
    if (frames_left_ == 0) {
      next_tick();
      continue;
    }
    const int32_t n = std::min(frames - written, frames_left_);
    if (out)
      mixer_->mix(out + 2 * written, n);
    else
      mixer_->skip(n);
    written += n;
    frames_left_ -= n;
    frame_ += n;
  }
  return written;
}

SongPosition SongPlay::position() const {
  SongPosition position;
  position.pass = pass_;
  position.frame = frame_;
  position.ended = ended_;
  if (player_->module) {
    position.order = order_about_to_play(*player_);
    position.row = player_->requested_order >= 0 ? 0 : player_->row;
  }
  return position;
}

void SongPlay::set_gain(double gain) { mixer_->set_gain(gain); }

void SongPlay::set_muted(uint64_t channels) {
  settings_.muted = channels;
  mute_->set_muted(channels);
}
