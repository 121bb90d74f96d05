// The application's log line is data, never a format, and mirrors to standard error on request.
#include "client/halvex/core/utility.h"

#include <unistd.h>

#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "client/halvex/tests/runtime/runtime_test_main.h"
#include "tests/support/temp_dir.h"

namespace valmon::halvex::test {

class UtilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ::setenv("ORVANE_LOG_STDERR", "1", 1); }

    void lineWithConversionsIsLoggedAsItIs() {
        const test_support::TempDir dir{"orvlog"};
        const std::string captured = dir.file("/stderr");
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        QVERIFY(std::freopen(captured.c_str(), "w", stderr) != nullptr);
        // As a format, %n would write through a missing argument and %s read one.
        utility::instance().printLog("load 100% %s %n");
        utility::instance().printLog("=== enter initial ===\n");
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);

        std::ostringstream text;
        text << std::ifstream{captured}.rdbuf();
        QCOMPARE(QString::fromStdString(text.str()),
                 QStringLiteral("load 100% %s %n\n=== enter initial ===\n"));
    }
};

}  // namespace valmon::halvex::test

HALVEX_RUNTIME_TEST_MAIN(valmon::halvex::test::UtilityTest)
#include "utility_test.moc"
