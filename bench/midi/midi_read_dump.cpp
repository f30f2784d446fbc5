// A guard for work on the Standard MIDI File reader: loads the MIDI files
// under a folder, a few thousand damaged and random files made from a fixed
// seed and some long ones, and writes every event (node index, time, bytes,
// partner), the messages shown, the song end and the bar count, so that the
// output of two builds of the reader can be compared byte for byte.
//   midi_read_dump FOLDER OUT        the dump
//   midi_read_dump --load MB SHAPE N loads a benchmark file N times after a
//                                    warm-up (for instruction counts with
//                                    callgrind --toggle-collect='*MeasuredLoad*')
//   midi_read_dump --save MB SHAPE N loads a benchmark file once and saves it
//                                    N times after a warm-up (MeasuredSave)
//   midi_read_dump --saves FOLDER OUT the dump with a hash of each song saved
//                                    as format 1 and format 0, a guard for
//                                    work on the writer
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/midi/bench_midi_files.h"
#include "midi/song_doc.h"
#include "platform/core/questions.h"
#include "tests/midi/song_dump.h"

namespace {

// Answers each message at once, so a run never waits for a user, and keeps the text so that a
// changed message shows up in the comparison.
class Recorder : public kv::Questions {
 public:
  kv::MessageAnswer Ask(std::string_view text, std::string_view, kv::MessageIcon,
                        kv::MessageButtons buttons) override
  {
    log += "msg ";
    log += text;
    log += "\n";
    return buttons == kv::MessageButtons::YesNo || buttons == kv::MessageButtons::YesNoCancel
               ? kv::MessageAnswer::Yes
               : kv::MessageAnswer::Ok;
  }
  std::string log;
};

Recorder g_recorder;
// Set by main before the first Dump and left alone afterwards, so one output holds save lines for
// all its songs or for none.
bool g_saves = false;

// FNV-1a of the bytes.
std::string HashOf(const std::vector<uint8_t>& bytes)
{
  // The length goes in front of the hash, so an empty save reads 0:14695981039346656037, the
  // starting value untouched.
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return std::to_string(bytes.size()) + ":" + std::to_string(hash);
}

// Loads the file into a document of its own, so nothing carries over in it from the file before. A
// load that fails is dumped like the others, with its result in the first line. The scope is
// declared after the document and therefore ends before it.
std::string Dump(const std::vector<uint8_t>& file)
{
  // Without this the messages of earlier files would be repeated under this one.
  g_recorder.log.clear();
  MidiSongDoc doc;
  ScopedMidiDoc scope(doc);
  const int result = doc.m_song.LoadImage(file);
  // The log is copied here, after the load and before any save, so the text holds the messages of
  // loading only.
  std::string text = "result " + std::to_string(result) + "\n" + g_recorder.log;
  text += "end " + std::to_string(doc.m_nSongEnd) + " bars " + std::to_string(doc.m_barMap.GetCount()) +
          " format " + std::to_string(doc.m_song.m_header.m_wFormat) + " tracks " +
          std::to_string(doc.m_song.CountTracks()) + "\n";
  text += kvtest::DumpLoadedSong(doc.m_song);
  if (g_saves) {
    for (int mode : {kSaveFormat1, kSaveFormat0}) {
      std::vector<uint8_t> saved;
      const bool ok = doc.m_song.SaveImage(saved, mode);
      text += "saved " + std::to_string(mode) + " " + std::to_string(ok) + " " + HashOf(saved) + "\n";
    }
  }
  return text;
}

// Writes a MIDI variable-length number. The 7-bit groups are collected lowest first and pushed in
// reverse, with the top bit set on all but the last byte written: 200 gives 0x48, then 0x81, and
// goes out as 81 48. Five bytes are enough for any 32-bit value.
void PutVar(std::vector<uint8_t>& out, uint32_t value)
{
  uint8_t b[5];
  int n = 0;
  b[n++] = value & 0x7F;
  while ((value >>= 7) != 0) b[n++] = uint8_t(0x80 | (value & 0x7F));
  while (n > 0) out.push_back(b[--n]);
}

// The declared track count goes into the header as given and need not match the number of chunks,
// which lets callers make headers that disagree with their contents.
std::vector<uint8_t> Wrap(const std::vector<std::vector<uint8_t>>& tracks, int format, int division, int declared)
{
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(format), uint8_t(declared >> 8),
                              uint8_t(declared), uint8_t(division >> 8), uint8_t(division)};
  for (const auto& data : tracks) kvbench::AppendMidiTrackChunk(out, data);
  return out;
}

