#pragma once

#include "client/halvex/core/app_records.h"
#include "client/halvex/core/reply_assembler.h"

namespace valmon::halvex {

class halvexAppDelegate;

// The refresh routines a parsed message goes to, by its kind. They move the parser's records to
// the pages, the toolbar and the chart.
void dispatch_reply(halvexAppDelegate& delegate, refresh_routine routine, response_kind kind);
void update_summary(halvexAppDelegate& delegate, response_kind kind);
void update_configuration(halvexAppDelegate& delegate, response_kind kind);
void update_version(halvexAppDelegate& delegate, response_kind kind);
void update_energy(halvexAppDelegate& delegate, response_kind kind);

}  // namespace valmon::halvex
