// The preference map in the real settings file under the test's own XDG_CONFIG_HOME.
#include "client/halvex/core/preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>
#include <cstdint>

#include "client/halvex/tests/runtime/blocked_settings.h"
#include "client/halvex/tests/runtime/runtime_test_main.h"
#include "tests/support/temp_dir.h"

namespace valmon::halvex::test {

namespace {

// Opens the settings the preferences module keeps its map in, so tests can find the file and alter
// the "Preferences" entry directly.
QSettings app_settings() {
    return QSettings(QStringLiteral("Qorvix"), QStringLiteral("Orvane"));
}

}  // namespace

class PreferencesTest : public QObject {
    Q_OBJECT

private slots:
    // Every test starts with no preference map stored.
    void init() { preferences::removePreferences(); }

    // In a fresh config home nothing is stored, so every read answers absent.
    void firstRunHasNoMapUntilTheFirstWrite() {
        QVERIFY(!preferences::getPreferences());
        QVERIFY(!preferences::isPreferencesExits());
        QVERIFY(!preferences::getPreferencesValueforkey(kPrefToolbarPage).isValid());
        // Removing an absent key still writes the map.
        preferences::preferencesRemoveValueforkey(kPrefToolbarPage);
        // The removal wrote an empty map, so the map now exists and is empty.
        QVERIFY(preferences::isPreferencesExits());
        QVERIFY(preferences::getPreferences()->isEmpty());
    }