// A track of random events: few keys so that notes overlap, every kind of
// event, odd deltas and, now and then, damage.
std::vector<uint8_t> RandomTrack(std::mt19937& rng, int events, bool damage, bool endTrack)
{
  // n must be above 0. A plain remainder is used because the standard fixes the sequence of
  // mt19937, while the results of its distributions may differ between libraries.
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  std::vector<uint8_t> d;
  uint8_t running = 0;
  const int keys = 1 + pick(6);
  const int channels = 1 + pick(3);
  const int overlapBias = pick(4);
  for (int i = 0; i < events; ++i) {
    // delta
    const int dk = pick(100);
    // Mostly tiny steps, so that events crowd together, with some long ones. 0x0FFFFFFF is the
    // largest number that fits in four bytes (FF FF FF 7F), and the mask below keeps random values
    // within it.
    if (dk < 60)
      PutVar(d, uint32_t(pick(4)));
    else if (dk < 90)
      PutVar(d, uint32_t(pick(100000)));
    else if (dk < 93)
      PutVar(d, 0x0FFFFFFF);
    else if (dk < 95)
      PutVar(d, uint32_t(rng()) & 0x0FFFFFFF);
    else
      PutVar(d, uint32_t(pick(200)));
    const int kind = pick(100);
    // A status equal to the running one is still written about one time in eight, so the reader
    // meets both forms.
    auto status = [&](uint8_t s) {
      if (s != running || pick(8) == 0)
        d.push_back(s);
      running = s;
    };
    const uint8_t ch = uint8_t(pick(channels) * 3);
    // The bias moves this limit to 55, 63, 71 or 79, so even the highest leaves room below 80 for
    // the other channel messages.
    if (kind < 55 + overlapBias * 8) {
      // Strikes outnumber releases, so notes pile up on the few keys: a strike comes from three
      // quarters of op 0 and all of op 2, 7 in 12 in total, against 5 in 12 for releases.
      const int op = pick(3);
      const uint8_t key = uint8_t(40 + pick(keys));
      if (op == 0) {
        status(uint8_t(0x90 | ch));
        d.push_back(key);
        d.push_back(uint8_t(pick(4) == 0 ? 0 : 1 + pick(127)));
      } else if (op == 1) {
        status(uint8_t(0x80 | ch));
        d.push_back(key);
        d.push_back(uint8_t(pick(128)));
      } else {
        status(uint8_t(0x90 | ch));
        d.push_back(key);
        d.push_back(uint8_t(1 + pick(127)));
      }
    } else if (kind < 80) {
      static const uint8_t kinds[] = {0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
      const uint8_t s = uint8_t(kinds[pick(5)] | ch);
      status(s);
      d.push_back(uint8_t(pick(128)));
      // Program change (0xC0) and channel pressure (0xD0) both give 0xC0 under this mask and take
      // a single data byte.
      if ((s & 0xE0) != 0xC0)
        d.push_back(uint8_t(pick(128)));
    } else if (kind < 86) {
      d.push_back(pick(3) == 0 ? 0xF7 : 0xF0);
      const int n = pick(40);
      PutVar(d, uint32_t(n));
      for (int b = 0; b < n; ++b) d.push_back(uint8_t(pick(128)));
      // SysEx cancels running status, so the next channel message has to write its own.
      running = 0;
    } else if (kind < 95) {
      static const uint8_t types[] = {0x01, 0x03, 0x04, 0x05, 0x51, 0x58, 0x59, 0x20, 0x21, 0x7F, 0x06, 0x2F};
      // 0x2F, the end of track, is last in the table, so picking from 11 leaves it out when the
      // track gets a proper end below. Otherwise it may turn up midway, several times or not at
      // all.
      const uint8_t type = types[pick(endTrack ? 11 : 12)];
      d.push_back(0xFF);
      d.push_back(type);
      // The usual length for the type; one time in twenty it is replaced by 0 to 7, which may be
      // wrong for that type.
      int n = type == 0x51 ? 3 : type == 0x58 ? 4 : type == 0x59 ? 2 : type == 0x2F ? 0 : pick(12);
      if (pick(20) == 0)
        n = pick(8);
      PutVar(d, uint32_t(n));
      for (int b = 0; b < n; ++b) d.push_back(uint8_t(pick(type == 0x51 ? 256 : 128)));
      running = 0;
    } else if (damage) {
      // Damage, in order: a lone byte from 0xF1 to 0xFE, a stray status, any byte, a number whose
      // continuation bits run past four bytes, a note whose key has its top bit set, and a meta
      // event claiming up to 1048575 bytes that are not supplied. Except for the note, running is
      // left as it was, so later events may lean on a status the reader no longer holds.
      const int bad = pick(6);
      if (bad == 0)
        d.push_back(uint8_t(0xF1 + pick(14)));
      else if (bad == 1)
        d.push_back(uint8_t(0x80 | pick(128)));
      else if (bad == 2)
        d.push_back(uint8_t(pick(256)));
      else if (bad == 3) {
        for (int b = 0; b < 5; ++b) d.push_back(0x81);
      } else if (bad == 4) {
        status(uint8_t(0x90 | ch));
        d.push_back(uint8_t(0x80 | pick(128)));
        d.push_back(uint8_t(pick(256)));
      } else {
        d.push_back(0xFF);
        d.push_back(uint8_t(pick(256)));
        PutVar(d, uint32_t(pick(1 << 20)));
      }
    } else {
      status(uint8_t(0x90 | ch));
      d.push_back(uint8_t(40 + pick(keys)));
      d.push_back(0);
    }
  }
  if (endTrack) {
    PutVar(d, uint32_t(pick(50)));
    d.push_back(0xFF);
    d.push_back(0x2F);
    d.push_back(0x00);
  }
  return d;
}

// The warm-up has its own function so that a callgrind toggle on MeasuredLoad does not count it.
[[gnu::noinline]] void Load(const std::vector<uint8_t>& file)
{
  auto doc = std::make_unique<MidiSongDoc>();
  ScopedMidiDoc scope(*doc);
  doc->m_song.LoadImage(file);
}

int g_measured = 0;

[[gnu::noinline]] bool MeasuredSave(MidiSongDoc& doc, std::vector<uint8_t>& out)
{
  ++g_measured;
  return doc.m_song.SaveImage(out, kSaveFormat1);
}

// Kept out of line so that the name survives for the toggle. The caller makes and destroys the
// document, which keeps both out of the count.
[[gnu::noinline]] void MeasuredLoad(MidiSongDoc& doc, const std::vector<uint8_t>& file)
{
  ++g_measured;
  doc.m_song.LoadImage(file);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc == 5 && std::string(argv[1]) == "--load") {
    // Loads a benchmark file N times (for instruction counts).
    const size_t megabytes = size_t(std::atoi(argv[2]));
    const std::vector<uint8_t> file = kvbench::BuildMidiFile(
        megabytes, std::atoi(argv[3]) != 0 ? kvbench::kMidiMixed : kvbench::kMidiNotes);
    Load(file);  // warm-up: the pools fill
    std::chrono::duration<double, std::milli> took{};
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
      auto doc = std::make_unique<MidiSongDoc>();
      ScopedMidiDoc scope(*doc);
      const auto start = std::chrono::steady_clock::now();
      MeasuredLoad(*doc, file);
      took += std::chrono::steady_clock::now() - start;
    }
    // N may be 0, also when atoi finds no number, and there is then nothing to divide by.
    if (count > 0)
      std::printf("%.2f ms a load\n", took.count() / count);
    return 0;
  }
  if (argc == 5 && std::string(argv[1]) == "--save") {
    // Saves a benchmark file N times.
    const std::vector<uint8_t> file = kvbench::BuildMidiFile(
        size_t(std::atoi(argv[2])), std::atoi(argv[3]) != 0 ? kvbench::kMidiMixed : kvbench::kMidiNotes);
    Load(file);
    MidiSongDoc doc;
    ScopedMidiDoc scope(doc);
    doc.m_song.LoadImage(file);
    std::vector<uint8_t> out;
    // This pass goes through MeasuredSave as well, so a count toggled on that name covers N + 1
    // saves, while the printed time covers N.
    MeasuredSave(doc, out);  // warm-up: the buffer grows
    const auto start = std::chrono::steady_clock::now();
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i)
      if (!MeasuredSave(doc, out))
        return 1;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (count > 0)
      std::printf("%.2f ms a save\n", took.count() / count);
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--saves") {
    g_saves = true;
    // Drops the option, so that argv[1] is the folder and argv[2] the output, as in the plain
    // dump.
    ++argv;
    --argc;
  }
  if (argc < 3) {
    std::fprintf(stderr, "midi_read_dump FOLDER OUT | --saves FOLDER OUT | --load MB SHAPE N | --save MB SHAPE N\n");
    return 2;
  }
  // Has to come before the first Dump, or its messages would not reach the log.
  kv::InstallQuestions(&g_recorder);
  std::ofstream out(argv[2], std::ios::binary);
  std::vector<std::vector<uint8_t>> corpus;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file())
      continue;
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext != ".mid" && ext != ".midi" && ext != ".rmi" && ext != ".kar")
      continue;
    names.push_back(entry.path().string());
  }
  // Directory order is unspecified. Sorting fixes the order of the dump and also which file each
  // random index into the corpus picks.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    std::ifstream in(name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out << "== " << name << "\n" << Dump(bytes);
    corpus.push_back(std::move(bytes));
  }
  // One generator feeds all the files down to the long ones. An added or removed draw, or another
  // folder, changes what follows, so compare only dumps made from the same folder with the same
  // draws.
  std::mt19937 rng(20261217);
  int files = 0;
  // Damaged corpus files.
  for (int i = 0; i < 1500 && !corpus.empty(); ++i) {
    std::vector<uint8_t> bytes = corpus[rng() % corpus.size()];
    const int how = int(rng() % 4);
    // Cuts the file short but keeps at least 14 bytes, the size of the MThd chunk. Files of 30
    // bytes or fewer go to the branch below and get bit flips instead.
    if (how == 0 && bytes.size() > 30) {
      bytes.resize(14 + rng() % (bytes.size() - 14));
    } else {
      const int flips = 1 + int(rng() % 30);
      for (int f = 0; f < flips && bytes.size() > 22; ++f) {
        // In a plain MIDI file the first 22 bytes are the 14-byte header and the tag and length of
        // the first track; they stay intact so that the damage lands further in.
        const size_t at = 22 + rng() % (bytes.size() - 22);
        if (how == 3)
          bytes.insert(bytes.begin() + long(at), uint8_t(rng()));
        else
          bytes[at] = how == 1 ? uint8_t(rng()) : uint8_t(bytes[at] ^ (1u << (rng() % 8)));
      }
    }
    out << "== damaged " << i << "\n" << Dump(bytes);
    ++files;
  }
  // Random tracks.
  for (int i = 0; i < 2500; ++i) {
    std::vector<std::vector<uint8_t>> tracks;
    const int count = 1 + int(rng() % 5);
    const bool damage = rng() % 3 == 0;
    for (int t = 0; t < count; ++t)
      tracks.push_back(RandomTrack(rng, 1 + int(rng() % (i % 10 == 0 ? 20000 : 1500)), damage, rng() % 5 != 0));
    // One file in ten gets any 16-bit division, including 0 and values with the top bit set; the
    // others get 96 to 960.
    const int division = rng() % 10 == 0 ? int(rng() & 0xFFFF) : 96 * (1 + int(rng() % 10));
    int declared = count;
    if (rng() % 8 == 0)
      declared = int(rng() % 20);
    std::vector<uint8_t> bytes = Wrap(tracks, rng() % 4 == 0 ? 0 : 1, division, declared);
    if (rng() % 10 == 0 && bytes.size() > 20)
      bytes.resize(14 + rng() % (bytes.size() - 14));
    out << "== random " << i << "\n" << Dump(bytes);
    ++files;
  }
  // Long runs: the benchmark's shapes, full tracks, long overlaps.
  for (int mixed = 0; mixed < 2; ++mixed) {
    std::vector<std::vector<uint8_t>> tracks;
    for (int t = 0; t < 5; ++t) tracks.push_back(kvbench::MidiTrackData(50000, t % 16, kvbench::MidiFileShape(mixed)));
    out << "== bench " << mixed << "\n" << Dump(Wrap(tracks, 1, 480, 5));
  }
  {
    std::vector<std::vector<uint8_t>> tracks;
    // 70,000 events are more than a 16-bit index can number.
    tracks.push_back(kvbench::MidiTrackData(70000, 0, kvbench::kMidiNotes));
    tracks.push_back(kvbench::MidiTrackData(70000, 1, kvbench::kMidiMixed));
    out << "== full\n" << Dump(Wrap(tracks, 1, 480, 2));
  }
  for (int i = 0; i < 6; ++i) {
    std::vector<std::vector<uint8_t>> tracks;
    for (int t = 0; t < 2; ++t) tracks.push_back(RandomTrack(rng, 40000 + 10000 * i, i % 2 == 1, true));
    out << "== long " << i << "\n" << Dump(Wrap(tracks, 1, 480, 2));
  }
  {
    // Runs of strikes on one key, then runs of note-offs: closures withdrawn
    // past the move limit.
    std::mt19937 r2(7);
    // With a generator of its own, this file stays the same whatever the folder holds. Each block
    // has 1 to 80 strikes and 0 to 89 releases, so either may be left over.
    std::vector<uint8_t> d;
    for (int block = 0; block < 400; ++block) {
      const int ons = 1 + int(r2() % 80);
      const int offs = int(r2() % 90);
      for (int k = 0; k < ons; ++k) {
        d.push_back(uint8_t(r2() % 3));
        d.push_back(0x90);
        d.push_back(60);
        d.push_back(100);
      }
      for (int k = 0; k < offs; ++k) {
        d.push_back(uint8_t(r2() % 3));
        d.push_back(0x80);
        d.push_back(60);
        d.push_back(0);
      }
    }
    d.insert(d.end(), {0, 0xFF, 0x2F, 0});
    out << "== runs\n" << Dump(Wrap({d}, 1, 480, 1));
  }
  // The second number covers the damaged and random files only: 4000, or 2500 when the folder held
  // no MIDI files.
  std::fprintf(stderr, "%zu corpus files, %d generated\n", names.size(), files);
  return 0;
}
