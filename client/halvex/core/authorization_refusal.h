#pragma once

#include <QString>
#include <string_view>

namespace valmon::halvex {

// Why polkit did not give the administrator rights, as its tools tell it.
enum class auth_refusal { none, not_authorized, no_agent, cancelled, not_installed, failed };

// pkcheck answers with its exit status, and says on its standard error why it could not ask;
// `exited` is false when it crashed or never ran.
auth_refusal pkcheck_refusal(bool exited, int status, std::string_view errors);
// pkexec, ended with `status`, says why on its standard error; any other end is the program's own
// (none).
auth_refusal pkexec_refusal(int status, std::string_view errors);
// The sentence that tells the user; empty for none.
QString refusal_text(auth_refusal refusal);

}  // namespace valmon::halvex
