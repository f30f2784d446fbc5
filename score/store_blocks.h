// The blocks of the score store: includes every view and service of the
// store's blocks, for code that needs several of them.
#pragma once

#include "score/block_view.h"
#include "score/instrument_renumbering.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_spacing.h"
#include "score/store_alloc.h"
#include "score/store_limits.h"
#include "score/system_view.h"
