// The computer-shutdown options sheet: its changes are built apart and committed to the cached
// settings only when the daemon confirmed them.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <array>

#include "client/halvex/core/shutdown_os_options.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

namespace {

struct trigger_controls {
    QCheckBox* box;
    QComboBox* threshold;
};

std::array<trigger_controls, 3> trigger_controls_of(const config_outlets& page) {
    return {{{page.m_checkbox_low_batt_shutdown_os, page.m_combobox_low_batt_shutdown_os_threshold},
             {page.m_checkbox_power_outage_shutdown_os,
              page.m_combobox_power_outage_shutdown_os_threshold},
             {page.m_checkbox_low_runtime_shutdown_os,
              page.m_combobox_low_runtime_shutdown_os_threshold}}};
}

// What the sheet shows now.
shutdown_os_choice shown_choice(const config_outlets& page) {
    shutdown_os_choice choice;
    const auto triggers = trigger_controls_of(page);
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        const QComboBox* threshold = triggers[i].threshold;
        choice[i] = {triggers[i].box->isChecked(),
                     threshold->currentIndex() < 0
                         ? std::nullopt
                         : std::optional<int>{threshold->currentText().toInt()}};
    }
    return choice;
}

}  // namespace

void halvexAppDelegate::ctrlShutdownOSAtLowBattery() {
    m_ui.config.m_combobox_low_batt_shutdown_os_threshold->setEnabled(
        m_ui.config.m_checkbox_low_batt_shutdown_os->isChecked());
}

void halvexAppDelegate::ctrlShutdownOSAtPowerOutage() {
    m_ui.config.m_combobox_power_outage_shutdown_os_threshold->setEnabled(
        m_ui.config.m_checkbox_power_outage_shutdown_os->isChecked());
}

void halvexAppDelegate::ctrlShutdownOSAtLowRuntime() {
    m_ui.config.m_combobox_low_runtime_shutdown_os_threshold->setEnabled(
        m_ui.config.m_checkbox_low_runtime_shutdown_os->isChecked());
}

void halvexAppDelegate::setShutdownOsTriggers(const daemon_config& config) {
    setLowBatteryShutdownOs(config.low_battery_shutdown_os);
    setPowerOutageShutdownOs(config.power_outage_shutdown_os);
    setLowRuntimeShutdownOs(config.low_runtime_shutdown_os);
    setLowBatteryShutdownOsThreshold(config.low_battery_shutdown_os_threshold);
    setPowerOutageShutdownOsThreshold(config.power_outage_shutdown_os_threshold);
    setLowRuntimeShutdownOsThreshold(config.low_runtime_shutdown_os_threshold);
}

void halvexAppDelegate::openShutdownOsOptionSheet() {
    // A CONFIG that came while the sheet was open (or was cancelled since) did not reach its
    // controls: show the daemon's last word first, then what its preference files say, where
    // they can be read.
    setShutdownOsTriggers(*m_ipc_protocol.getConfig());
    restoreEnergySaverPerferenceForUUID();
    m_shutdownOsShown = shown_choice(m_ui.config);
    m_ui.config.m_panel_shutdown_os_options->open();
}

// Escape (or closing the sheet) cancels: the sheet shows again what it showed when it opened.
void halvexAppDelegate::cancelShutdownOsOptionSheet() {
    const auto triggers = trigger_controls_of(m_ui.config);
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        const shutdown_os_trigger& shown = m_shutdownOsShown[i];
        triggers[i].box->setChecked(shown.on);
        triggers[i].threshold->setCurrentIndex(
            shown.threshold ? triggers[i].threshold->findText(QString::number(*shown.threshold))
                            : -1);
        triggers[i].threshold->setEnabled(shown.on);
    }
}

// Only what the user changed on the sheet goes out: the cached settings may have moved on since
// it opened (another window, valpipe), and what they hold now must not be undone.
void halvexAppDelegate::saveShutdownOsOptionSheet() {
    const shutdown_os_choice chosen = shown_choice(m_ui.config);
    const std::string request = shutdown_os_request(m_shutdownOsShown, chosen);
    if (request.empty()) {
        m_ui.config.m_panel_shutdown_os_options->done(QDialog::Accepted);
        return;
    }
    ctrlAuthIpcRequest(QByteArray::fromStdString(request),
                       [this, shown = m_shutdownOsShown, chosen](int result, const QByteArray&) {
                           if (result != 1) {
                               // The sheet stays open with the user's choice; the page keeps
                               // the cached values.
                               refuseSetting(result, [] {});
                               return;
                           }
                           apply_shutdown_os_changes(shown, chosen, *m_ipc_protocol.getConfig());
                           m_ui.config.m_panel_shutdown_os_options->done(QDialog::Accepted);
                       });
}

void halvexAppDelegate::connectLockAndSheets() {
    const config_outlets& page = m_ui.config;
    connect(page.m_checkbox_low_batt_shutdown_os, &QCheckBox::clicked, this,
            &halvexAppDelegate::ctrlShutdownOSAtLowBattery);
    connect(page.m_checkbox_power_outage_shutdown_os, &QCheckBox::clicked, this,
            &halvexAppDelegate::ctrlShutdownOSAtPowerOutage);
    connect(page.m_checkbox_low_runtime_shutdown_os, &QCheckBox::clicked, this,
            &halvexAppDelegate::ctrlShutdownOSAtLowRuntime);
    // One of the auto-startup pair turned on while auto-startup is on is held from then on.
    for (QCheckBox* box : {page.m_checkbox_auto_turn_on_ups, page.m_checkbox_turn_off_ups}) {
        connect(box, &QCheckBox::clicked, this, [this] {
            if (m_config_restored) {
                enableConfigItems(isKeyUnlocked());
            }
        });
    }
    connect(page.m_button_shutdown_os_options, &QPushButton::clicked, this,
            &halvexAppDelegate::openShutdownOsOptionSheet);
    connect(page.m_button_save_shutdown_os_options, &QPushButton::clicked, this,
            &halvexAppDelegate::saveShutdownOsOptionSheet);
    connect(page.m_panel_shutdown_os_options, &QDialog::rejected, this,
            &halvexAppDelegate::cancelShutdownOsOptionSheet);
    connect(page.m_button_help_shutdown_os_options, &QPushButton::clicked, this,
            &halvexAppDelegate::onHelpShutdownOsOptions);
    connect(page.m_button_external_cmd, &QPushButton::clicked, this,
            &halvexAppDelegate::openScriptEditSheet);
    connect(page.m_button_save_script, &QPushButton::clicked, this,
            &halvexAppDelegate::saveScriptEditSheet);
    connect(page.m_button_cancel_script, &QPushButton::clicked, this,
            &halvexAppDelegate::cancelScriptEditSheet);
}

}  // namespace valmon::halvex
