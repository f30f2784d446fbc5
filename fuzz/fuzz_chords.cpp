// Guitar chord library files: a file gives its whole records (those before
// a cut) or, with a bad header, the built-in library; every chord read has
// its texts terminated inside their fields, and a library once read writes
// and reads back unchanged.
#include <cstring>

#include "chords/guitar_chord_lib.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  kvfuzz::InstallQuestions();
  CGuitarChordLib lib;
  const int result = lib.ReadBytes({data, size});
  if (result >= 0 && result != lib.Count())
    kvfuzz::Fail("the result is not the number of chords");
  for (int i = 0; i < lib.Count(); ++i) {
    const uint8_t* chord = lib.Entry(i);
    if (chord[guitar_chord::kTonality + 3] || chord[guitar_chord::kExtension + 5] ||
        chord[guitar_chord::kAugmentation + 9])
      kvfuzz::Fail("a text runs to the end of its field");
    if (guitar_chord::ComposeLabel(chord, 0).size() > 40)
      kvfuzz::Fail("a label longer than its fields");
  }
  CGuitarChordLib again;
  if (again.ReadBytes(lib.Serialize()) != lib.Count() || again.Serialize() != lib.Serialize())
    kvfuzz::Fail("a library does not read back as written");
  // The same bytes as the built-in library's packed form.
  CGuitarChordLib packed;
  const int unpacked = packed.UnpackBuiltIn({data, size});
  if (unpacked != packed.Count())
    kvfuzz::Fail("the packed form's result is not the number of chords");
  return 0;
}
