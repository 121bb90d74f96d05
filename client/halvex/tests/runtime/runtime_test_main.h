#pragma once

#include <QCoreApplication>
#include <QTest>

#include "tests/support/temp_dir.h"

namespace valmon::halvex::test {

// What every runtime test process has: SIGPIPE ignored as the application ignores it, and Qt's
// runtime and configuration directories of its own (the preferences land in the latter).
class RuntimeTestEnvironment {
public:
    RuntimeTestEnvironment();

private:
    test_support::TempDir m_runtime{"orvrun"};
    test_support::TempDir m_config{"orvcfg"};
};

}  // namespace valmon::halvex::test

#define HALVEX_RUNTIME_TEST_MAIN(TestObject)                    \
    int main(int argc, char** argv) {                           \
        const valmon::halvex::test::RuntimeTestEnvironment env; \
        QCoreApplication app(argc, argv);                       \
        TestObject test;                                        \
        return QTest::qExec(&test, argc, argv);                 \
    }
