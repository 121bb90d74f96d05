// Giving back the temporary authorization the administrator lock obtained, and that one alone.
#include <QProcess>
#include <QTimer>
#include <chrono>

#include "client/halvex/core/authorization_revoke.h"
#include "client/halvex/core/command_process.h"
#include "client/halvex/core/utility.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "platform/auth/authorization.h"

namespace valmon::halvex {

namespace {

// The listing waits on polkit as long as the revoke does; one that hangs tells nothing.
constexpr std::chrono::milliseconds kListingBound{10000};

// Wraps the array's bytes without copying; the view is valid only while that array lives
// unchanged.
std::string_view view_of(const QByteArray& bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

}  // namespace

void halvexAppDelegate::giveBackLockAuthorization() {
    // polkit numbers its temporary authorizations afresh each time it starts: after a restart the
    // id may name another process's, so it is revoked only while polkit lists it as this
    // window's.
    const std::optional<auth::unix_process> self = auth::current_process();
    // Without this process's identity, no listed authorization can be matched to it, so nothing is
    // revoked and the outcome is reported as kept.
    if (!self) {
        lockAuthorizationRevoked(revoke_outcome::kept, "This process cannot be named to polkit.");
        return;
    }
    // m_auth_revoke points at whichever listing or revoke process is running; each handler clears
    // it before scheduling the process's deletion.
    m_auth_revoke = new QProcess(this);
    QProcess* const listing = m_auth_revoke;
    // The timer is a child of the listing and goes away with it; a kill after the bound makes
    // finished arrive with a non-normal exit status.
    QTimer::singleShot(kListingBound, listing, [listing] { listing->kill(); });
    connect(listing, &QProcess::finished, this,
            [this, listing, self](int code, QProcess::ExitStatus how) {
                // deleteLater keeps the object alive until control returns to the event loop, so
                // its output can still be read below.
                m_auth_revoke = nullptr;
                listing->deleteLater();
                const QByteArray errors = listing->readAllStandardError();
                if (const std::optional<revoke_outcome> failure =
                        listing_failure(how == QProcess::NormalExit, code, view_of(errors))) {
                    lockAuthorizationRevoked(*failure, errors);
                } else if (m_lock_authorization &&
                           auth::holds_authorization(view_of(listing->readAllStandardOutput()),
                                                     *m_lock_authorization, *self)) {
                    // Revocation needs both a stored id and a listing that shows it held by this
                    // process; it starts a second process whose end also reaches
                    // lockAuthorizationRevoked.
                    revokeLockAuthorization(*m_lock_authorization);
                } else {
                    // Expired, or dropped with a polkit that restarted.
                    lockAuthorizationRevoked(revoke_outcome::gone, {});
                }
            });
    // Only FailedToStart is handled here: Qt emits finished after other errors such as a crash,
    // and that handler cleans up, so the process is disposed of once.
    connect(listing, &QProcess::errorOccurred, this, [this, listing](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_auth_revoke = nullptr;
            listing->deleteLater();
            lockAuthorizationRevoked(revoke_outcome::kept, listing->errorString().toUtf8());
        }
    });
    start_command(*listing, auth::list_authorizations_command());
}

// Reached from the listing's finished handler after it has cleared m_auth_revoke, so the new
// process takes that slot.
void halvexAppDelegate::revokeLockAuthorization(const std::string& id) {
    m_auth_revoke = new QProcess(this);
    QProcess* const revoke = m_auth_revoke;
    // revoke_outcome_of turns exit status, code and stderr into the outcome; stderr is passed on
    // as well for logging.
    connect(revoke, &QProcess::finished, this, [this, revoke](int code, QProcess::ExitStatus how) {
        m_auth_revoke = nullptr;
        revoke->deleteLater();
        const QByteArray errors = revoke->readAllStandardError();
        lockAuthorizationRevoked(
            revoke_outcome_of(how == QProcess::NormalExit, code, view_of(errors)), errors);
    });
    connect(revoke, &QProcess::errorOccurred, this, [this, revoke](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_auth_revoke = nullptr;
            revoke->deleteLater();
            lockAuthorizationRevoked(revoke_outcome::kept, revoke->errorString().toUtf8());
        }
    });
    start_command(*revoke, auth::revoke_command(id));
}

void halvexAppDelegate::lockAuthorizationRevoked(revoke_outcome outcome, const QByteArray& errors) {
    // Unanswered, polkit may still hold them when it comes back.
    if (outcome != revoke_outcome::unanswered) {
        // Any answered outcome forgets the stored id, so a later listing cannot match it; an
        // unanswered one keeps it for another attempt.
        m_lock_authorization.reset();
    }
    // A successful give-back logs nothing, even if the tool wrote to stderr.
    if (outcome != revoke_outcome::given_back && !errors.isEmpty()) {
        utility::instance().printLog("The authorization could not be revoked: " +
                                     errors.trimmed().toStdString());
    }
    // An empty text from revoke_failure_text means no alert is shown for this outcome.
    const QString what_holds = revoke_failure_text(outcome);
    if (!what_holds.isEmpty()) {
        m_prompt.showAlert(m_window.get(), alert_style::warning,
                           QStringLiteral("The administrator rights could not be given back."),
                           what_holds, {QStringLiteral("OK")}, {});
    }
    // std::exchange clears the pending-unlock flag on every outcome, but the unlock runs only when
    // polkit answered; after an unanswered outcome the request is dropped without unlocking.
    if (std::exchange(m_unlock_after_give_back, false) && outcome != revoke_outcome::unanswered) {
        unlockKey();
    }
}

}  // namespace valmon::halvex
