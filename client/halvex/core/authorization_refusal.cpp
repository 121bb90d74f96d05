#include "client/halvex/core/authorization_refusal.h"

namespace valmon::halvex {

namespace {

// pkcheck's statuses past 0 (authorized).
constexpr int kPkcheckNotAuthorized = 1;
constexpr int kPkcheckNoAgent = 2;  // a prompt was needed and nothing could show it
constexpr int kPkcheckDismissed = 3;
// The check ended in an error; polkit calls an action it has no policy for "not registered".
constexpr int kPkcheckError = 127;
constexpr std::string_view kNotRegistered = "is not registered";

// pkexec ends with 126 or 127 after one of these; the program it ran may end so too.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecRefused = 127;
constexpr std::string_view kPkexecPrefix = "Error executing command as another user: ";
// pkexec could not reach polkit: no system bus, or nobody answering on it. pkcheck ends with its
// own status for the same.
constexpr std::string_view kNoAuthority = "Error getting authority";
constexpr std::string_view kNoAnswer = "Error checking for authorization";

}  // namespace

auth_refusal pkcheck_refusal(bool exited, int status, std::string_view errors) {
    if (!exited) {
        return auth_refusal::failed;
    }
    switch (status) {
        case 0:
            return auth_refusal::none;
        case kPkcheckNotAuthorized:
            return auth_refusal::not_authorized;
        case kPkcheckNoAgent:
            return auth_refusal::no_agent;
        case kPkcheckDismissed:
            return auth_refusal::cancelled;
        case kPkcheckError:
            return errors.find(kNotRegistered) != std::string_view::npos
                       ? auth_refusal::not_installed
                       : auth_refusal::failed;
        default:
            return auth_refusal::failed;
    }
}

auth_refusal pkexec_refusal(int status, std::string_view errors) {
    if (status != kPkexecDismissed && status != kPkexecRefused) {
        return auth_refusal::none;
    }
    if (errors.find(kNoAuthority) != std::string_view::npos ||
        errors.find(kNoAnswer) != std::string_view::npos) {
        return auth_refusal::failed;
    }
    const std::size_t at = errors.find(kPkexecPrefix);
    if (at == std::string_view::npos) {
        return auth_refusal::none;
    }
    const std::string_view reason = errors.substr(at + kPkexecPrefix.size());
    if (reason.starts_with("No authentication agent found")) {
        return auth_refusal::no_agent;
    }
    if (reason.starts_with("Request dismissed")) {
        return auth_refusal::cancelled;
    }
    if (reason.starts_with("Not authorized")) {
        return auth_refusal::not_authorized;
    }
    return auth_refusal::failed;
}

QString refusal_text(auth_refusal refusal) {
    switch (refusal) {
        case auth_refusal::none:
            break;
        case auth_refusal::not_authorized:
            // polkit answers a wrong password and a prompt that ended without one as it answers
            // a rule that says no.
            return QStringLiteral(
                "The administrator rights were refused: the password was wrong or not given, or "
                "your account is not allowed to make administrator changes.");
        case auth_refusal::no_agent:
            return QStringLiteral(
                "No password prompt could be shown: no authentication agent runs in this "
                "session.");
        case auth_refusal::cancelled:
            return QStringLiteral("The administrator password prompt was cancelled.");
        case auth_refusal::not_installed:
            return QStringLiteral(
                "The administrator rights could not be asked for: the installation is "
                "incomplete (the application's authorization action is missing).");
        case auth_refusal::failed:
            return QStringLiteral(
                "The administrator rights could not be asked for: the authorization service is "
                "not available.");
    }
    return {};
}

}  // namespace valmon::halvex
