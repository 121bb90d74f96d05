// What the application restores at launch and keeps as it changes.
#include <QAction>
#include <QActionGroup>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <optional>

#include "client/halvex/core/preferences.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "common/field_id.h"

namespace valmon::halvex {

namespace {

// Gives a value only when the key exists and converts to an int; a missing key or a non-number
// gives nullopt, so callers can tell absence from zero.
std::optional<int> stored_int(const char* key) {
    const QVariant value = preferences::getPreferencesValueforkey(QString::fromLatin1(key));
    bool ok = false;
    const int number = value.toInt(&ok);
    return value.isValid() && ok ? std::optional<int>(number) : std::nullopt;
}

constexpr const char* kUnknown = "Unknown";

// The comparison is exact: only the placeholder text itself counts as unknown.
bool reads_unknown(const QLabel* label) {
    return label->text() == QLatin1String(kUnknown);
}

}  // namespace

void halvexAppDelegate::restoreApplicationPage() {
    const bool energy_saved = preferences::isPreferencesEnergyDataExits();
    // Either stored number may be absent; plan_restore also weighs whether energy data exists and
    // alone mode.
    const restore_plan plan = plan_restore(
        stored_int(kPrefToolbarPage), stored_int(kPrefConfigTabView), energy_saved, m_alone_mode);
    switch (plan.page) {
        // Each page is shown and its toolbar action checked, so the two agree.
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
    // A tab is chosen only when the plan names one; its enum value indexes the tabs in the order
    // ups, shutdown, daemon.
    if (plan.tab) {
        const std::array<QWidget*, 3> tabs{m_ui.config.m_tabview_ups,
                                           m_ui.config.m_tabview_shutdown,
                                           m_ui.config.m_tabview_daemon};
        m_ui.config.m_tabview_option->setCurrentWidget(tabs[static_cast<int>(*plan.tab)]);
    }
    if (energy_saved) {
        const QVariant picked = preferences::getPreferencesValueforkey(kPrefEnergyPickDate);
        // Only a valid date-time is taken; any other stored type leaves m_energyPickerDate as
        // initial left it, invalid.
        if (picked.typeId() == QMetaType::QDateTime && picked.toDateTime().isValid()) {
            m_energyPickerDate = picked.toDateTime();
        }
    }
}

void halvexAppDelegate::restoreUpsProperty() {
    // Skipped in alone mode, like storeUpsproperties.
    if (m_alone_mode) {
        return;
    }
    // Longer than any model or rating the daemon reports: such a text is damaged.
    constexpr qsizetype kLongestIdentity = 256;
    const auto model = preferences::getPreferencesText(kPrefModelName, kLongestIdentity);
    const auto rating = preferences::getPreferencesText(kPrefRatingPower, kLongestIdentity);
    // When either text is missing or rejected, nothing is restored and the summary keeps the
    // groups initial chose.
    if (!model || !rating) {
        return;
    }
    m_ui.summary.m_text_model_name->setText(*model);
    m_ui.summary.m_text_rating_power->setText(*rating);
    // A missing event or duration counts as 0, and a missing date reads as 0 through toLongLong.
    setLastBatteryCause(
        stored_int(kPrefLastPowerEvent).value_or(0),
        stored_int(kPrefLastPowerEventDuring).value_or(0),
        preferences::getPreferencesValueforkey(kPrefLastPowerEventDate).toLongLong());
    // With a stored identity the summary shows the property and battery-mode groups in place of
    // the monitor group.
    m_ui.summary.m_box_monitor_text_group->hide();
    m_ui.summary.m_box_batt_mode_text_group->show();
    m_ui.summary.m_box_property_text_group->show();
    hideStatus(true);
}

void halvexAppDelegate::keepStateOnChange() {
    connect(m_ui.m_page_items, &QActionGroup::triggered, this,
            &halvexAppDelegate::storeApplicationPage);
    connect(m_ui.config.m_tabview_option, &QTabWidget::currentChanged, this,
            &halvexAppDelegate::storeApplicationPage);
    connect(&m_plotViewControl, &plotViewControl::graphReloaded, this,
            &halvexAppDelegate::storeChartState);
}

void halvexAppDelegate::storeApplicationPage() {
    const QAction* selected = m_ui.m_page_items->checkedAction();
    // Any checked action other than configuration or energy counts as summary.
    app_page page = app_page::summary;
    if (selected == m_ui.m_config_item) {
        page = app_page::configuration;
    } else if (selected == m_ui.m_energy_item) {
        page = app_page::energy;
    }
    // The tab falls back to ups when none is selected, so both keys always get a value.
    m_kept_state.keep(
        {{kPrefToolbarPage, static_cast<int>(page)},
         {kPrefConfigTabView, static_cast<int>(selectedConfigTab().value_or(config_tab::ups))}});
}

void halvexAppDelegate::storeChartState() {
    QVariantMap state = m_plotViewControl.keptState();
    // Until the saved day has reached the chart, the chart shows today: the saved one stays.
    if (m_energyPickerDate.isValid() && !m_energy_restored) {
        state.remove(kPrefEnergyPickDate);
    }
    // The rest of the chart's state is kept as the chart reports it.
    m_kept_state.keep(state);
}

void halvexAppDelegate::storeUpsproperties() {
    if (m_alone_mode) {
        return;
    }
    const ups_property& property = *m_ipc_protocol.getProperty();
    const summary_outlets& page = m_ui.summary;
    QVariantMap identity;
    // Until the daemon reports the event, the record holds none and the texts show the stored one.
    if (m_reported.has(FIELD_LAST_POWER_EVENT) || m_reported.has(FIELD_LAST_POWER_EVENT_DATE) ||
        m_reported.has(FIELD_LAST_POWER_EVENT_DURING)) {
        // The event number is kept only while its text shows something other than the placeholder.
        if (!reads_unknown(page.m_text_last_batt_cause_event)) {
            identity.insert(kPrefLastPowerEvent, property.last_power_event);
        }
        // A hidden duration or date is kept as an empty QVariant, the same value
        // removeUpsproperties uses to drop a key.
        identity.insert(kPrefLastPowerEventDuring,
                        page.m_text_last_batt_cause_during->isHidden()
                            ? QVariant()
                            : QVariant(property.last_power_event_during));
        identity.insert(kPrefLastPowerEventDate,
                        page.m_text_last_batt_cause_date->isHidden()
                            ? QVariant()
                            : QVariant(static_cast<qlonglong>(property.last_power_event_date)));
    }
    // Model and rating come from the labels, not the property record; while a label reads the
    // placeholder no value is kept for it, so the one stored earlier stays.
    if (!reads_unknown(page.m_text_model_name)) {
        identity.insert(kPrefModelName, page.m_text_model_name->text());
    }
    if (!reads_unknown(page.m_text_rating_power)) {
        identity.insert(kPrefRatingPower, page.m_text_rating_power->text());
    }
    m_kept_state.keep(identity);
}

void halvexAppDelegate::removeUpsproperties() {
    QVariantMap removed;
    for (const char* key : {kPrefLastPowerEvent, kPrefLastPowerEventDuring, kPrefLastPowerEventDate,
                            kPrefModelName, kPrefRatingPower}) {
        // Empty values mark each identity key for removal through the keeper.
        removed.insert(key, QVariant{});
    }
    // Through the keeper, which writes these keys too; at once, as the uninstallation ends.
    m_kept_state.keep(removed);
    m_kept_state.flush();
}

}  // namespace valmon::halvex
