#pragma once

#include <QApplication>
#include <QByteArray>
#include <QStringList>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "client/halvex/ui/alert_prompt.h"
#include "tests/support/scoped_root.h"
#include "tests/support/temp_dir.h"

namespace valmon::halvex::test {

// Records every alert instead of showing it, and answers it when told to.
class recordingPrompt : public alertPrompt {
public:
    struct alert {
        alert_style style;
        QString title;
        QString message;
        QStringList buttons;
    };

    void showAlert(QWidget* window, alert_style style, const QString& title, const QString& message,
                   const QStringList& buttons, std::function<void(int)> done) override;

    std::vector<alert> shown;
    // The button the user presses on every alert that waits for one; none while negative.
    int answer{-1};
};

// A VALMON_ROOT holding the application's resources (images, help pages) and, on request, the
// programs it starts and the service's files.
class appRoot {
public:
    appRoot();

    const std::string& path() const { return m_root.path(); }
    // The relay and the daemon copy (the build's valmond) in the resources.
    void addPrograms();
    // Both service files, so that the service counts as installed.
    void installService();

private:
    test_support::ScopedRoot m_root;
};

// Runs one Qt test object with a private XDG_RUNTIME_DIR and XDG_CONFIG_HOME, set before the
// application exists (settings paths are fixed at first use).
template <typename Test>
int run_ui_test(int argc, char** argv) {
    const test_support::TempDir runtime("orvane-xdg-run");
    const test_support::TempDir config("orvane-xdg-cfg");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace valmon::halvex::test
