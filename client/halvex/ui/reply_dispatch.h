#pragma once

#include "client/halvex/core/app_records.h"

namespace valmon::halvex {

class halvexAppDelegate;

// The refresh routines a parsed text goes to, by the kind of its last message. They move the
// parser's records to the pages, the toolbar and the chart.
void update_summary(halvexAppDelegate& delegate, response_kind kind);
void update_configuration(halvexAppDelegate& delegate, response_kind kind);
void update_version(halvexAppDelegate& delegate, response_kind kind);
void update_energy(halvexAppDelegate& delegate, response_kind kind);

}  // namespace valmon::halvex
