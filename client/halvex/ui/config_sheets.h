#pragma once

#include "client/halvex/ui/config_page.h"

namespace valmon::halvex {

// The sheets of the configuration page, window-modal dialogs of `window`, built hidden.
void build_shutdown_os_options_sheet(config_outlets& page, QWidget* window);
void build_script_editor_sheet(config_outlets& page, QWidget* window);
void build_password_wait_sheet(config_outlets& page, QWidget* window);

}  // namespace valmon::halvex
