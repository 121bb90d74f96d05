#pragma once

namespace valmond {

// Makes the directory of the daemon's own files ("/etc/valmond") when it is missing. Only its
// last component is made, with mode 0755 whatever the umask: root runs the hook script in it,
// so no group may write there. True when the directory exists afterwards and is root's alone:
// nothing is written into one that others can change.
bool prepare_config_dir();
// The directory is there but someone other than root owns it or may write in it.
bool config_dir_foreign();

// Takes away the temporary files that a stop in the middle of a store left beside the
// daemon's files (settings, hook script, history, device cache). Service mode, at start-up.
void remove_interrupted_stores();

}  // namespace valmond
