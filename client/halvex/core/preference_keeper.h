#pragma once

#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <optional>

namespace valmon::halvex {

// What the application keeps while it runs (page, tab, chart state, UPS identity), written
// behind: a change waits in memory, and the settings file is rewritten with every change gathered
// so far at most once an interval, or at once by flush() (quit, SIGTERM, SIGHUP). A session that
// ends without a quit loses at most the last interval. Compared with what the file held when
// first asked and what was written since, so that the keys kept here must be written through here
// alone. ORVANE_STORE_INTERVAL_MS replaces the second between writes (tests).
class preferenceKeeper : public QObject {
    Q_OBJECT

public:
    explicit preferenceKeeper(QObject* parent = nullptr);

    // An invalid value removes its key. A value the file holds already changes nothing.
    void keep(const QVariantMap& values);
    // Writes what waits, now; nothing when nothing waits.
    void flush();
    bool hasPending() const { return !m_pending.isEmpty(); }

private:
    QVariantMap& stored();

    std::optional<QVariantMap> m_stored;  // the file's map as read once and written since
    QVariantMap m_pending;                // the changes not yet written
    QTimer m_timer;
};

}  // namespace valmon::halvex
