/*
 * Gathers preference changes in memory and writes them behind a single-shot timer. keep() records
 * each value as shown, and as pending unless the last known file map already holds it, then arms
 * the timer. flush() merges the pending changes into a fresh read of the file and counts the
 * result as known only after the write succeeds. flushAtQuit() rereads the file and replays every
 * shown value against it.
 */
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
    // An invalid value counts as held when the key is absent, a valid one only when the key is
    // present with an equal value.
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
        m_shown.insert(it.key(), it.value());
        // A value equal to the known file state cancels an earlier pending change to the same key,
        // so switching a page and back before the timer fires writes nothing.
        if (holds(known(), it.key(), it.value())) {
            m_pending.remove(it.key());
        } else {
            m_pending.insert(it.key(), it.value());
        }
    }
    // A running timer is not restarted, so a stream of changes still writes once per interval
    // instead of being put off again and again.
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
    QVariantMap map = preferences::getPreferences().value_or(QVariantMap{});
    apply(map, m_pending);
    // On failure m_pending and m_known stay as they were and the timer rearms, so the same changes
    // are tried again an interval later.
    if (!preferences::setPreferences(map)) {
        m_timer.start();
        emit writeFailed();
        return;
    }
    m_known = map;
    m_pending.clear();
}

void preferenceKeeper::flushAtQuit() {
    // Comparing against the file as read now makes any shown value the file lost or changed from
    // outside pending again.
    m_known = preferences::getPreferences().value_or(QVariantMap{});
    m_pending.clear();
    const QVariantMap shown = m_shown;  // keep() adds to m_shown as it goes
    keep(shown);
    flush();
}

QVariantMap& preferenceKeeper::known() {
    // Read lazily on first use; a missing or non-map entry counts as empty, so every valid kept
    // value is then pending.
    if (!m_known) {
        m_known = preferences::getPreferences().value_or(QVariantMap{});
    }
    return *m_known;
}

}  // namespace valmon::halvex
