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

std::optional<int> selected_number(const QComboBox* box) {
    if (box->currentIndex() < 0) {
        return std::nullopt;
    }
    return box->currentText().toInt();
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

void halvexAppDelegate::openShutdownOsOptionSheet() {
    restoreEnergySaverPerferenceForUUID();
    const auto triggers = trigger_controls_of(m_ui.config);
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        m_shutdownOsShown[i] = {triggers[i].box->isChecked(),
                                triggers[i].threshold->currentIndex()};
    }
    m_ui.config.m_panel_shutdown_os_options->open();
}

// Escape (or closing the sheet) cancels: the sheet shows again what it showed when it opened.
void halvexAppDelegate::cancelShutdownOsOptionSheet() {
    const auto triggers = trigger_controls_of(m_ui.config);
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        triggers[i].box->setChecked(m_shutdownOsShown[i].checked);
        triggers[i].threshold->setCurrentIndex(m_shutdownOsShown[i].threshold);
        triggers[i].threshold->setEnabled(m_shutdownOsShown[i].checked);
    }
}

void halvexAppDelegate::saveShutdownOsOptionSheet() {
    const config_outlets& page = m_ui.config;
    const shutdown_os_choice chosen{
        page.m_checkbox_low_batt_shutdown_os->isChecked(),
        selected_number(page.m_combobox_low_batt_shutdown_os_threshold),
        page.m_checkbox_power_outage_shutdown_os->isChecked(),
        selected_number(page.m_combobox_power_outage_shutdown_os_threshold),
        page.m_checkbox_low_runtime_shutdown_os->isChecked(),
        selected_number(page.m_combobox_low_runtime_shutdown_os_threshold),
    };
    daemon_config& cached = *m_ipc_protocol.getConfig();
    daemon_config next;
    const std::string request = shutdown_os_request(cached, chosen, next);
    if (request.empty()) {
        page.m_panel_shutdown_os_options->done(QDialog::Accepted);
        return;
    }
    ctrlAuthIpcRequest(QByteArray::fromStdString(request),
                       [this, &cached, next](int result, const QByteArray&) {
                           if (result != 1) {
                               // The sheet stays open with the user's choice; the page keeps
                               // the cached values.
                               refuseSetting(result, [] {});
                               return;
                           }
                           cached = next;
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
