#include "client/halvex/tests/ui/ui_test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace valmon::halvex::test {

namespace fs = std::filesystem;

void recordingPrompt::showAlert(QWidget* /*window*/, alert_style style, const QString& title,
                                const QString& message, const QStringList& buttons,
                                std::function<void(int)> done) {
    shown.push_back({style, title, message, buttons});
    if (answer >= 0 && done) {
        done(answer);
    }
}

appRoot::appRoot() {
    const fs::path resources{m_root.file("/usr/lib/orvane")};
    const fs::path sources{ORVANE_RESOURCE_SOURCE_DIR};
    fs::create_directory_symlink(sources / "images", resources / "images");
    fs::create_directory_symlink(sources / "help", resources / "help");
}

void appRoot::addPrograms() {
    m_root.link_programs();
}

void appRoot::installService() {
    for (const char* file :
         {"/usr/sbin/valmond", "/etc/systemd/system/com.qorvix.valmond.service"}) {
        const fs::path path{m_root.file(file)};
        fs::create_directories(path.parent_path());
        std::ofstream{path} << "\n";
    }
}

eventLoopPing::eventLoopPing() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout,
                     [this] { m_longest = std::max(m_longest, m_since.restart()); });
    m_since.start();
    m_timer.start();
}

}  // namespace valmon::halvex::test
