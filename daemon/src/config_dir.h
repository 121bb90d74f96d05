#pragma once

namespace valmond {

// Makes the directory of the daemon's own files ("/etc/valmond") when it is missing. Only its
// last component is made, with mode 0755 whatever the umask: root runs the hook script in it,
// so no group may write there. True when the directory exists afterwards.
bool prepare_config_dir();

// Takes away the temporary files that a stop in the middle of a store left beside the
// daemon's files (settings, hook script, history, device cache). Service mode, at start-up.
void remove_interrupted_stores();

}  // namespace valmond
