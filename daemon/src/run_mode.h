#pragma once

namespace valmond {

// True when started with "-slave": the copy that serves one application over its standard
// input and output and keeps nothing on disk. Fixed once start-up has read the arguments.
bool is_alone_mode();
void set_alone_mode(bool alone);

}  // namespace valmond
