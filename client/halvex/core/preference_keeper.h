#pragma once

#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <optional>

namespace valmon::halvex {

// What the application keeps while it runs (page, tab, chart state, UPS identity), written
// behind: a change waits in memory, and the settings file is rewritten with every change gathered
// so far at most once an interval, or at once by flush(). A value counts as stored only once a
// write of it succeeded; a failed write waits on and is tried again an interval later. At quit
// (and SIGTERM, SIGHUP), flushAtQuit() compares everything kept with the file as it is then, so
// that a file emptied or edited from outside, or rewritten by another window, ends with what this
// window shows. A session that ends without a quit loses at most the last interval.
// ORVANE_STORE_INTERVAL_MS replaces the second between writes (tests).
class preferenceKeeper : public QObject {
    Q_OBJECT

public:
    explicit preferenceKeeper(QObject* parent = nullptr);

    // An invalid value removes its key. A value the file was last seen holding changes nothing.
    void keep(const QVariantMap& values);
    // Writes what waits, now; nothing when nothing waits.
    void flush();
    // Writes every kept value that the file, read now, does not hold.
    void flushAtQuit();
    bool hasPending() const { return !m_pending.isEmpty(); }

signals:
    // A write did not reach the file; what it held waits for the next try.
    void writeFailed();

private:
    QVariantMap& known();

    std::optional<QVariantMap> m_known;  // the file's map as last read or written here
    QVariantMap m_shown;                 // every value kept: what the window shows
    QVariantMap m_pending;               // the changes not yet written
    QTimer m_timer;
};

}  // namespace valmon::halvex
