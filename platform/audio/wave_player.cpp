#include "platform/audio/wave_player.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace kv {
namespace {

snd_pcm_t* AsPcm(void* pcm)
{
  return static_cast<snd_pcm_t*>(pcm);
}

// ALSA prints its own lines on stderr when a device is missing; the caller
// gets the reason instead.
void QuietErrors(const char*, int, const char*, int, const char*, ...) {}

void SetError(std::string* error, const std::string& text)
{
  if (error)
    *error = text;
}

}  // namespace

WavePlayer::WavePlayer(std::string device) : m_device(std::move(device))
{
  static std::once_flag quiet;
  std::call_once(quiet, [] { snd_lib_error_set_handler(QuietErrors); });
}

WavePlayer::~WavePlayer()
{
  Stop();
}

bool WavePlayer::Play(const WaveSound& sound, std::string* error)
{
  Stop();
  if (sound.samples.empty() || sound.sampleRate <= 0) {
    SetError(error, "The sound is empty.");
    return false;
  }
  snd_pcm_t* pcm = nullptr;
  int status = snd_pcm_open(&pcm, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (status < 0) {
    SetError(error, "The audio output " + m_device + " is in use or missing: " + snd_strerror(status));
    return false;
  }
  // A buffer that holds the whole sound: it is written at once and played
  // from there while the program goes on.
  const unsigned latencyUs = unsigned(std::max(sound.DurationMs() + 200, 500)) * 1000u;
  status = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                              unsigned(sound.sampleRate), 1, latencyUs);
  if (status < 0) {
    snd_pcm_close(pcm);
    SetError(error, "The audio output " + m_device + " cannot play the sound: " + snd_strerror(status));
    return false;
  }
  const int16_t* next = sound.samples.data();
  snd_pcm_uframes_t left = sound.samples.size();
  while (left > 0) {
    const snd_pcm_sframes_t written = snd_pcm_writei(pcm, next, left);
    if (written == -EAGAIN)
      break;  // the buffer is full: the rest is cut off
    if (written < 0) {
      if (snd_pcm_recover(pcm, int(written), 1) == 0)
        continue;
      snd_pcm_close(pcm);
      SetError(error, "The audio output " + m_device + " stopped: " + snd_strerror(int(written)));
      return false;
    }
    next += written;
    left -= snd_pcm_uframes_t(written);
  }
  m_pcm = pcm;
  return true;
}

void WavePlayer::Stop()
{
  if (!m_pcm)
    return;
  snd_pcm_drop(AsPcm(m_pcm));
  snd_pcm_close(AsPcm(m_pcm));
  m_pcm = nullptr;
}

}  // namespace kv
