#include "client/halvex/core/authorization_revoke.h"

#include <array>

namespace valmon::halvex {

namespace {

// dbus-send's "Error NAME: MESSAGE" when polkit itself answered.
constexpr std::string_view kPolkitError = "Error org.freedesktop.PolicyKit1.Error.";
constexpr std::string_view kNoSuchAuthorization = "No such authorization";
// The bus's own answers and dbus-send's own failure when nobody owns polkit's name, it could not
// be started, it does not reply, or there is no bus to ask.
constexpr std::array<std::string_view, 8> kUnanswered{
    "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
    "org.freedesktop.DBus.Error.Spawn.",         "org.freedesktop.DBus.Error.NoReply",
    "org.freedesktop.DBus.Error.Timeout",        "org.freedesktop.DBus.Error.TimedOut",
    "org.freedesktop.DBus.Error.NoServer",       "Failed to open connection to"};

}  // namespace

revoke_outcome revoke_outcome_of(bool exited, int status, std::string_view errors) {
    if (exited && status == 0) {
        return revoke_outcome::given_back;
    }
    if (errors.find(kPolkitError) != std::string_view::npos) {
        return errors.find(kNoSuchAuthorization) != std::string_view::npos ? revoke_outcome::gone
                                                                           : revoke_outcome::kept;
    }
    for (const std::string_view unanswered : kUnanswered) {
        if (errors.find(unanswered) != std::string_view::npos) {
            return revoke_outcome::unanswered;
        }
    }
    // Nothing says polkit let go of them.
    return revoke_outcome::kept;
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
            return QStringLiteral(
                "The authorization service is not available: the lock cannot open until it "
                "answers again. Any rights it still holds for this window end when the window "
                "quits or when they expire.");
    }
    return {};
}

}  // namespace valmon::halvex
