// Operations on the rectangle lists of symbol recognition (Rect16List):
// ordered insertion, removal, clean-up and clearance tests. Lists kept sorted
// are ordered by left, then top, so that a clearance test stops at the first
// entry lying beyond the box.
#pragma once

#include "recognition/page/recognition_tables.h"

// Inserts a copy of box keeping the order; a box goes before entries of the
// same left whose top is the same or greater. Element 1 takes the new
// entry's index. 0 (list unchanged) when the list is full.
int InsertBoxSorted(const Rect16& box, Rect16List& list);
// Removes the entry at element 3; 0 when element 3 is not an entry.
int RemoveCurrentRect16(Rect16List& list);
// Removes every empty entry, then sorts by left, then top. 1.
int RemoveEmptyBoxes(Rect16List& list);
