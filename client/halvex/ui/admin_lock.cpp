// The administrator lock and the one rule that decides which configuration controls are enabled.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include "client/halvex/core/utility.h"
#include "client/halvex/ui/app_resources.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "platform/auth/authorization.h"

namespace valmon::halvex {

namespace {

// A QProcess for one of polkit's commands; absolute paths only, so PATH plays no part.
void start_command(QProcess& process, const std::vector<std::string>& command) {
    QStringList arguments;
    for (auto it = command.begin() + 1; it != command.end(); ++it) {
        arguments.append(QString::fromStdString(*it));
    }
    process.start(QString::fromStdString(command.front()), arguments);
}

}  // namespace

void halvexAppDelegate::unlockKey() {
    if (m_key_unlocked || m_auth_check != nullptr) {
        return;
    }
    // Root has the right already; nobody to ask.
    if (auth::running_as_root()) {
        onUnlockChecked(true);
        return;
    }
    const std::optional<auth::unix_process> self = auth::current_process();
    if (!self) {
        onUnlockChecked(false);
        return;
    }
    // pkcheck may show an authentication prompt: it runs beside the window, never blocking it.
    m_auth_check = new QProcess(this);
    m_auth_check->setProcessChannelMode(QProcess::ForwardedChannels);
    QProcess* const check = m_auth_check;
    connect(check, &QProcess::finished, this, [this, check](int code, QProcess::ExitStatus how) {
        m_auth_check = nullptr;
        check->deleteLater();
        onUnlockChecked(how == QProcess::NormalExit && code == 0);
    });
    connect(check, &QProcess::errorOccurred, this, [this, check](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_auth_check = nullptr;
            check->deleteLater();
            onUnlockChecked(false);
        }
    });
    start_command(*check, auth::unlock_command(*self));
}

void halvexAppDelegate::onUnlockChecked(bool authorized) {
    if (!authorized) {
        utility::instance().printLog("Authorization failed.");
        return;
    }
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
    if (!auth::running_as_root()) {
        // The authorization polkit keeps for this session goes with the lock.
        QProcess::startDetached(QString::fromStdString(auth::revoke_command().front()),
                                {QString::fromStdString(auth::revoke_command().back())});
    }
    authorizationViewDidDeauthorize();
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
