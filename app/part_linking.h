// Edit > Part Linking (Ctrl+L): the part-linking editor over the open
// scores. The links are shown and can be rearranged; nothing is written
// back to the scores.
#pragma once

#include <vector>

#include "dialogs/part_link_tree.h"

class CEMFDoc;

/// The tree of the documents: each score's parts, their instrument parts
/// (the staff lines of the part's default staff list) and four voices each,
/// arranged.
CPartLinkTree BuildPartLinkTree(const std::vector<CEMFDoc*>& documents);
