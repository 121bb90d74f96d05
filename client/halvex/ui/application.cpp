#include "client/halvex/ui/application.h"

#include <QApplication>
#include <csignal>

#include "client/halvex/core/termination_signals.h"
#include "client/halvex/ui/bundle_info.h"
#include "client/halvex/ui/halvex_app_delegate.h"
#include "client/halvex/ui/message_box_prompt.h"

namespace valmon::halvex {

int run_application(int argc, char** argv) {
    // A relay that has gone must fail a write, not end the application.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(organisation_name());
    QCoreApplication::setApplicationName(bundle_name());
    // Closing the window decides itself; a help window left open must not keep the process.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // Logout, shutdown and a lost terminal end the application as its Quit item does.
    terminationSignals termination;
    messageBoxPrompt prompt;
    halvexAppDelegate delegate(prompt);
    QObject::connect(&termination, &terminationSignals::terminationRequested, &delegate,
                     &halvexAppDelegate::terminateRequested);
    // exit(), not quit(): quit() would close the window again and store the UPS identity twice,
    // while Quit from the menu stores none.
    QObject::connect(&delegate, &halvexAppDelegate::terminateRequested, &app,
                     [] { QCoreApplication::exit(0); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &halvexAppDelegate::applicationWillTerminate);

    delegate.applicationWillFinishLaunching();
    delegate.window()->show();
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}

}  // namespace valmon::halvex
