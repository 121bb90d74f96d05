#pragma once

#include <QString>
#include <optional>
#include <string_view>

namespace valmon::halvex {

// What became of a temporary authorization that the lock asked polkit to give back. polkit keeps
// it for the process that obtained it (this window): it ends with that process, when it expires,
// or when it is revoked.
enum class revoke_outcome {
    given_back,
    gone,        // polkit no longer had it: it had expired
    kept,        // polkit answered, and kept it
    unanswered,  // the authorization service could not be reached
};

// From the revoke call's end: `exited` is false when it crashed or never ran.
revoke_outcome revoke_outcome_of(bool exited, int status, std::string_view errors);
// From the end of the listing that comes before any revoke: nullopt when polkit listed the
// session's temporary authorizations; otherwise what holds, none being revoked. `exited` is false
// when it was stopped for taking too long, or crashed.
std::optional<revoke_outcome> listing_failure(bool exited, int status, std::string_view errors);
// What holds afterwards, in words for the user; empty when nothing stays.
QString revoke_failure_text(revoke_outcome outcome);

}  // namespace valmon::halvex
