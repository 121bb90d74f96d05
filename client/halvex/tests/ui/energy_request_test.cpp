// The chart's ENERGY requests: which day a chart date names, in any time zone.
#include "client/halvex/ui/energy_request.h"

#include <QTest>
#include <ctime>

#include "client/halvex/tests/ui/ui_test_support.h"

namespace valmon::halvex::test {

class energyRequestTest : public QObject {
    Q_OBJECT

private slots:
    // Each of the five periods is crossed with each of three zones, giving 15 rows; period 7
    // expects empty request text.
    void requestNamesTheChartDay_data() {
        QTest::addColumn<QByteArray>("timeZone");
        QTest::addColumn<qulonglong>("period");
        QTest::addColumn<QByteArray>("request");
        const struct {
            const char* name;
            qulonglong period;
            QByteArray request;
        } requests[] = {{"day", 0, "ENERGY\nday=20240305\n\n"},
                        {"week", 1, "ENERGY\nweek=20240305\n\n"},
                        {"month", 2, "ENERGY\nmonth=202403\n\n"},
                        {"year", 3, "ENERGY\nyear=2024\n\n"},
                        {"unknown period", 7, QByteArray()}};
        // Zones on both sides of UTC: 00:00 UTC of 5 March is 16:00 on 4 March in Los Angeles and
        // 09:00 on 5 March in Tokyo, yet every row must name 5 March.
        for (const char* zone : {"UTC", "America/Los_Angeles", "Asia/Tokyo"}) {
            for (const auto& request : requests) {
                QTest::addRow("%s, %s", zone, request.name)
                    << QByteArray(zone) << request.period << request.request;
            }
        }
    }

    void requestNamesTheChartDay() {
        QFETCH(QByteArray, timeZone);
        QFETCH(qulonglong, period);
        QFETCH(QByteArray, request);
        // TZ is restored and tzset rerun before QCOMPARE, since a failing QCOMPARE returns at once
        // and would leave the zone set for later rows.
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", timeZone);
        tzset();
        // A chart date is 00:00 UTC of its day, here handed over as local time.
        const QDateTime day = QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC).toLocalTime();
        // The week row expects the chart day itself, 20240305, not the start of its week; month
        // keeps yyyymm and year yyyy.
        const std::string text = energy_request_text(period, day);
        qputenv("TZ", saved);
        tzset();
        QCOMPARE(QByteArray::fromStdString(text), request);
    }
};

}  // namespace valmon::halvex::test

int main(int argc, char** argv) {
    return valmon::halvex::test::run_ui_test<valmon::halvex::test::energyRequestTest>(argc, argv);
}

#include "energy_request_test.moc"
