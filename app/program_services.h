// The services the program installs into the engine at start-up, in one
// place: main makes one for the program's run, and tests make one to work
// through the same installation. Each is installed by its scope member and
// the previous one comes back when the object goes.
#pragma once

#include "app/app_editor_services.h"
#include "app/console_score_edits.h"
#include "app/settings_blocks.h"
#include "editor/editor_object_services.h"
#include "editor/swap_files.h"
#include "score_midi/chord_expansion.h"
#include "score_midi/score_midi_link.h"
#include "midi/score_mirror_link.h"
#include "score_midi/score_write_back.h"
#include "midi_ui/console/playback_console.h"
#include "midi_ui/tempo/tempo_registry.h"
#include "notation/engine_callbacks.h"
#include "notation/point_edit_layout.h"
#include "score/object_services.h"

class ProgramServices {
 public:
  // Drum staves play the program's drum set.
  ProgramServices() { m_noteExpansion.SetDrumSet(app::Settings().DRUMSET); }
  ProgramServices(const ProgramServices&) = delete;
  ProgramServices& operator=(const ProgramServices&) = delete;

 private:
  // The undo log's staff swap files (those an earlier run left are removed
  // at start-up).
  SwapFileServices m_swapFiles;
  ScopedScoreDocumentServices m_swapFilesScope{m_swapFiles};
  // Every score's engine context keeps its tempo list (the store reaches the
  // lists through the tempo list service); the symbol tools ask the user
  // through the program's dialogs.
  AppEditorServices m_editorServices;
  ScopedEditorServices m_editorServicesScope{m_editorServices};
  ScoreTempoListService m_tempoLists;
  ScopedTempoListService m_tempoListsScope{m_tempoLists};
  // The store re-places key and time signatures through their layout.
  NotationSignatureServices m_signatureLayout;
  ScopedSignatureEditServices m_signatureLayoutScope{m_signatureLayout};
  // Every score keeps a MIDI mirror through the score-MIDI link.
  ScoreMidiLinkFacade m_midiLink;
  ScopedScoreMidiFacade m_midiLinkScope{m_midiLink};
  // Mirrors read their scores' instruments and write settings back.
  ScoreWriteBack m_scoreWriteBack;
  ScopedScoreWriteBack m_scoreWriteBackScope{m_scoreWriteBack};
  // Score windows play their mirrors and highlight the notes they send.
  ScoreMidiMirrorLink m_mirrorLink;
  ScopedScoreMirrorLink m_mirrorLinkScope{m_mirrorLink};
  // The playback console and mini console follow their documents, and the
  // console's changes to a mirror's score are undo steps of the score.
  PlaybackConsoles m_consoles;
  ConsoleScoreEdits m_consoleScoreEdits;
  // Chords sound with their articulations, ornaments and fermatas.
  ChordNoteExpansion m_noteExpansion;
  ScopedNoteExpansion m_noteExpansionScope{m_noteExpansion};
  // The store's point edits lay out what they make on the score itself,
  // and mark the notes a note tool places to be heard.
  AppPointEditCallbacks m_pointEditLayout;
  ScopedPointEditCallbacks m_pointEditLayoutScope{m_pointEditLayout};
  // Object cursors, the rhythm solver and beam groups lay out notes, marks
  // and tempo markings and keep staff records in x order; a note inserted
  // under a lyric extender takes the extender line.
  AppObjectServices m_objectServices;
  ScopedObjectServices m_objectServicesScope{m_objectServices};
  // New pages take their geometry from the document settings.
  app::StoreSettingsService m_storeSettings;
  ScopedScoreSettingsService m_storeSettingsScope{m_storeSettings};
};
