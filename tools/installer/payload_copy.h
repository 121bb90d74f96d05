#pragma once

#include <string>

#include "tools/installer/staging_journal.h"

namespace valmon::installer {

// Stages the unpacked payload tree for `target_root` ("" for "/"): directories made where
// missing, each file and link written (and synced) beside its target as ".NAME.installer-new",
// and an old target kept as a second link ".NAME.installer-old", every change recorded in
// `journal` first. Nothing the system uses is replaced yet: the journal's `place` does that once
// all is staged. False with `error` at the first failure
// or when a stop signal has come.
bool stage_payload(const std::string& payload, const std::string& target_root,
                   StagingJournal& journal, std::string& error);

}  // namespace valmon::installer
