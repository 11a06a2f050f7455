#pragma once
// The record edits moved to the display model; kept so that existing includes still build.
#include "model/RecordEdits.h"
