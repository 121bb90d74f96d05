// The administrator password prompt left open: the window says that it waits, and the user may
// give up, which ends the pending pkcheck or pkexec with what it started.
#include <QDialog>
#include <QProcess>
#include <QPushButton>

#include "client/halvex/core/auth_pipe_ipc.h"
#include "client/halvex/core/child_disposal.h"
#include "client/halvex/core/utility.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

namespace {

// A quick answer shows nothing; a prompt still out after this is told.
constexpr std::chrono::milliseconds kShowPasswordWaitAfter{200};
// What a given-up prompt's process is given to end before it is killed.
constexpr std::chrono::milliseconds kGiveUpGrace{1000};

}  // namespace

void halvexAppDelegate::connectPasswordWait() {
    const config_outlets& page = m_ui.config;
    connect(page.m_button_cancel_password_wait, &QPushButton::clicked, this,
            &halvexAppDelegate::giveUpPassword);
    // Escape, or closing the sheet, gives up too.
    connect(page.m_panel_password_wait, &QDialog::rejected, this,
            &halvexAppDelegate::giveUpPassword);
}

void halvexAppDelegate::watchPasswordPrompt(QProcess& check) {
    QTimer::singleShot(kShowPasswordWaitAfter, &check, [this, running = &check] {
        if (m_auth_check == running) {
            m_unlock_waiting = true;
            updatePasswordWait();
        }
    });
    const auto ended = [this] {
        m_unlock_waiting = false;
        updatePasswordWait();
    };
    connect(&check, &QProcess::finished, this, ended);
    connect(&check, &QProcess::errorOccurred, this, [ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            ended();
        }
    });
}

void halvexAppDelegate::updatePasswordWait() {
    // A change's prompt is told once the page shows that it waits.
    const bool awaited =
        (m_auth_check != nullptr && m_unlock_waiting) ||
        (m_privileged_waiting && m_auth_pipeipc != nullptr && m_auth_pipeipc->awaitingPassword());
    QDialog* const sheet = m_ui.config.m_panel_password_wait;
    if (awaited == sheet->isVisible()) {
        return;
    }
    if (awaited) {
        sheet->open();
    } else {
        sheet->done(QDialog::Accepted);
    }
}

void halvexAppDelegate::giveUpPassword() {
    if (m_auth_check != nullptr && m_unlock_waiting) {
        giveUpUnlock();
    }
    // The relay never ran: the change is given up, and the page says so; once pkexec has started
    // the relay, the change goes on and is answered as any other.
    if (m_auth_pipeipc != nullptr && m_auth_pipeipc->giveUp()) {
        utility::instance().printLog("The administrator password was not given: change given up.");
    }
    updatePasswordWait();
}

void halvexAppDelegate::giveUpUnlock() {
    QProcess* const check = m_auth_check;
    m_unlock_waiting = false;
    utility::instance().printLog(
        "The administrator password was not given: the lock stays closed.");
    // The lock stays closed and nothing more is said; a pkcheck that said yes meanwhile has had
    // the password after all, and opens it. Until it has ended, no other check starts.
    check->disconnect(this);
    connect(check, &QProcess::finished, this, [this, check](int code, QProcess::ExitStatus how) {
        m_auth_check = nullptr;
        check->deleteLater();
        const QByteArray errors = check->readAllStandardError();
        if (pkcheck_refusal(how == QProcess::NormalExit, code,
                            std::string_view(errors.constData(), std::size_t(errors.size()))) ==
            auth_refusal::none) {
            onUnlockChecked(auth_refusal::none, check->readAllStandardOutput());
        }
    });
    end_child_group(*check, kGiveUpGrace);
}

}  // namespace valmon::halvex
