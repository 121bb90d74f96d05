// The administrator lock and the one rule that decides which configuration controls are enabled.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include "client/halvex/core/child_disposal.h"
#include "client/halvex/core/command_process.h"
#include "client/halvex/core/utility.h"
#include "client/halvex/ui/app_resources.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "platform/auth/authorization.h"

namespace valmon::halvex {

namespace {

// A give-back still under way at quit is given this long before the window goes.
constexpr std::chrono::milliseconds kRevokeAtQuit{3000};

}  // namespace

void halvexAppDelegate::unlockKey() {
    // While the last authorization is given back, a check could still find it and open the lock
    // without a password.
    if (m_key_unlocked || m_auth_check != nullptr || m_auth_revoke != nullptr) {
        return;
    }
    // Rights the lock could not give back when it closed would open it without a password.
    if (m_lock_authorization) {
        m_unlock_after_give_back = true;
        giveBackLockAuthorization();
        return;
    }
    // Root has the right already; nobody to ask.
    if (auth::running_as_root()) {
        onUnlockChecked(auth_refusal::none, {});
        return;
    }
    const std::optional<auth::unix_process> self = auth::current_process();
    if (!self) {
        onUnlockChecked(auth_refusal::failed, {});
        return;
    }
    // pkcheck may show an authentication prompt: it runs beside the window, never blocking it.
    // What it prints names the authorization it obtained; its messages say why it could not ask.
    m_auth_check = new QProcess(this);
    QProcess* const check = m_auth_check;
    connect(check, &QProcess::finished, this, [this, check](int code, QProcess::ExitStatus how) {
        m_auth_check = nullptr;
        check->deleteLater();
        const QByteArray errors = check->readAllStandardError();
        if (!errors.isEmpty()) {
            utility::instance().printLog("pkcheck: " + errors.trimmed().toStdString());
        }
        onUnlockChecked(
            pkcheck_refusal(how == QProcess::NormalExit, code,
                            std::string_view(errors.constData(), std::size_t(errors.size()))),
            check->readAllStandardOutput());
    });
    connect(check, &QProcess::errorOccurred, this, [this, check](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_auth_check = nullptr;
            check->deleteLater();
            onUnlockChecked(auth_refusal::failed, {});
        }
    });
    watchPasswordPrompt(*check);
    start_command(*check, auth::unlock_command(*self));
}

void halvexAppDelegate::onUnlockChecked(auth_refusal refusal, const QByteArray& output) {
    if (refusal != auth_refusal::none) {
        utility::instance().printLog("Authorization failed.");
        m_prompt.showAlert(m_window.get(), alert_style::warning,
                           QStringLiteral("The lock could not be opened."), refusal_text(refusal),
                           {QStringLiteral("OK")}, {});
        return;
    }
    m_lock_authorization = auth::obtained_authorization(
        std::string_view(output.constData(), std::size_t(output.size())));
    m_key_unlocked = true;
    m_ui.config.m_auth_view->setText(tr("Click the lock to prevent further changes."));
    m_ui.config.m_auth_view->setIcon(resource_icon("lock-open.svg"));
    authorizationViewDidAuthorize();
}

void halvexAppDelegate::lockKey() {
    if (!m_key_unlocked) {
        return;
    }
    m_key_unlocked = false;
    m_ui.config.m_auth_view->setText(tr("Click the lock to make changes."));
    m_ui.config.m_auth_view->setIcon(resource_icon("lock.svg"));
    // Only what this window obtained goes with the lock: an authorization that was there before
    // belongs to someone else in the session, as do all the others.
    if (m_lock_authorization) {
        giveBackLockAuthorization();
    }
    authorizationViewDidDeauthorize();
}

void halvexAppDelegate::closeLockAtQuit() {
    // polkit drops the rights of a process that has gone; nothing is left to check which ones
    // are this window's before a revoke, nor anyone to tell.
    m_lock_authorization.reset();
    lockKey();
    if (m_auth_revoke != nullptr) {
        // Nobody is left to read an alert; the application waits for it before it goes.
        QProcess* const revoke = std::exchange(m_auth_revoke, nullptr);
        disconnect(revoke, nullptr, this, nullptr);
        let_child_end(revoke, kRevokeAtQuit);
    }
}

void halvexAppDelegate::authorizationViewDidAuthorize() {
    enableConfigItems(isKeyUnlocked());
}

void halvexAppDelegate::authorizationViewDidDeauthorize() {
    enableConfigItems(isKeyUnlocked());
}

bool halvexAppDelegate::settingsChangeable() const {
    const bool channel_ready =
        m_alone_mode ? m_communmication_ready : m_service_ready && m_communmication_ready;
    return isKeyUnlocked() && channel_ready;
}

void halvexAppDelegate::enableConfigItems(bool enable) {
    const config_outlets& page = m_ui.config;
    const bool e = enable && settingsChangeable();

    page.m_radiobox_alarm->setEnabled(e);
    // For the other rows the alarm action keeps the mute box disabled.
    if (page.m_radiobox_alarm_group->checkedId() == 1 || !e) {
        page.m_checkbox_mute_ups_after_shutdown->setEnabled(e);
    }
    page.m_combobox_sensitivity->setEnabled(e);
    page.m_combobox_battery_replacement->setEnabled(e);
    page.m_button_test->setEnabled(enable && testButtonAllowed());

    const bool u = isKeyUnlocked();
    if (!m_alone_mode && m_config_restored) {
        page.m_checkbox_auto_startup_os->setEnabled(u);
        // Auto-startup holds on what it needs; one of the pair that the daemon holds off stays
        // free, so that one click completes it.
        const bool startup_on = page.m_checkbox_auto_startup_os->isChecked();
        for (QCheckBox* box : {page.m_checkbox_auto_turn_on_ups, page.m_checkbox_turn_off_ups}) {
            box->setEnabled(u && !(startup_on && box->isChecked()));
        }
        page.m_combobox_delay_off_ups->setEnabled(u);
        // A UPS without long delays cannot be turned off or on by the daemon: the controls say
        // so, while the cached settings stay as the daemon sent them.
        if (m_communmication_ready && !m_ipc_protocol.getProperty()->off_delay_supported) {
            page.m_checkbox_turn_off_ups->setEnabled(false);
            page.m_checkbox_turn_off_ups->setChecked(false);
            page.m_combobox_delay_off_ups->setEnabled(false);
            page.m_checkbox_auto_turn_on_ups->setEnabled(false);
            page.m_checkbox_auto_turn_on_ups->setChecked(false);
        }
        page.m_checkbox_force_ups_reboot->setEnabled(u);
        page.m_checkbox_change_sleep_to_hibernate->setEnabled(u);
        page.m_button_shutdown_os_options->setEnabled(u);
        page.m_button_external_cmd->setEnabled(u);
    }
    // While an installer runs, the installation buttons stay as they are.
    if (!m_package_executing) {
        page.m_button_daemon_installed->setEnabled(u);
        page.m_button_daemon_upgrade->setEnabled(u);
    }
}

}  // namespace valmon::halvex
