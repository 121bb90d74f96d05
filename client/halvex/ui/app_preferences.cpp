// What the application restores at launch and keeps when the window closes.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <optional>

#include "client/halvex/core/preferences.h"
#include "client/halvex/ui/halvex_app_delegate.h"

namespace valmon::halvex {

namespace {

std::optional<int> stored_int(const char* key) {
    const QVariant value = preferences::getPreferencesValueforkey(QString::fromLatin1(key));
    bool ok = false;
    const int number = value.toInt(&ok);
    return value.isValid() && ok ? std::optional<int>(number) : std::nullopt;
}

constexpr const char* kUnknown = "Unknown";

bool reads_unknown(const QLabel* label) {
    return label->text() == QLatin1String(kUnknown);
}

}  // namespace

void halvexAppDelegate::restoreApplicationPage() {
    const bool energy_saved = preferences::isPreferencesEnergyDataExits();
    const restore_plan plan = plan_restore(
        stored_int(kPrefToolbarPage), stored_int(kPrefConfigTabView), energy_saved, m_alone_mode);
    switch (plan.page) {
        case app_page::energy:
            onEnergy();
            selectToolbarItem(m_ui.m_energy_item);
            break;
        case app_page::configuration:
            onConfig();
            selectToolbarItem(m_ui.m_config_item);
            break;
        case app_page::summary:
            onSummary();
            selectToolbarItem(m_ui.m_summary_item);
            break;
    }
    if (plan.tab) {
        const std::array<QWidget*, 3> tabs{m_ui.config.m_tabview_ups,
                                           m_ui.config.m_tabview_shutdown,
                                           m_ui.config.m_tabview_daemon};
        m_ui.config.m_tabview_option->setCurrentWidget(tabs[static_cast<int>(*plan.tab)]);
    }
    if (energy_saved) {
        const QVariant picked = preferences::getPreferencesValueforkey(kPrefEnergyPickDate);
        if (picked.canConvert<QDateTime>()) {
            m_energyPickerDate = picked.toDateTime();
        }
    }
}

void halvexAppDelegate::restoreUpsProperty() {
    if (m_alone_mode) {
        return;
    }
    const QVariant model = preferences::getPreferencesValueforkey(kPrefModelName);
    const QVariant rating = preferences::getPreferencesValueforkey(kPrefRatingPower);
    if (!model.isValid() || !rating.isValid()) {
        return;
    }
    m_ui.summary.m_text_model_name->setText(model.toString());
    m_ui.summary.m_text_rating_power->setText(rating.toString());
    setLastBatteryCause(
        stored_int(kPrefLastPowerEvent).value_or(0),
        stored_int(kPrefLastPowerEventDuring).value_or(0),
        preferences::getPreferencesValueforkey(kPrefLastPowerEventDate).toLongLong());
    m_ui.summary.m_box_monitor_text_group->hide();
    m_ui.summary.m_box_batt_mode_text_group->show();
    m_ui.summary.m_box_property_text_group->show();
    hideStatus(true);
}

void halvexAppDelegate::storeUpsproperties() {
    if (m_alone_mode) {
        return;
    }
    const ups_property& property = *m_ipc_protocol.getProperty();
    const summary_outlets& page = m_ui.summary;
    if (!reads_unknown(page.m_text_last_batt_cause_event)) {
        preferences::setPreferencesValue(QVariant(property.last_power_event), kPrefLastPowerEvent);
    }
    if (page.m_text_last_batt_cause_during->isHidden()) {
        preferences::preferencesRemoveValueforkey(kPrefLastPowerEventDuring);
    } else {
        preferences::setPreferencesValue(QVariant(property.last_power_event_during),
                                         kPrefLastPowerEventDuring);
    }
    if (page.m_text_last_batt_cause_date->isHidden()) {
        preferences::preferencesRemoveValueforkey(kPrefLastPowerEventDate);
    } else {
        preferences::setPreferencesValue(
            QVariant(static_cast<qlonglong>(property.last_power_event_date)),
            kPrefLastPowerEventDate);
    }
    if (!reads_unknown(page.m_text_model_name)) {
        preferences::setPreferencesValue(page.m_text_model_name->text(), kPrefModelName);
    }
    if (!reads_unknown(page.m_text_rating_power)) {
        preferences::setPreferencesValue(page.m_text_rating_power->text(), kPrefRatingPower);
    }
}

void halvexAppDelegate::removeUpsproperties() {
    for (const char* key : {kPrefLastPowerEvent, kPrefLastPowerEventDuring, kPrefLastPowerEventDate,
                            kPrefModelName, kPrefRatingPower}) {
        if (preferences::getPreferencesValueforkey(key).isValid()) {
            preferences::preferencesRemoveValueforkey(key);
        }
    }
}

}  // namespace valmon::halvex
