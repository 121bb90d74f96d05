/*
 * Builds the energy page with its chart controller under a fresh host window for tests, and drives
 * it as the user and the daemon would. build must run first; choose and answer then act on that
 * page, and the controller reports its requests to the recording delegate.
 */
#include "client/halvex/tests/ui/energy_page_fixture.h"

#include <QComboBox>

#include "client/halvex/ui/energy_page.h"

namespace valmon::halvex::test {

void energyPageFixture::build() {
    // The old controller goes before the host whose widgets it was loaded from is replaced.
    m_chart.reset();
    m_host = std::make_unique<QWidget>();
    m_chart = std::make_unique<plotViewControl>();
    m_chart->awakeFromNib(build_energy_page(m_host.get()));
    m_chart->setDelegate(&m_delegate);
    m_host->resize(900, 600);
    m_host->show();
}

void energyPageFixture::destroy() {
    m_chart.reset();
    m_host.reset();
}

void energyPageFixture::choose(const char* popup, int index) {
    auto* box = find<QComboBox>(popup);
    box->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice, so
    // it is emitted by hand.
    emit box->activated(index);
}

void energyPageFixture::answer(const QStringList& values) {
    // Requests the page made before (a period switch) are answered by this one too.
    m_chart->forgetOutstandingRequests();
    m_chart->reloadData();
    m_chart->responsePeriodData(m_chart->period(), values);
}

}  // namespace valmon::halvex::test
