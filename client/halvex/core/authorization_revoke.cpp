#include "client/halvex/core/authorization_revoke.h"

#include <algorithm>
#include <array>

namespace valmon::halvex {

namespace {

// dbus-send's "Error NAME: MESSAGE" when polkit itself answered; pkcheck writes the name after
// "GDBus.Error:".
constexpr std::string_view kPolkitError = "org.freedesktop.PolicyKit1.Error.";
constexpr std::string_view kNoSuchAuthorization = "No such authorization";
// The bus's own answers and the tools' own failures when nobody owns polkit's name, it could not
// be started, it does not reply, or there is no bus to ask.
constexpr std::array<std::string_view, 10> kUnanswered{"org.freedesktop.DBus.Error.ServiceUnknown",
                                                       "org.freedesktop.DBus.Error.NameHasNoOwner",
                                                       "org.freedesktop.DBus.Error.Spawn.",
                                                       "org.freedesktop.DBus.Error.NoReply",
                                                       "org.freedesktop.DBus.Error.Timeout",
                                                       "org.freedesktop.DBus.Error.TimedOut",
                                                       "org.freedesktop.DBus.Error.NoServer",
                                                       "Failed to open connection to",
                                                       "Error getting authority",
                                                       "Timeout was reached"};

bool unanswered(std::string_view errors) {
    return std::ranges::any_of(kUnanswered, [errors](std::string_view unanswered) {
        return errors.find(unanswered) != std::string_view::npos;
    });
}

}  // namespace

revoke_outcome revoke_outcome_of(bool exited, int status, std::string_view errors) {
    if (exited && status == 0) {
        return revoke_outcome::given_back;
    }
    if (errors.find(kPolkitError) != std::string_view::npos) {
        return errors.find(kNoSuchAuthorization) != std::string_view::npos ? revoke_outcome::gone
                                                                           : revoke_outcome::kept;
    }
    // Nothing says polkit let go of them.
    return unanswered(errors) ? revoke_outcome::unanswered : revoke_outcome::kept;
}

std::optional<revoke_outcome> listing_failure(bool exited, int status, std::string_view errors) {
    if (!exited) {
        return revoke_outcome::unanswered;
    }
    if (status == 0) {
        return std::nullopt;
    }
    // polkit answered and would not list them (no login session to list them for, which the
    // revoke would need too), or nothing says who failed: the lock cannot tell which are its own.
    if (errors.find(kPolkitError) != std::string_view::npos || !unanswered(errors)) {
        return revoke_outcome::kept;
    }
    return revoke_outcome::unanswered;
}

QString revoke_failure_text(revoke_outcome outcome) {
    switch (outcome) {
        case revoke_outcome::given_back:
        case revoke_outcome::gone:
            break;
        case revoke_outcome::kept:
            return QStringLiteral(
                "They stay with this window until it quits or they expire: until then the lock "
                "opens without a password.");
        case revoke_outcome::unanswered:
            // polkit keeps them through a hang: the lock gives them back before it opens again.
            return QStringLiteral(
                "The authorization service is not available. The rights it gave this window may "
                "remain until the window quits or they expire; they are given back when the "
                "service answers again, before the lock opens.");
    }
    return {};
}

}  // namespace valmon::halvex
