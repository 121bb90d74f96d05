// Orvane: everything is in the libraries; this only starts the application.
#include "client/halvex/ui/application.h"

int main(int argc, char** argv) {
    return valmon::halvex::run_application(argc, argv);
}
