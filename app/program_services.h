// The engine services the program installs at start-up, for as long as the
// object lives: the higher subsystems' answers to the store's, the editor's
// and the MIDI side's hooks. main() makes one; tests that must run as the
// program runs make one too.
#pragma once

#include "app/app_editor_services.h"
#include "app/settings_blocks.h"
#include "editor/swap_files.h"
#include "midi/chord_expansion.h"
#include "midi/score_midi_link.h"
#include "midi/score_mirror_link.h"
#include "midi/score_write_back.h"
#include "midi_ui/tempo/tempo_registry.h"
#include "notation/engine_callbacks.h"
#include "notation/point_edit_layout.h"
#include "score/hooks.h"

class ProgramServices {
 public:
  ProgramServices() = default;
  ProgramServices(const ProgramServices&) = delete;
  ProgramServices& operator=(const ProgramServices&) = delete;

 private:
  // The undo log's staff swap files.
  SwapFileServices m_swapFiles;
  ScopedScoreDocumentServices m_swapFilesScope{m_swapFiles};
  // Every score's engine context keeps its tempo list (the store and the
  // conversion reach the lists through the tempo list service); the symbol
  // tools ask the user through the program's dialogs.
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
  // Chords sound with their articulations, ornaments and fermatas.
  ChordNoteExpansion m_noteExpansion;
  ScopedNoteExpansion m_noteExpansionScope{m_noteExpansion};
  // The store's point edits lay out what they make on the score itself,
  // and mark the notes a note tool places to be heard.
  AppPointEditCallbacks m_pointEditLayout;
  ScopedPointEditCallbacks m_pointEditLayoutScope{m_pointEditLayout};
  // New pages take their geometry from the document settings.
  app::StoreSettingsService m_storeSettings;
  ScopedScoreSettingsService m_storeSettingsScope{m_storeSettings};
};
