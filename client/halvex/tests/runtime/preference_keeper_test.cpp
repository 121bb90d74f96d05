// The write-behind store against the real settings file: a value counts as stored once it is
// written, and what the window shows is what the file holds after a quit.
#include "client/halvex/core/preference_keeper.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <optional>

#include "client/halvex/core/preferences.h"
#include "client/halvex/tests/runtime/blocked_settings.h"
#include "client/halvex/tests/runtime/runtime_test_main.h"

namespace valmon::halvex::test {

namespace {

using outside_change = std::function<void()>;

QVariant stored(const char* key) {
    return preferences::getPreferencesValueforkey(QString::fromLatin1(key));
}

const QVariantMap kShownPage{{kPrefToolbarPage, 2}, {kPrefConfigTabView, 1}};

}  // namespace

class PreferenceKeeperTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("ORVANE_STORE_INTERVAL_MS", "20"); }

    void init() { QVERIFY(preferences::removePreferences()); }

    // Nothing can be written for a while; the page waits and reaches the file once it can be.
    void failedWriteWaitsAndIsTriedAgain_data() {
        QTest::addColumn<bool>("atQuit");
        QTest::newRow("at the next interval") << false;
        QTest::newRow("at quit") << true;
    }
    void failedWriteWaitsAndIsTriedAgain() {
        QFETCH(bool, atQuit);
        preferenceKeeper keeper;
        const QSignalSpy failed(&keeper, &preferenceKeeper::writeFailed);
        {
            const blockedSettings full;
            QVERIFY(full.blocked());
            keeper.keep(kShownPage);
            keeper.flush();
            QCOMPARE(failed.size(), 1);
            QVERIFY(keeper.hasPending());
        }
        QVERIFY(!stored(kPrefToolbarPage).isValid());
        if (atQuit) {
            keeper.flushAtQuit();
            QCOMPARE(stored(kPrefToolbarPage), QVariant(2));
        } else {
            QTRY_COMPARE(stored(kPrefToolbarPage), QVariant(2));
        }
        QCOMPARE(stored(kPrefConfigTabView), QVariant(1));
        QVERIFY(!keeper.hasPending());
    }

    // The page was stored, then the file changed behind the window's back: quit puts back what the
    // window shows, and keeps what others wrote beside it.
    void quitWritesWhatTheFileNoLongerHolds_data() {
        QTest::addColumn<outside_change>("change");
        QTest::addColumn<bool>("othersKept");
        QTest::newRow("emptied") << outside_change([] {
            QFile file(settings_file());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }) << false;
        QTest::newRow("page edited") << outside_change([] {
            QVERIFY(preferences::setPreferencesValue(0, kPrefToolbarPage));
        }) << true;
        QTest::newRow("tab removed") << outside_change([] {
            QVERIFY(preferences::preferencesRemoveValueforkey(kPrefConfigTabView));
        }) << true;
        QTest::newRow("another window quit first") << outside_change([] {
            preferenceKeeper other;
            other.keep({{kPrefToolbarPage, 1}, {kPrefConfigTabView, 2}});
            other.flushAtQuit();
            QCOMPARE(stored(kPrefToolbarPage), QVariant(1));
        }) << true;
    }
    void quitWritesWhatTheFileNoLongerHolds() {
        QFETCH(outside_change, change);
        QFETCH(bool, othersKept);
        QVERIFY(preferences::setPreferencesValue(1, kPrefCo2Unit));
        preferenceKeeper keeper;
        keeper.keep(kShownPage);
        keeper.flush();
        QCOMPARE(stored(kPrefToolbarPage), QVariant(2));

        change();
        keeper.flushAtQuit();
        QCOMPARE(stored(kPrefToolbarPage), QVariant(2));
        QCOMPARE(stored(kPrefConfigTabView), QVariant(1));
        QCOMPARE(stored(kPrefCo2Unit).isValid(), othersKept);
    }
};

}  // namespace valmon::halvex::test

HALVEX_RUNTIME_TEST_MAIN(valmon::halvex::test::PreferenceKeeperTest)
#include "preference_keeper_test.moc"
