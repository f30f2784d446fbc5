#include "platform/midi/fluid_synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace kv::midi {

namespace {

struct SettingsFree {
  void operator()(fluid_settings_t* settings) const { delete_fluid_settings(settings); }
};
struct SynthFree {
  void operator()(fluid_synth_t* synth) const { delete_fluid_synth(synth); }
};
struct DriverFree {
  void operator()(fluid_audio_driver_t* driver) const { delete_fluid_audio_driver(driver); }
};
struct RendererFree {
  void operator()(fluid_file_renderer_t* renderer) const { delete_fluid_file_renderer(renderer); }
};

// FluidSynth reports through one process-wide log; keep its panic and error
// lines off the terminal (each failure is reported through our results) and
// drop the chatter.
void QuietLog(int, const char*, void*) {}

void SilenceLogOnce()
{
  static const bool done = [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, QuietLog, nullptr);
    return true;
  }();
  (void)done;
}

void SendTo(fluid_synth_t* synth, uint32_t message)
{
  const int status = message & 0xFF;
  const int channel = status & 0x0F;
  const int data1 = (message >> 8) & 0x7F;
  const int data2 = (message >> 16) & 0x7F;
  switch (status & 0xF0) {
    case 0x80:
      fluid_synth_noteoff(synth, channel, data1);
      break;
    case 0x90:
      if (data2 == 0)
        fluid_synth_noteoff(synth, channel, data1);
      else
        fluid_synth_noteon(synth, channel, data1, data2);
      break;
    case 0xA0:
      fluid_synth_key_pressure(synth, channel, data1, data2);
      break;
    case 0xB0:
      fluid_synth_cc(synth, channel, data1, data2);
      break;
    case 0xC0:
      fluid_synth_program_change(synth, channel, data1);
      break;
    case 0xD0:
      fluid_synth_channel_pressure(synth, channel, data1);
      break;
    case 0xE0:
      fluid_synth_pitch_bend(synth, channel, data1 | data2 << 7);
      break;
    default:
      if (status == 0xFF)
        fluid_synth_system_reset(synth);
      break;
  }
}

}  // namespace

struct FluidSynthPort::Parts {
  std::unique_ptr<fluid_settings_t, SettingsFree> settings;
  std::unique_ptr<fluid_synth_t, SynthFree> synth;
  std::unique_ptr<fluid_audio_driver_t, DriverFree> driver;
};

bool FluidSynthPort::Build(Parts& parts, const Options& options, bool /*audio*/, std::string* error)
{
  SilenceLogOnce();
  std::error_code code;
  if (!std::filesystem::is_regular_file(options.soundFont, code)) {
    if (error)
      *error = "The sound font " + options.soundFont.string() + " is missing.";
    return false;
  }
  parts.settings.reset(new_fluid_settings());
  if (!parts.settings) {
    if (error)
      *error = "The synthesizer's settings cannot be made.";
    return false;
  }
  fluid_settings_setnum(parts.settings.get(), "synth.sample-rate", options.sampleRate);
  parts.synth.reset(new_fluid_synth(parts.settings.get()));
  if (!parts.synth) {
    if (error)
      *error = "The synthesizer cannot be started.";
    return false;
  }
  if (fluid_synth_sfload(parts.synth.get(), options.soundFont.c_str(), 1) == FLUID_FAILED) {
    if (error)
      *error = "The sound font " + options.soundFont.string() + " cannot be read.";
    return false;
  }
  return true;
}

std::unique_ptr<FluidSynthPort> FluidSynthPort::Create(const Options& options, std::string* error,
                                                       std::string* status)
{
  std::unique_ptr<FluidSynthPort> port(new FluidSynthPort);
  port->m_parts = std::make_unique<Parts>();
  port->m_options = options;
  port->m_sampleRate = options.sampleRate;
  if (!Build(*port->m_parts, options, options.audio, error))
    return nullptr;
  if (options.audio) {
    // The system's default driver (ALSA here); never JACK, whose client
    // would try to start a server.
    if (!options.alsaDevice.empty()) {
      fluid_settings_setstr(port->m_parts->settings.get(), "audio.driver", "alsa");
      fluid_settings_setstr(port->m_parts->settings.get(), "audio.alsa.device", options.alsaDevice.c_str());
    }
    port->m_parts->driver.reset(new_fluid_audio_driver(port->m_parts->settings.get(), port->m_parts->synth.get()));
    if (!port->m_parts->driver && status)
      *status = "No audio device: the built-in synthesizer plays silently.";
  }
  return port;
}

FluidSynthPort::~FluidSynthPort()
{
  // The driver pulls from the synthesizer: stop it first.
  if (m_parts)
    m_parts->driver.reset();
}

bool FluidSynthPort::HasAudio() const
{
  return m_parts && m_parts->driver != nullptr;
}

void FluidSynthPort::Send(uint32_t message)
{
  if (message & 0x80)
    SendTo(m_parts->synth.get(), message);
}

void FluidSynthPort::SetVolume(int level)
{
  // FluidSynth's default gain is 0.2; level 255 keeps it.
  fluid_synth_set_gain(m_parts->synth.get(), 0.2f * float(std::clamp(level, 0, 255)) / 255.0f);
}

std::vector<int16_t> FluidSynthPort::RenderFrames(int frames)
{
  std::vector<int16_t> samples(size_t(std::max(frames, 0)) * 2);
  if (frames > 0 && !HasAudio())
    fluid_synth_write_s16(m_parts->synth.get(), frames, samples.data(), 0, 2, samples.data(), 1, 2);
  return samples;
}

bool FluidSynthPort::RenderToWavFile(std::span<const TimedMessage> messages, double tailSeconds,
                                     const std::filesystem::path& path, std::string* error) const
{
  Parts parts;
  if (!Build(parts, m_options, false, error))
    return false;
  fluid_settings_t* settings = parts.settings.get();
  fluid_settings_setstr(settings, "audio.file.name", path.c_str());
  fluid_settings_setstr(settings, "audio.file.type", "wav");
  fluid_settings_setstr(settings, "audio.file.format", "s16");
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  std::unique_ptr<fluid_file_renderer_t, RendererFree> renderer(new_fluid_file_renderer(parts.synth.get()));
  if (!renderer) {
    if (error)
      *error = "The file renderer cannot write " + path.string() + ".";
    return false;
  }
  int period = 64;
  fluid_settings_getint(settings, "audio.period-size", &period);
  double last = 0;
  for (const TimedMessage& timed : messages) last = std::max(last, timed.seconds);
  const int64_t total = int64_t(std::ceil((last + std::max(tailSeconds, 0.0)) * m_sampleRate));
  size_t next = 0;
  for (int64_t frame = 0; frame < total; frame += period) {
    // Messages due before the end of this block start with it: the error is
    // below one block (1.5 ms at 44.1 kHz).
    const double blockEnd = double(frame + period) / m_sampleRate;
    while (next < messages.size() && messages[next].seconds < blockEnd) SendTo(parts.synth.get(), messages[next++].message);
    if (fluid_file_renderer_process_block(renderer.get()) != FLUID_OK) {
      if (error)
        *error = "Writing " + path.string() + " failed.";
      return false;
    }
  }
  return true;
}

}  // namespace kv::midi
