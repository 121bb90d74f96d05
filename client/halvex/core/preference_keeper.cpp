#include "client/halvex/core/preference_keeper.h"

#include <chrono>

#include "client/halvex/core/env_setting.h"
#include "client/halvex/core/preferences.h"

namespace valmon::halvex {

namespace {

using namespace std::chrono_literals;

// A chart moved day after day rewrites the file once a second, not on each move.
constexpr auto kStoreInterval = 1000ms;
constexpr auto kLongestStoreInterval = std::chrono::milliseconds{10min};

bool holds(const QVariantMap& map, const QString& key, const QVariant& value) {
    return value.isValid() ? map.contains(key) && map.value(key) == value : !map.contains(key);
}

void apply(QVariantMap& map, const QVariantMap& changes) {
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value().isValid()) {
            map.insert(it.key(), it.value());
        } else {
            map.remove(it.key());
        }
    }
}

}  // namespace

preferenceKeeper::preferenceKeeper(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(
        milliseconds_setting("ORVANE_STORE_INTERVAL_MS", kStoreInterval, kLongestStoreInterval));
    connect(&m_timer, &QTimer::timeout, this, &preferenceKeeper::flush);
}

void preferenceKeeper::keep(const QVariantMap& values) {
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (holds(stored(), it.key(), it.value())) {
            m_pending.remove(it.key());
        } else {
            m_pending.insert(it.key(), it.value());
        }
    }
    if (hasPending() && !m_timer.isActive()) {
        m_timer.start();
    }
}

void preferenceKeeper::flush() {
    m_timer.stop();
    if (!hasPending()) {
        return;
    }
    // Read-copy-write: the keys others write (the chart's options) stay as they are.
    preferences::setPreferencesValues(m_pending);
    apply(stored(), m_pending);
    m_pending.clear();
}

QVariantMap& preferenceKeeper::stored() {
    if (!m_stored) {
        m_stored = preferences::getPreferences().value_or(QVariantMap{});
    }
    return *m_stored;
}

}  // namespace valmon::halvex