    void valuesKeepTheirTypesOnDisk_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // 2^40 + 5 needs more than 32 bits, so any narrowing on the way to disk would show.
        QTest::newRow("date beyond 32 bits")
            << kPrefLastPowerEventDate << QVariant::fromValue((std::int64_t{1} << 40) + 5);
        QTest::newRow("negative date")
            << kPrefLastPowerEventDate << QVariant::fromValue(std::int64_t{-5});
        QTest::newRow("boolean") << kPrefDaemonNotInstallAlert << QVariant(true);
        QTest::newRow("integer") << kPrefToolbarPage << QVariant(2);
        // Non-ASCII text checks that the encoding survives the file.
        QTest::newRow("text") << kPrefModelName << QVariant(QStringLiteral(u"SIMUPS 1500 \u00e9"));
        QTest::newRow("picked day")
            << kPrefEnergyPickDate << QVariant(QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC));
        QTest::newRow("plot data")
            << kPrefEnergyPlotData << QVariant(QVariantList{QStringLiteral("12"), 3.5});
    }
    void valuesKeepTheirTypesOnDisk() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        preferences::setPreferencesValue(value, key);
        QCOMPARE(preferences::getPreferencesValueforkey(key), value);

        // Synced at once: a copy of the file, read afresh, holds the value with its type.
        const QString file = app_settings().fileName();
        // The file lies under the test's own XDG_CONFIG_HOME, never the real user's.
        QVERIFY(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
        const test_support::TempDir copy_dir{"orvprefs"};
        const QString copy = QString::fromStdString(copy_dir.file("/copy.conf"));
        QVERIFY(QFile::copy(file, copy));
        // The copy is read under the key "Preferences", and both the type and the value must
        // match, so a 64-bit integer that came back as text or as int fails.
        const QVariant stored =
            QSettings(copy, QSettings::IniFormat).value("Preferences").toMap().value(key);
        QCOMPARE(stored.metaType(), value.metaType());
        QCOMPARE(stored, value);
    }

    void invalidValueRemovesTheKey() {
        // The four keys set together make both energy checks true.
        preferences::setPreferencesValues({{kPrefCo2Unit, 1},
                                           {kPrefCo2Ratio, QStringLiteral("0.5")},
                                           {kPrefEnergyPeriod, 2},
                                           {kPrefEnergyPickDate, QDateTime::currentDateTimeUtc()}});
        QVERIFY(preferences::isPreferencesEnergyOptionExits());
        QVERIFY(preferences::isPreferencesEnergyDataExits());

        // An invalid QVariant deletes its key, both alone and inside a batch that also changes
        // kPrefCo2Unit to 3.
        preferences::setPreferencesValue(QVariant{}, kPrefCo2Ratio);
        preferences::setPreferencesValues({{kPrefEnergyPeriod, QVariant{}}, {kPrefCo2Unit, 3}});
        // Once the ratio and the period are gone, neither check holds.
        QVERIFY(!preferences::isPreferencesEnergyOptionExits());
        QVERIFY(!preferences::isPreferencesEnergyDataExits());
        const QVariantMap map = *preferences::getPreferences();
        QCOMPARE(map.keys(), (QStringList{kPrefCo2Unit, kPrefEnergyPickDate}));
        QCOMPARE(map.value(kPrefCo2Unit), QVariant(3));
    }

    void nonMapValueReadsAsNoneAndIsReplaced() {
        {
            // Writes a string where the map belongs, through a QSettings of its own that writes
            // its change out when destroyed at the end of the block.
            QSettings settings = app_settings();
            settings.setValue("Preferences", QStringLiteral("not a map"));
        }
        QVERIFY(!preferences::isPreferencesExits());
        QVERIFY(!preferences::getPreferencesValueforkey(kPrefModelName).isValid());

        // The first write replaces the string with a fresh map holding only this key.
        preferences::setPreferencesValue(QStringLiteral("SIMUPS"), kPrefModelName);
        QCOMPARE(*preferences::getPreferences(),
                 (QVariantMap{{kPrefModelName, QStringLiteral("SIMUPS")}}));
    }

    // A file far larger than the window writes (what others keep there) is read and kept as it
    // is; one too large to read is neither read nor written, and the reason is there for the log.
    void largeFileIsKeptAndAnOversizedOneLeftAlone() {
        preferences::setPreferencesValue(QStringLiteral("SIMUPS"), kPrefModelName);
        const QString file = app_settings().fileName();
        // Appends a [padding] group with one value of size bytes; the written count must exceed
        // size, because the group header and the key come with it.
        const auto append = [&file](qsizetype size) {
            QFile out(file);
            return out.open(QIODevice::Append) &&
                   out.write("\n[padding]\nvalue=" + QByteArray(size, 'x') + "\n") > size;
        };
        const auto text = [&file] {
            QFile in(file);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray{};
        };
        // 2 MiB of padding: large, but still read, and the stored model name is unaffected.
        QVERIFY(append(2 * 1024 * 1024));
        QCOMPARE(preferences::getPreferencesValueforkey(kPrefModelName),
                 QVariant(QStringLiteral("SIMUPS")));
        const QByteArray padded = text();
        QVERIFY(preferences::setPreferencesValue(QVariant(2), kPrefToolbarPage));
        // After a write through the module the file still ends with the padding exactly as before,
        // so what others keep is carried over byte for byte.
        QVERIFY(text().endsWith(padded.sliced(padded.indexOf("\n[padding]"))));
        // No message is given for a file of this size.
        QCOMPARE(preferences::tidySettingsFile(), std::nullopt);

        // Another 16 MiB pushes the file past the 16 MiB limit named in the message below.
        QVERIFY(append(16 * 1024 * 1024));
        const QByteArray oversized = text();
        // Past the limit, reads answer absent, writes and removal fail, and the bytes stay as they
        // were.
        QVERIFY(!preferences::isPreferencesExits());
        QVERIFY(!preferences::setPreferencesValue(QVariant(1), kPrefToolbarPage));
        QVERIFY(!preferences::removePreferences());
        QVERIFY(text() == oversized);
        QCOMPARE(preferences::tidySettingsFile(),
                 std::make_optional(QStringLiteral("The settings file %1 is larger than 16 MiB: "
                                                   "it is neither read nor written, and the "
                                                   "window starts with its defaults.")
                                        .arg(file)));
        // Removed here because the next test's init would otherwise meet the oversized file, which
        // removePreferences refuses to touch.
        QVERIFY(QFile::remove(file));
    }

    // A settings directory that cannot be written: the write says so, and the file reads as it
    // was once the directory is back.
    void failedWriteAnswersFalseAndChangesNothing() {
        // The value stored before the block is the one that must survive.
        QVERIFY(preferences::setPreferencesValue(1, kPrefToolbarPage));
        {
            const blockedSettings full;
            QVERIFY(full.blocked());
            // While the directory is a file, both writing and removing answer false.
            QVERIFY(!preferences::setPreferencesValue(2, kPrefToolbarPage));
            QVERIFY(!preferences::removePreferences());
        }
        // Once the directory is back, the file still holds the earlier value.
        QCOMPARE(preferences::getPreferences(),
                 std::make_optional(QVariantMap{{kPrefToolbarPage, 1}}));
    }

    // Typed reads: the entry as the caller expects it, or nothing.
    void typedReadsRefuseWhatIsOutOfBounds() {
        // Each entry is out of bounds in one way: at the limit, negative, a double, text for a
        // number, beyond 32 bits, too long, or a number where text is expected.
        preferences::setPreferences({{kPrefEnergyPeriod, 3},
                                     {kPrefEnergyUnit, 3},
                                     {kPrefCo2Unit, -1},
                                     {kPrefCostCurrency, 2.0},
                                     {kPrefToolbarPage, QStringLiteral("1")},
                                     {kPrefConfigTabView, qlonglong{1} << 40},
                                     {kPrefModelName, QStringLiteral("SIMUPS")},
                                     {kPrefRatingPower, QString(300, QLatin1Char('W'))},
                                     {kPrefCostCustom, 5}});
        // 3 is accepted with a limit of 4 but refused with a limit of 3, so the bound is
        // exclusive.
        QCOMPARE(preferences::getPreferencesIndex(kPrefEnergyPeriod, 4), std::optional<int>(3));
        QCOMPARE(preferences::getPreferencesIndex(kPrefEnergyUnit, 3), std::nullopt);
        QCOMPARE(preferences::getPreferencesIndex(kPrefCo2Unit, 2), std::nullopt);
        QCOMPARE(preferences::getPreferencesIndex(kPrefCostCurrency, 6), std::nullopt);
        QCOMPARE(preferences::getPreferencesIndex(kPrefToolbarPage, 3), std::nullopt);
        QCOMPARE(preferences::getPreferencesIndex(kPrefConfigTabView, 3), std::nullopt);
        // A key never set also gives nothing.
        QCOMPARE(preferences::getPreferencesIndex(kPrefLastPowerEvent, 3), std::nullopt);
        QCOMPARE(preferences::getPreferencesText(kPrefModelName, 256),
                 std::optional<QString>(QStringLiteral("SIMUPS")));
        // 300 characters exceed the 256 limit.
        QCOMPARE(preferences::getPreferencesText(kPrefRatingPower, 256), std::nullopt);
        // A number is refused where text is asked for.
        QCOMPARE(preferences::getPreferencesText(kPrefCostCustom, 256), std::nullopt);
    }
};

}  // namespace valmon::halvex::test

HALVEX_RUNTIME_TEST_MAIN(valmon::halvex::test::PreferencesTest)
#include "preferences_test.moc"
